#include "network/operator_lists.h"

#include "core/text.h"

#include <algorithm>

namespace iplib {
namespace {

constexpr std::size_t AddressColumn = 16;

struct Device {
    std::string key;  // the 12-digit form of the address
    std::string line;
};

}  // namespace

std::vector<std::string> deviceList(const std::vector<std::string>& terminalLines) {
    std::vector<Device> devices;
    devices.reserve(terminalLines.size());
    for (const std::string& terminal : terminalLines) {
        std::string address = text::getField(terminal, ",", 2);
        std::string line = address;
        if (line.size() < AddressColumn) line.resize(AddressColumn, ' ');
        devices.push_back({text::paddedAddress(address, false), line + "= " + text::getField(terminal, ",", 1)});
    }
    std::stable_sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) { return a.key < b.key; });
    std::vector<std::string> lines;
    lines.reserve(devices.size());
    for (auto& device : devices) lines.push_back(std::move(device.line));
    return lines;
}

bool errorLineBefore(ErrorViewOrder order, const std::string& a, const std::string& b) {
    const int word = order == ErrorViewOrder::ByTime ? 2 : 1;
    // Compared as the text key + "," + line, but the line itself is kept: cutting the
    // joined text at its first "," again would break a line whose key holds one.
    return text::getField(a, " ", word) + "," + a < text::getField(b, " ", word) + "," + b;
}

}  // namespace iplib
