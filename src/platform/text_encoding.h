// The system's texts are Windows-1252 bytes; the operator's console shows and takes UTF-8.
// The conversion is the C library's iconv(3), never a table of our own.
//
// For display every byte becomes readable: control bytes (0 to 31 and 127) and the five
// bytes Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D) are shown as percent escapes
// ("%7%"), the form in which the operator types such bytes; every other byte becomes its
// character ("\x80" gives "€", "\xC9" gives "É").
//
// Input goes back to bytes only when all of it can: a text that is not valid UTF-8, or
// that holds a character Windows-1252 has no byte for, is refused as a whole with a reason
// that names the place. Percent escapes in the input stay as typed; the modules that read
// typed texts decode them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace iplib::text_encoding {

std::string toDisplay(std::string_view bytes);

struct Input {
    std::optional<std::string> bytes;  // empty when refused
    std::string refusal;               // why, when refused
};
Input fromUtf8(std::string_view utf8);

}  // namespace iplib::text_encoding
