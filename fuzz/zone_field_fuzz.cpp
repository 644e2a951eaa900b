// Feeds arbitrary bytes as a terminal's zone field (from "A", the editor or TCPIP.CFG):
// reading it must never crash, and what the add rules accept must be usable: an accepted
// name is found in the database, an accepted offset stays within a day.
#include "core/text.h"
#include "core/zone_field.h"
#include "platform/zone_source.h"
#include "terminal_link/clock_sync.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string field(reinterpret_cast<const char*>(data), size);
    static const iplib::SystemZones zones{"UTC"};
    if (!iplib::isAcceptableZone(field, zones)) return 0;
    if (iplib::isZoneName(field)) {
        if (!zones.find(iplib::text::trim(field))) std::abort();
        return 0;
    }
    const iplib::TimeZone offset = iplib::parseTimeZone(iplib::text::trim(field));
    if (std::abs(offset.hours) > 23 || std::abs(offset.minutes) > 59) std::abort();
    return 0;
}
