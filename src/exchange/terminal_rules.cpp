/*
 * Judges a terminal's fields before they enter the registry, and builds its line. duplicates scans
 * the registry slots in order, then asks the bridge and mobile-device hooks. validNumber,
 * unfitField and isTerminalType check single fields. terminalLine gives the comma-separated line
 * whose fourth field is the state text.
 */
#include "exchange/terminal_rules.h"

#include "core/text.h"
#include "core/zone_field.h"

#include <utility>

namespace iplib {

std::vector<std::string> TerminalRules::duplicates(const TerminalFields& candidate, int editedSlot) const {
    std::vector<std::string> found;
    // Numbers and ports are compared by numeric value, so "0012" matches "12", while the address
    // must match as text.
    const std::int64_t number = text::numericValue(candidate.number);
    const std::int64_t port = text::numericValue(candidate.port);
    for (std::size_t s = 0; s < registry_.count(); ++s) {
        const int slot = static_cast<int>(s);
        if (slot == editedSlot) continue;
        const std::string other = registry_.field(slot, 1);
        const bool sameNumber = text::numericValue(other) == number;
        const bool sameAddress =
            registry_.field(slot, 2) == candidate.address && text::numericValue(registry_.field(slot, 3)) == port;
        if (sameNumber) found.emplace_back(DoubleNumber);
        if (sameAddress) found.push_back(DoubleAddress + other + ")");
        // A slot that matches both number and address adds both messages before the scan stops.
        if (sameNumber || sameAddress) break;
    }
    std::vector<std::string> bridges;
    if (hooks_.bridges) bridges = hooks_.bridges(candidate);
    if (!bridges.empty()) {
        found.push_back(bridges.front());
    } else if (hooks_.mobileDevices) {
        for (auto& message : hooks_.mobileDevices(candidate)) found.push_back(std::move(message));
    }
    return found;
}

std::optional<std::string> TerminalRules::validNumber(const std::string& number, bool internetCloud) {
    // Example: " 0042 " trims and reads as 42, which lies in range and comes back as "0042"; with
    // the cloud mode on, 9000 is refused.
    const std::int64_t value = text::numericValue(text::trim(number));
    const std::string written = std::to_string(value);
    const std::int64_t limit = internetCloud ? CloudUpperLimit : UpperLimit;
    if (written.size() > 4 || value < 1 || value > limit) return std::nullopt;
    return text::fourDigits(value);
}

bool TerminalRules::fitsTerminalList(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    // Bytes from 128 up pass, except 250; the comma and "=" are refused, like control bytes and
    // DEL.
    return value >= 32 && value != 127 && value != 250 && byte != ',' && byte != '=';
}

std::optional<std::string> TerminalRules::unfitField(const TerminalFields& fields) const {
    const std::pair<const char*, const std::string*> named[] = {{"number", &fields.number},
                                                                {"address", &fields.address},
                                                                {"port", &fields.port},
                                                                {"zone", &fields.zone},
                                                                {"type", &fields.type}};
    std::size_t total = 0;
    // Fields are checked in the order listed, and the total length and the zone only after every
    // byte fits. So an overlong set of fields that also holds a bad byte is reported by that
    // byte's field.
    for (const auto& [name, value] : named) {
        for (char byte : *value)
            if (!fitsTerminalList(byte)) return std::string(name);
        total += value->size();
    }
    if (total > MaxFieldBytes) return std::string("fields");
    if (!isAcceptableZone(fields.zone, zones_)) return std::string("zone");
    return std::nullopt;
}

bool TerminalRules::isTerminalType(const std::string& type) {
    return type == terminal_types::Ethernet || type == terminal_types::Cellular ||
           type == terminal_types::Vorlindex || type == terminal_types::RQ05T;
}

std::string TerminalRules::terminalLine(const TerminalFields& fields) {
    // Only the zone is trimmed; the number is written as given, so callers pass the four-digit
    // number that check accepted.
    return fields.number + "," + fields.address + "," + fields.port + ",=WAIT FOR THE ANSWER," +
           text::trim(fields.zone) + "," + fields.type;
}

}  // namespace iplib
