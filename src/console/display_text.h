// The system's texts are bytes in Windows-1252; the console's pages and API speak UTF-8.
// These conversions go through iconv(3). Control bytes are shown visibly as the text
// helpers' percent escapes ("%2%" for STX), so an operator sees every byte that is there.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace iplib::console {

class DisplayText {
public:
    DisplayText();
    ~DisplayText();
    DisplayText(const DisplayText&) = delete;
    DisplayText& operator=(const DisplayText&) = delete;

    // Bytes to UTF-8 for display: printable ASCII as it is, bytes 0..31 and 127 as "%N%",
    // bytes 128..255 converted as Windows-1252 (the five it leaves undefined as "%N%").
    std::string toDisplay(std::string_view bytes);
    // UTF-8 typed by a person to Windows-1252 bytes; nullopt when the input is not valid
    // UTF-8 or holds a character Windows-1252 cannot write.
    std::optional<std::string> fromInput(std::string_view utf8);

private:
    iconv_t toUtf8_;
    iconv_t fromUtf8_;
};

}  // namespace iplib::console
