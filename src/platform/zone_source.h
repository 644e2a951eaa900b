// Where time-zone rules come from: the system's time-zone database (zoneinfo), read through
// the date library, and the zone the computer's own clock keeps. Logic asks a ZoneSource
// rather than the machine, so tests choose the computer's zone without touching it.
#pragma once

#include <optional>
#include <string>

namespace date {
class time_zone;  // <date/tz.h>, which only the zone modules' sources include
}

namespace iplib {

class ZoneSource {
public:
    virtual ~ZoneSource() = default;
    // The zone of that name ("Europe/Paris", "UTC", links such as "US/Eastern" too), or
    // null when the database does not know it.
    virtual const date::time_zone* find(const std::string& name) const = 0;
    // The zone of the computer's clock (what Clock::now() shows), or null when the
    // database cannot be read.
    virtual const date::time_zone* computerZone() const = 0;
    // Why the computer's zone is not the one the machine asked for; empty when it is.
    virtual std::string computerZoneProblem() const { return {}; }
};

// The system's database. The computer's zone is the one given, or else the one the C
// library's local time follows: the TZ variable when it names a zone, else
// /etc/localtime, else UTC.
class SystemZones final : public ZoneSource {
public:
    explicit SystemZones(std::optional<std::string> computerZoneName = std::nullopt);
    const date::time_zone* find(const std::string& name) const override;
    const date::time_zone* computerZone() const override { return computer_; }
    std::string computerZoneProblem() const override { return problem_; }

    // Whether a text has the shape of a database name (letters, digits, "/", "_", "-",
    // "+", no empty or dot part): anything else is refused before the database is asked.
    static bool hasZoneNameShape(const std::string& name);

private:
    const date::time_zone* computer_ = nullptr;
    std::string problem_;
};


}  // namespace iplib
