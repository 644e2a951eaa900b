/*
 * Both conversions go to the platform's text encoding; fromInput hands on the bytes field of
 * fromUtf8's result unchanged.
 */
#include "console/display_text.h"

#include "platform/text_encoding.h"

namespace iplib::console {

std::string DisplayText::toDisplay(std::string_view bytes) const { return text_encoding::toDisplay(bytes); }

std::optional<std::string> DisplayText::fromInput(std::string_view utf8) const {
    return text_encoding::fromUtf8(utf8).bytes;
}

}  // namespace iplib::console
