// The names the system's time-zone database knows (the zoneinfo folder SystemZones reads),
// for an operator to choose a terminal's zone from. Which name is accepted is still the
// zone source's decision (ZoneSource::find); this list only offers.
#pragma once

#include <string>
#include <vector>

namespace iplib {

// Sorted; links such as "US/Eastern" included; empty when the database cannot be read.
std::vector<std::string> zoneDatabaseNames();

}  // namespace iplib
