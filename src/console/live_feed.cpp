/*
 * Turns one link-file write into a live feed message. base64() encodes the bytes as standard
 * padded base64, and feedMessage() pairs that with the displayed text under the given type,
 * serialised as JSON.
 */
#include "console/live_feed.h"

#include <boost/json.hpp>

namespace iplib::console {

std::string base64(std::string_view bytes) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? Alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::string feedMessage(std::string_view type, std::string_view bytes, DisplayText& text) {
    return boost::json::serialize(
        boost::json::object{{"type", type}, {"text", text.toDisplay(bytes)}, {"base64", base64(bytes)}});
}

}  // namespace iplib::console
