// Feeds arbitrary texts to the text and field helpers that cut and rebuild every record
// of the library. Four leading bytes choose the delimiter, the field number, the width and
// the base; the rest is cut in two at its first byte 0: the text and a new field value.
// Checked: a field set reads back as set and leaves the other fields as they were; an
// escaped text decodes to itself; padding gives its width; digits in a base read back as
// their number; a printed number reads back as itself; and every result stays within
// the size its input allows.
#include "core/text.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {


bool isEscaped(unsigned char c) { return (c >= 1 && c <= 31) || c >= 127; }

// A "%" before a digit or before a byte that is escaped makes the escaped form ambiguous:
// "%" + byte 5 is written "%%5%", which reads back as itself. Every other text survives.
bool escapesAreUnambiguous(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((next >= '0' && next <= '9') || isEscaped(next)) return false;
    }
    return true;
}

void checkFields(const std::string& text, std::string_view delimiter, int n, const std::string& value) {
    const std::string set = iplib::text::setField(text, delimiter, n, value);
    FUZZ_CHECK(iplib::text::textField(text, delimiter, n) == iplib::text::getField(text, delimiter, n));
    FUZZ_CHECK(iplib::text::textField(text, delimiter, n, value) == set);
    const int field = n < 2 ? 1 : n;
    // Room for the delimiters a field past the end needs.
    FUZZ_CHECK(set.size() <= text.size() + value.size() + static_cast<std::size_t>(field) * delimiter.size());
    if (value.empty() || value.find(delimiter) != std::string::npos) return;
    FUZZ_CHECK(iplib::text::getField(set, delimiter, field) == value);
    for (int other = 1; other <= field + 3; ++other)
        if (other != field)
            FUZZ_CHECK(iplib::text::getField(set, delimiter, other) == iplib::text::getField(text, delimiter, other));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace iplib;
    if (size < 4) return 0;
    // The delimiters of the library's records: a comma, the queue separator 250, or any byte.
    const char delimiterByte = data[0] % 3 == 0 ? ',' : data[0] % 3 == 1 ? static_cast<char>(250) : static_cast<char>(data[0]);
    const std::string_view delimiter(&delimiterByte, 1);
    const int n = static_cast<std::int8_t>(data[1]) % 40;
    const int width = static_cast<std::int8_t>(data[2]);
    const int base = 2 + data[3] % 35;
    const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::size_t cut = rest.find('\0');
    const std::string textPart = rest.substr(0, cut);
    const std::string value = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

    checkFields(textPart, delimiter, n, value);
    FUZZ_CHECK(text::getField(textPart, "", n).empty());
    FUZZ_CHECK(text::setField(textPart, "", n, value) == (value.empty() ? std::string() : value + textPart));

    // Escapes: a decoded text is never longer; an encoded one holds no escaped byte.
    const std::string decoded = text::decodeEscapes(rest);
    FUZZ_CHECK(decoded.size() <= rest.size());
    const std::string encoded = text::encodeEscapes(rest);
    FUZZ_CHECK(encoded.size() <= rest.size() * 5);
    for (char c : encoded) FUZZ_CHECK(!isEscaped(static_cast<unsigned char>(c)));
    if (escapesAreUnambiguous(rest)) FUZZ_CHECK(text::decodeEscapes(encoded) == rest);

    // Padding with one character gives exactly the width and ends with the text's end.
    const std::string padded = text::padLeft(textPart, width, "0");
    FUZZ_CHECK(padded.size() == static_cast<std::size_t>(width < 0 ? 0 : width));
    const std::size_t kept = std::min(padded.size(), textPart.size());
    FUZZ_CHECK(padded.compare(padded.size() - kept, kept, textPart, textPart.size() - kept, kept) == 0);

    // Numbers: digits of a base read back as the number; a printed number reads back.
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < rest.size() && i < 8; ++i) number = number << 8 | static_cast<unsigned char>(rest[i]);
    number &= 0x7FFFFFFFFFFFFFFFull;
    const std::string digits = text::toBase(number, base);
    FUZZ_CHECK(!digits.empty() && digits.size() <= 64);
    FUZZ_CHECK(text::fromBase(digits, base) == static_cast<std::int64_t>(number));
    (void)text::fromBase(textPart, base);
    const std::int64_t value1 = text::numericValue(textPart);
    FUZZ_CHECK(text::numericValue(text::printedNumber(value1)) == value1);
    (void)text::numericValueReal(textPart);

    // Addresses: every part written with at least three digits, the dots kept or left out.
    const std::string address = text::paddedAddress(textPart, true);
    std::size_t dots = 0;
    for (char c : textPart) dots += c == '.';
    std::size_t addressDots = 0;
    for (char c : address) addressDots += c == '.';
    FUZZ_CHECK(addressDots == dots);
    FUZZ_CHECK(text::paddedAddress(textPart, false).size() + dots == address.size());
    FUZZ_CHECK(address.size() >= 3 * (dots + 1));

    // Blanks, bytes and replacements.
    const std::string trimmed = text::trim(textPart);
    FUZZ_CHECK(text::trim(trimmed) == trimmed);
    FUZZ_CHECK(trimmed.empty() || (trimmed.front() != ' ' && trimmed.front() != '\t' && trimmed.back() != ' ' &&
                              trimmed.back() != '\t'));
    FUZZ_CHECK(text::removeByte(rest, delimiterByte).find(delimiterByte) == std::string::npos);
    FUZZ_CHECK(text::replaceAll(rest, delimiter, "").find(delimiterByte) == std::string::npos);
    FUZZ_CHECK(text::toUpper(textPart).size() == textPart.size());
    FUZZ_CHECK(text::hex2(static_cast<unsigned>(number)).size() == 2);
    FUZZ_CHECK(text::fourDigits(value1).size() >= 4);
    return 0;
}
