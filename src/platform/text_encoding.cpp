#include "platform/text_encoding.h"

#include "core/text.h"

#include <cerrno>
#include <iconv.h>

namespace iplib::text_encoding {
namespace {

constexpr const char* SystemCodePage = "WINDOWS-1252";

// One conversion descriptor for the length of a call.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of `in` as it can, appending to `out`; returns the number of
    // input bytes taken. stoppedBy() tells why it stopped early (EILSEQ, EINVAL).
    std::size_t convert(std::string_view in, std::string& out) {
        stoppedBy_ = 0;
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[256];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                stoppedBy_ = errno;
                break;
            }
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return in.size() - inLeft;
    }

    int stoppedBy() const { return stoppedBy_; }

private:
    iconv_t cd_;
    int stoppedBy_ = 0;
};

bool isControl(unsigned char c) { return c < 32 || c == 127; }

std::string escaped(unsigned char c) { return "%" + std::to_string(c) + "%"; }

// The length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string toDisplay(std::string_view bytes) {
    Converter toUtf8("UTF-8", SystemCodePage);
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t end = i;
        while (end < bytes.size() && !isControl(static_cast<unsigned char>(bytes[end]))) ++end;
        std::string_view run = bytes.substr(i, end - i);
        while (!run.empty()) {
            const std::size_t taken = toUtf8.ok() ? toUtf8.convert(run, out) : 0;
            if (taken == run.size()) break;
            out += escaped(static_cast<unsigned char>(run[taken]));  // undefined in the code page
            run.remove_prefix(taken + 1);
        }
        if (end < bytes.size()) out += escaped(static_cast<unsigned char>(bytes[end]));
        i = end + 1;
    }
    return out;
}

Input fromUtf8(std::string_view utf8) {
    Converter toBytes(SystemCodePage, "UTF-8");
    if (!toBytes.ok()) return {std::nullopt, "no conversion from UTF-8 to Windows-1252 on this system"};
    std::string out;
    const std::size_t taken = toBytes.convert(utf8, out);
    if (taken == utf8.size()) return {std::move(out), {}};
    const std::string place = "at byte " + std::to_string(taken + 1);
    // Whether the text is bad UTF-8 there, or a good character without a Windows-1252 byte.
    const std::string_view rest = utf8.substr(taken, sequenceLength(static_cast<unsigned char>(utf8[taken])));
    Converter check("UTF-32LE", "UTF-8");
    std::string codePoint;
    if (toBytes.stoppedBy() == EILSEQ && check.ok() && check.convert(rest, codePoint) == rest.size() && codePoint.size() == 4) {
        const auto u = static_cast<unsigned char>(codePoint[0]) | static_cast<unsigned char>(codePoint[1]) << 8 |
                       static_cast<unsigned char>(codePoint[2]) << 16;
        std::string hex = text::toBase(static_cast<std::uint64_t>(u), 16);
        hex.insert(0, hex.size() < 4 ? 4 - hex.size() : 0, '0');
        return {std::nullopt, "character U+" + hex + " " + place + " has no Windows-1252 byte"};
    }
    return {std::nullopt, "not valid UTF-8 " + place};
}

}  // namespace iplib::text_encoding
