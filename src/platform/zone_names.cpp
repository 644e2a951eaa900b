#include "platform/zone_names.h"

#include "platform/zone_source.h"

#include <date/tz.h>

#include <algorithm>
#include <exception>

namespace iplib {

std::vector<std::string> zoneDatabaseNames() {
    std::vector<std::string> names;
    try {
        for (const date::time_zone& zone : date::get_tzdb().zones)
            if (SystemZones::hasZoneNameShape(zone.name())) names.push_back(zone.name());
    } catch (const std::exception&) {
        // No database on this machine: nothing to offer, and names typed are refused.
        return {};
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace iplib
