/*
 * Keeps, for each slot, the text of the keys the terminal still has to report. Each key packet is
 * answered with lines addressed by the packet's first four characters. The answer is the shrunken
 * list stored and shown again, or a jump to screen 02 or 03.
 */
#include "test_tools/keyboard_test.h"

#include "core/text.h"

namespace iplib {
namespace {

// Position 26 of the packet line, 0-based, and the checksum and ETX at its end.
constexpr std::size_t KeyDataStart = 25;
constexpr std::size_t FrameTail = 3;

std::string keyName(char c, const std::string& remaining) {
    switch (c) {
        // SPACE goes first: while "SPACE" is still listed a space blanks it, and after that the
        // next space blanks ENTER.
        case ' ': return text::contains(remaining, "SPACE") ? "SPACE" : "ENTER";
        case '[': return "M1";
        case '\\': return "M2";
        case ']': return "M3";
        case '^': return "M4";
        case '_': return "M5";
        case '`': return "ESC";
        default: return std::string(1, c);
    }
}

void blank(std::string& remaining, const std::string& name) {
    const std::size_t lf = remaining.find('\n');
    const std::size_t cut = lf == std::string::npos ? remaining.size() : lf + 1;
    std::string line1 = remaining.substr(0, cut);
    std::string line2 = remaining.substr(cut);
    if (name.size() == 1) {
        for (char& c : line1)
            if (c == name[0]) c = ' ';
    } else {
        line2 = text::replaceAll(line2, name, std::string(name.size(), ' '));
    }
    remaining = line1 + line2;
}

bool complete(const std::string& remaining) {
    return remaining.find_first_not_of("\r\n |") == std::string::npos;
}

}  // namespace

void KeyboardTest::restart(std::size_t slots) { remaining_.assign(slots, test_lines::KeyList); }

std::string KeyboardTest::remaining(int slot) const {
    const auto i = static_cast<std::size_t>(slot);
    return slot >= 0 && i < remaining_.size() ? remaining_[i] : test_lines::KeyList;
}

std::string& KeyboardTest::entry(int slot) {
    const auto i = static_cast<std::size_t>(slot);
    // A slot past the vector's end gets a fresh KeyList, so a slot that restart did not count
    // still starts a full list.
    if (i >= remaining_.size()) remaining_.resize(i + 1, test_lines::KeyList);
    return remaining_[i];
}

test_lines::Lines KeyboardTest::step(int slot, const std::string& packet) {
    // With 25 leading and 3 trailing characters, a packet needs at least 29 bytes to carry one
    // key.
    if (slot < 0 || packet.size() <= KeyDataStart + FrameTail) return {};
    const std::string keys = packet.substr(KeyDataStart, packet.size() - FrameTail - KeyDataStart);
    const std::string n4 = packet.substr(0, 4) + ",";
    std::string& e = entry(slot);
    for (char c : keys) {
        // "a" ends the test at once. Keys after it are ignored and the list stays as it was.
        if (c == 'a') return {n4 + "\xC8" "03\x03"};
        blank(e, keyName(c, e));
    }
    if (complete(e)) return {n4 + "\xC8" "02\x03"};
    return {n4 + "\xBB" "01\x0C" + e + "\xB3\xBB" "91,92,93,94,95,96,01\x03", n4 + "\xC8" "01\x03"};
}

}  // namespace iplib
