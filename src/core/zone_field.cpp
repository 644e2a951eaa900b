/*
 * Validates field 5 of a terminal line after trimming it. An empty field is accepted. A field
 * holding any ASCII letter must be a name the zone source finds. Anything else must match the
 * offset form: "h", "hh" or "hh:mm", with an optional sign.
 */
#include "core/zone_field.h"

#include "core/text.h"

namespace iplib {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isOffsetForm(const std::string& field) {
    std::size_t i = 0;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    const std::size_t hoursStart = i;
    while (i < field.size() && isDigit(field[i])) ++i;
    const std::size_t hoursLength = i - hoursStart;
    // Hours must be one or two digits, up to 23, so "24" is refused, and so is "+" with no digits.
    if (hoursLength < 1 || hoursLength > 2 || text::numericValue(field.substr(hoursStart, hoursLength)) > 23)
        return false;
    if (i == field.size()) return true;
    // Exactly two digits must follow the colon: "5:3" is refused and "-05:30" accepted.
    if (field[i] != ':' || field.size() - i != 3 || !isDigit(field[i + 1]) || !isDigit(field[i + 2])) return false;
    return text::numericValue(field.substr(i + 1)) <= 59;
}

}  // namespace

bool isZoneName(const std::string& field) {
    for (char c : field)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
}

bool isAcceptableZone(const std::string& field, const ZoneSource& zones) {
    const std::string zone = text::trim(field);
    if (zone.empty()) return true;
    if (isZoneName(zone)) return zones.find(zone) != nullptr;
    return isOffsetForm(zone);
}

}  // namespace iplib
