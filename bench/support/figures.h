// The headline figures of a benchmark, printed as plain lines that bench/run.sh picks out
// to set two runs side by side (the same benchmark against two library programs):
//
//   FIGURE<TAB>name<TAB>value<TAB>unit<TAB>aim and floor
//
// The value is "-" when it could not be measured.
#pragma once

#include <optional>
#include <string>

namespace bench {

void printFigure(const std::string& name, std::optional<double> value, const std::string& unit,
                 const std::string& aimAndFloor);

}  // namespace bench
