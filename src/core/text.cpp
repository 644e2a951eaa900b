/*
 * Byte-string helpers for the library's records: delimited fields, left padding, percent escapes,
 * number bases and the library's lenient reading of numbers. All field access goes through one
 * scanner, locate, which walks past n-1 delimiters and notes any it could not find. This gives
 * getField, setField and textField the same idea of where field n begins and ends. The two number
 * readers share skipBlanksAndSign, and paddedAddress reads each octet with numericValue. No
 * function keeps state between calls; each builds and returns a new string.
 */
#include "core/text.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace iplib::text {
namespace {

// Start (0-based) and end (0-based, exclusive) of field n, plus the delimiters missing
// before it.
struct FieldSpan {
    // Offset just past the delimiter that precedes the field, or the text's size when that
    // delimiter is missing.
    std::size_t start;
    // Offset of the next delimiter after start, or the text's size when the field is the last one.
    std::size_t end;
    // One copy of the delimiter for each delimiter not found; setField inserts them so the value
    // lands at field n.
    std::string missing;
};

// For n below 2 the loop does not run and field 1 starts at 0. Example: "A" with "," and n 3 finds
// no delimiter twice, so start becomes 1 and missing becomes ",,".
FieldSpan locate(std::string_view text, std::string_view delimiter, int n) {
    FieldSpan s{0, 0, {}};
    for (int i = 2; i <= n; ++i) {
        std::size_t p = s.start <= text.size() ? text.find(delimiter, s.start) : std::string_view::npos;
        if (p != std::string_view::npos) {
            s.start = p + delimiter.size();
        } else {
            s.start = text.size();
            s.missing += delimiter;
        }
    }
    std::size_t e = text.find(delimiter, s.start);
    s.end = e == std::string_view::npos ? text.size() : e;
    return s;
}

}  // namespace

std::string getField(std::string_view text, std::string_view delimiter, int n) {
    if (delimiter.empty()) return {};
    FieldSpan s = locate(text, delimiter, n);
    // A start at the end comes from a missing delimiter or an empty last field, and both read
    // empty.
    if (s.start >= text.size()) return {};
    return std::string(text.substr(s.start, s.end - s.start));
}

std::string setField(std::string_view text, std::string_view delimiter, int n, std::string_view value) {
    // An empty value is routed to a get, so the result is field n alone rather than the rebuilt
    // text.
    if (value.empty()) return getField(text, delimiter, n);
    if (delimiter.empty()) return std::string(value) + std::string(text);
    FieldSpan s = locate(text, delimiter, n);
    // Example: "A,B,C" with field 2 set to "X" has start 2 and end 3, so "A," + "X" + ",C" gives
    // "A,X,C".
    std::string out(text.substr(0, s.start));
    out += s.missing;
    out += value;
    out += text.substr(s.end);
    return out;
}

std::string textField(std::string_view text, std::string_view delimiter, int n, std::string_view value) {
    return value.empty() ? getField(text, delimiter, n) : setField(text, delimiter, n, value);
}

std::string padLeft(std::string_view text, int width, std::string_view pad) {
    if (width <= 0) return {};
    std::size_t w = static_cast<std::size_t>(width);
    // Example: "12345" at width 3 keeps "345".
    if (text.size() > w) text = text.substr(text.size() - w);
    std::string out;
    // The pad is appended once per missing character, so a pad of k bytes gives k times as many;
    // "7" at width 3 with "0" gives "007".
    for (std::size_t i = text.size(); i < w; ++i) out += pad;
    out += text;
    return out;
}

// A small state machine: a "%" that is not the last byte opens an escape, up to three digits are
// collected, and the byte after them decides the outcome.
std::string decodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inEscape = false;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!inEscape) {
            if (c == '%' && i + 1 < text.size()) {
                inEscape = true;
                digits.clear();
            } else {
                out += c;
            }
            continue;
        }
        // A fourth digit ends the escape like any other byte, so "%1234%" is copied as typed.
        if (c >= '0' && c <= '9' && digits.size() < 3) {
            digits += c;
            continue;
        }
        inEscape = false;
        // Example: "%65%" becomes "A"; "%0%" and "%%" are copied back unchanged.
        if (c == '%' && !digits.empty()) {
            int v = std::stoi(digits);
            if (v >= 1 && v <= 255) {
                out += static_cast<char>(v);
                continue;
            }
            // Values 256 to 999 give back the input untouched, including escapes already decoded
            // earlier in it.
            if (v >= 256) return std::string(text);
        }
        // The opening "%", the digits and the ending byte are copied as read; the ending byte does
        // not open a new escape, even when it is "%".
        out += '%';
        out += digits;
        out += c;
    }
    // A text ending inside an escape keeps its "%" and digits, so "%12" stays "%12".
    if (inEscape) {
        out += '%';
        out += digits;
    }
    return out;
}

std::string encodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Byte 0 is outside both ranges and stays; byte 200 becomes "%200%", which decodeEscapes
        // turns back into byte 200.
        if ((c >= 1 && c <= 31) || c >= 127) {
            out += '%';
            out += std::to_string(c);
            out += '%';
        } else {
            out += ch;
        }
    }
    return out;
}

// Digits come out lowest first and each is inserted at the front; 48 + d gives "0".."9" and 55 + d
// gives "A".."Z". Example: 255 in base 16 gives "F", then "FF".
std::string toBase(std::uint64_t value, int base) {
    if (base < 2 || base > 36) return {};
    std::string out;
    // The do-while makes zero give "0" rather than an empty string.
    do {
        unsigned d = static_cast<unsigned>(value % static_cast<unsigned>(base));
        value /= static_cast<unsigned>(base);
        out.insert(out.begin(), static_cast<char>(d <= 9 ? 48 + d : 55 + d));
    } while (value != 0);
    return out;
}

std::int64_t fromBase(std::string_view digits, int base) {
    if (base < 2 || base > 36) return 0;
    // Unsigned arithmetic wraps where a long text passes 64 bits (leading zeros included)
    // instead of overflowing; every text that fits comes out exact.
    std::uint64_t result = 0;
    std::uint64_t place = 1;
    // Digits are read right to left, and place is multiplied by the base after each one. Example:
    // "1Z" in base 36: Z is 90 - 48 - 7 = 35, plus 1 * 36, total 71.
    for (std::size_t k = digits.size(); k-- > 0;) {
        int v = static_cast<unsigned char>(digits[k]) - 48;
        if (v > 9) v -= 7;
        if (v >= base) return 0;
        // A negative v, from a byte below "0", becomes a large unsigned value whose wrapped
        // product subtracts from the result.
        result += static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) * place;
        place *= static_cast<std::uint64_t>(base);
    }
    return static_cast<std::int64_t>(result);
}

std::string paddedAddress(std::string_view address, bool keepDots) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        std::size_t dot = address.find('.', start);
        std::string_view part = address.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        std::int64_t v = numericValue(part);
        // A negative octet such as "-5" is printed as "000", with no sign.
        if (v < 0) v = 0;
        char buf[32];
        // "%03lld" pads to at least three digits and does not cut longer ones, so "1234" stays
        // "1234".
        std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(v));
        if (!first && keepDots) out += '.';
        out += buf;
        first = false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

namespace {

// Skips the leading blanks and an optional sign of a number; true when the sign is "-".
bool skipBlanksAndSign(std::string_view text, std::size_t& i) {
    // Only space and tab count as blanks; the index is reset, so callers need no initial value.
    i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) return text[i++] == '-';
    return false;
}

}  // namespace

std::int64_t numericValue(std::string_view text) {
    std::size_t i = 0;
    const bool negative = skipBlanksAndSign(text, i);
    // Once v reaches cap, later digits are skipped, so v*10+9 can never pass the int64 maximum; a
    // long digit run settles on a large value below it.
    constexpr std::int64_t cap = std::numeric_limits<std::int64_t>::max() / 10 - 9;
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (v < cap) v = v * 10 + (text[i] - '0');
    return negative ? -v : v;
}

double numericValueReal(std::string_view text) {
    std::size_t i = 0;
    const bool negative = skipBlanksAndSign(text, i);
    double v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
    // Only "." is taken as the decimal point, and each fraction digit is worth a tenth of the one
    // before: "-1.25" gives -1.25.
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) v += (text[i] - '0') * scale;
    }
    return negative ? -v : v;
}

std::string printedNumber(std::int64_t value) {
    // The sign of a negative number takes the place of the leading blank: 1 gives " 1 " and -3
    // gives "-3 ".
    std::string out(value >= 0 ? " " : "");
    out += std::to_string(value);
    out += ' ';
    return out;
}

std::string fourDigits(std::int64_t number) {
    char buf[32];
    // A negative number keeps four characters with the sign first, so -5 gives "-005"; 42 gives
    // "0042", and numbers longer than four digits are not cut.
    if (number < 0) std::snprintf(buf, sizeof buf, "-%03lld", static_cast<long long>(-number));
    else std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(number));
    return buf;
}

// Example: " \tA B \t" gives "A B"; blanks inside the text stay.
std::string trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return std::string(text.substr(b, e - b));
}

std::string toUpper(std::string_view text) {
    std::string out(text);
    // Only ASCII a..z change; bytes above 127 are left as they are.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t p = text.find(from, start);
        if (p == std::string_view::npos) break;
        out += text.substr(start, p - start);
        out += to;
        // The search resumes after the match in the input, so text produced by `to` is never
        // searched again: "aaa" with "aa" replaced by "b" gives "ba".
        start = p + from.size();
    }
    out += text.substr(start);
    return out;
}

std::string removeByte(std::string_view text, char byte) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != byte) out += c;
    return out;
}

// An empty part is found in any text, so it gives true.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string hex2(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    // Only the low byte counts: 0x1AB gives "AB".
    value &= 0xFF;
    return {digits[value >> 4], digits[value & 15]};
}

}  // namespace iplib::text
