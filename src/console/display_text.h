// The system's texts are bytes in Windows-1252; the console's pages and API speak UTF-8.
// The conversion is the platform's (iconv, see platform/text_encoding.h): control bytes
// and the bytes Windows-1252 leaves undefined are shown as the text helpers' percent
// escapes ("%2%" for STX), so an operator sees every byte that is there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace iplib::console {

class DisplayText {
public:
    // Bytes to UTF-8 for display.
    std::string toDisplay(std::string_view bytes) const;
    // UTF-8 typed by a person to Windows-1252 bytes; nullopt when the input is not valid
    // UTF-8 or holds a character Windows-1252 cannot write.
    std::optional<std::string> fromInput(std::string_view utf8) const;
};

}  // namespace iplib::console
