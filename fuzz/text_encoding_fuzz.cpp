// Feeds arbitrary bytes both ways through the console's text conversion: shown, the bytes
// come back as UTF-8 that the input side takes again, and whatever the input side takes
// it shows again as the same text; what it refuses carries a reason.
#include "platform/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string shown = iplib::text_encoding::toDisplay(bytes);
    if (!iplib::text_encoding::fromUtf8(shown).bytes) std::abort();

    const auto input = iplib::text_encoding::fromUtf8(bytes);
    if (!input.bytes) {
        if (input.refusal.empty()) std::abort();
        return 0;
    }
    // Printable text comes back as it was typed.
    if (bytes.find_first_of(std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
                                        "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F"
                                        "%",
                                        34)) == std::string::npos &&
        iplib::text_encoding::toDisplay(*input.bytes) != bytes)
        std::abort();
    return 0;
}
