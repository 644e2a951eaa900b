// The console's conversion between the system's Windows-1252 bytes and UTF-8.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

using namespace iplib;

namespace {

TEST(TextEncoding, BytesAreShownAsTheirCharactersAndControlBytesAsEscapes) {
    // Each byte is shown as its Windows-1252 character in UTF-8. Bytes below 32 and byte 127 are
    // shown as "%n%" with the byte's decimal value. The five bytes the code page leaves undefined
    // are escaped the same way, and an empty input gives an empty output.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x80", "€"},
        {"\xC9", "É"},
        {"Caf\xE9 \x93ok\x94", "Café “ok”"},
        {"\x07" "BEEP\x03", "%7%BEEP%3%"},
        {std::string("A\0B\x7F", 4), "A%0%B%127%"},
        {"\xBB" "01\x0C", "»01%12%"},
        // Bytes the code page leaves undefined.
        {"x\x81y\x8D\x8F\x90\x9D", "x%129%y%141%%143%%144%%157%"},
        {"", ""},
    };
    for (const auto& [bytes, shown] : cases) EXPECT_EQ(text_encoding::toDisplay(bytes), shown) << shown;
}

TEST(TextEncoding, InputBecomesBytesOrIsRefusedWholeWithItsPlace) {
    EXPECT_EQ(text_encoding::fromUtf8("€É »01").bytes, std::optional<std::string>("\x80\xC9 \xBB" "01"));
    // The conversion back does not undo "%n%" escapes, so an escape typed as text stays as text.
    EXPECT_EQ(text_encoding::fromUtf8("%7%").bytes, std::optional<std::string>("%7%")) << "escapes stay as typed";

    // The refusal names the 1-based byte where the bad sequence or unmappable character starts, as
    // with byte 4 for the character after "ok ". U+0081 is valid UTF-8 but is still refused. Any
    // refusal leaves bytes empty rather than returning a partial result.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"ab\xC3", "not valid UTF-8 at byte 3"},
        {"a\xFF" "b", "not valid UTF-8 at byte 2"},
        {"\xC3\x28", "not valid UTF-8 at byte 1"},
        {"ok 日", "character U+65E5 at byte 4 has no Windows-1252 byte"},
        {"\xC2\x81", "character U+0081 at byte 1 has no Windows-1252 byte"},
    };
    for (const auto& [input, reason] : refused) {
        const auto result = text_encoding::fromUtf8(input);
        EXPECT_FALSE(result.bytes) << reason;
        EXPECT_EQ(result.refusal, reason);
    }
}

TEST(TextEncoding, EveryPrintableByteComesBackFromItsShownForm) {
    // Every displayable byte must come back unchanged. Byte 127 and the undefined bytes are
    // skipped, because their "%n%" form comes back as typed text rather than as the byte.
    for (int b = 32; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string shown = text_encoding::toDisplay(byte);
        if (b == 127 || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        EXPECT_EQ(text_encoding::fromUtf8(shown).bytes, std::optional<std::string>(byte)) << b;
    }
}

}  // namespace
