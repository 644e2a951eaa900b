// The operator's two list windows.
//  - "LIST QBX-IP DEVICES": one line per terminal, its address padded with blanks to 16
//    characters, "= " and its number ("192.168.1.45    = 0045"), in the order of the
//    addresses' 12-digit form (each octet with three digits), built when the window opens.
//  - "ERROR DETECTED": the error view of the logs, sorted by its lines' second
//    blank-separated word (the time) or by their first (the terminal number), in text
//    order with the whole line breaking ties; cleared by "CLEAR" or a double click.
#pragma once

#include "core/logs.h"

#include <string>
#include <vector>

namespace iplib {

// The device list of these terminal lines.
std::vector<std::string> deviceList(const std::vector<std::string>& terminalLines);

enum class ErrorViewOrder { ByTime, ByTerminalNumber };

// Whether error-view line a comes before line b in this order.
bool errorLineBefore(ErrorViewOrder order, const std::string& a, const std::string& b);

inline void sortErrorView(Logs& logs, ErrorViewOrder order) {
    logs.sortErrorList([order](const std::string& a, const std::string& b) { return errorLineBefore(order, a, b); });
}

}  // namespace iplib
