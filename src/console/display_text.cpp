#include "console/display_text.h"

#include <array>
#include <stdexcept>

namespace iplib::console {
namespace {

std::string escaped(unsigned char byte) { return "%" + std::to_string(byte) + "%"; }

// One conversion of a whole input; nullopt when iconv stops on any byte.
std::optional<std::string> convert(iconv_t cd, std::string_view input) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    std::string out;
    std::array<char, 256> buffer{};
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* o = buffer.data();
        std::size_t oLeft = buffer.size();
        const std::size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer.data(), buffer.size() - oLeft);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
    }
    return out;
}

}  // namespace

DisplayText::DisplayText()
    : toUtf8_(::iconv_open("UTF-8", "WINDOWS-1252")), fromUtf8_(::iconv_open("WINDOWS-1252", "UTF-8")) {
    if (toUtf8_ == reinterpret_cast<iconv_t>(-1) || fromUtf8_ == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no Windows-1252 conversion");
}

DisplayText::~DisplayText() {
    ::iconv_close(toUtf8_);
    ::iconv_close(fromUtf8_);
}

std::string DisplayText::toDisplay(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) out += escaped(byte);
        else if (byte < 128) out += c;
        else if (auto converted = convert(toUtf8_, std::string_view(&c, 1))) out += *converted;
        else out += escaped(byte);
    }
    return out;
}

std::optional<std::string> DisplayText::fromInput(std::string_view utf8) { return convert(fromUtf8_, utf8); }

}  // namespace iplib::console
