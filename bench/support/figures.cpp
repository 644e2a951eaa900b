/*
 * Prints one tab-separated FIGURE line with three decimals, or a dash in the value column when no
 * value was measured.
 */
#include "support/figures.h"

#include <cstdio>

namespace bench {

void printFigure(const std::string& name, std::optional<double> value, const std::string& unit,
                 const std::string& aimAndFloor) {
    if (value)
        std::printf("FIGURE\t%s\t%.3f\t%s\t%s\n", name.c_str(), *value, unit.c_str(), aimAndFloor.c_str());
    else
        std::printf("FIGURE\t%s\t-\t%s\t%s\n", name.c_str(), unit.c_str(), aimAndFloor.c_str());
}

}  // namespace bench
