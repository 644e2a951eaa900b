/*
 * Chooses the computer's zone and looks zones up in the date library's database. The constructor
 * tries an explicit name first, then the TZ variable, then the library's current zone. If none of
 * these yields a zone it falls back to UTC and records why in problem_. find checks a name's shape
 * before asking the library and turns any lookup exception into null.
 */
#include "platform/zone_source.h"

#include <date/tz.h>

#include <cstdlib>
#include <exception>

namespace iplib {
namespace {

// Longer names fail the shape check.
constexpr std::size_t MaxZoneNameBytes = 64;

// The zone named by the TZ variable, which the C library's local time follows before
// /etc/localtime: ":Europe/Paris", "Europe/Paris" or a path into the zoneinfo folder.
std::optional<std::string> zoneNameOfTzVariable() {
    const char* tz = std::getenv("TZ");
    if (!tz || !*tz) return std::nullopt;
    // ":Europe/Paris" becomes "Europe/Paris". "/usr/share/zoneinfo/Europe/Paris" keeps what
    // follows the last "zoneinfo/", which is also "Europe/Paris".
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    const std::string folder = "zoneinfo/";
    if (const auto at = name.rfind(folder); at != std::string::npos) name = name.substr(at + folder.size());
    return name;
}

}  // namespace

SystemZones::SystemZones(std::optional<std::string> computerZoneName) {
    if (!computerZoneName) computerZoneName = zoneNameOfTzVariable();
    if (computerZoneName) computer_ = find(*computerZoneName);
    // The library's current zone is asked only when no name came from the argument or TZ. A name
    // that is given but unknown goes straight to the UTC fallback.
    if (!computer_ && !computerZoneName) {
        try {
            computer_ = date::current_zone();
        } catch (const std::exception&) {
            computer_ = nullptr;
        }
    }
    if (!computer_) {
        // For example "the computer's zone Foo/Bar is not in the zone database; UTC is used".
        problem_ = computerZoneName ? "the computer's zone " + *computerZoneName + " is not in the zone database"
                                    : "the computer's zone cannot be read";
        computer_ = find("UTC");
        problem_ += computer_ ? "; UTC is used" : "; the zone database cannot be read";
    }
}

bool SystemZones::hasZoneNameShape(const std::string& name) {
    // No leading, trailing or doubled "/", so no empty part; "." is not an allowed character, so
    // no dot part either.
    if (name.empty() || name.size() > MaxZoneNameBytes || name.front() == '/' || name.back() == '/') return false;
    if (name.find("//") != std::string::npos) return false;
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '/' || c == '_' || c == '-' || c == '+';
        if (!allowed) return false;
    }
    return true;
}

const date::time_zone* SystemZones::find(const std::string& name) const {
    if (!hasZoneNameShape(name)) return nullptr;
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        // Unknown name, or no database on this machine.
        return nullptr;
    }
}

}  // namespace iplib
