/*
 * Builds the test tools' command lines as a destination, a comma and the command bytes. Named
 * constants stand for the recurring command bytes, and small helpers format the DateTime passed
 * in. The functions keep no state: each call returns a fresh list in dispatch order.
 */
#include "test_tools/test_lines.h"

#include "core/text.h"

namespace iplib::test_lines {
namespace {

const std::string Beep3 = "\xB3";
const std::string Bel = "\x07";
const std::string Etx = "\x03";
const std::string ClearScreen = "\x0C";
const std::string ShowNow = "\xBA";
const std::string StoreScreen = "\xBB";
const std::string ShowStored = "\xC8";
// The bridge's own form of a terminal command (the dispatcher hands such a line to the
// bridge unchanged).
const std::string BridgeCommand = "\xFE\xF8\x08\x02";

// 7 gives "07". With year % 100, a year of 2031 gives "31".
std::string twoDigits(int n) { return text::padLeft(std::to_string(n), 2, "0"); }
std::string ddmmyySlashed(const DateTime& d) {
    return twoDigits(d.day) + "/" + twoDigits(d.month) + "/" + twoDigits(d.year % 100);
}
std::string ddmmyyyySlashed(const DateTime& d) {
    return twoDigits(d.day) + "/" + twoDigits(d.month) + "/" + text::fourDigits(d.year);
}

}  // namespace

std::string numericTarget(const std::string& field) {
    // Only the exact text "*" stays the wildcard. " *" with a space follows the numeric rule.
    if (field == "*") return "*";
    return std::to_string(text::numericValue(field));
}

std::string textTarget(const std::string& field) { return text::trim(field); }

Lines allThreeBeeps() { return {"*," + Bel + Bel + Bel}; }

Lines automaticTest() { return {"*," + Beep3 + Beep3, "*,\xE1"}; }

Lines tenLeds(const std::string& target) { return {target + "," + std::string(5, '\xB3')}; }

Lines resetQuestions(const std::string& target) { return {target + ",\xCD"}; }

Lines sampleCommands(const std::string& target, bool answerAuto, const DateTime& now) {
    const std::string t = target + ",";
    Lines lines{t + Bel,
                t + "\xDC" "05",
                t + "\xDD" "05",
                t + "\xB1" "010101",
                t + "\xBD" + now.mmddyy(),
                t + Beep3};
    // With answerAuto the screen is shown at once with the current date and time, and it is sent
    // twice. Otherwise it is stored as screen 01 and then shown with C8 01.
    if (answerAuto) {
        const std::string screen = t + ShowNow + ClearScreen + "NO: ^|||||||||  }" + ddmmyySlashed(now) + " {" +
                                   now.hhmmss() + "      [";
        lines.push_back(screen);
        lines.push_back(screen);
    } else {
        lines.push_back(t + StoreScreen + "01" + ClearScreen + "NO: ^|||||||||||||||| }         {\r\n" +
                        std::string(35, ' ') + "[" + StoreScreen + "01,01,01,01,01,01,01");
        lines.push_back(t + ShowStored + "01");
    }
    return lines;
}

Lines cameraTest(const DateTime& now) {
    return {"*," + Bel,
            "*,\xB1" "010101",
            "*,\xBD" + now.mmddyy(),
            "*," + Beep3,
            "*," + StoreScreen + "01\x0E" + ClearScreen + "Test Camera Zavio TTL4:^|||||||||||| \r\n" +
                "Le QBX doit etre: V6 SOH V2.3T ou +" + StoreScreen + "01,10,01,01,01,01,01",
            "*," + ShowStored + "01"};
}

Lines bridgeLoopTest(const std::vector<std::string>& bridgeNumbers, const DateTime& now) {
    Lines lines;
    for (const auto& n : bridgeNumbers) {
        // The first line for each bridge is the compact time and a CR with no command prefix. The
        // next two wrap DC and DD commands in BridgeCommand.
        lines.push_back(n + "," + now.hhmmssCompact() + "\r");
        lines.push_back(n + "," + BridgeCommand + "\xDC" "01");
        lines.push_back(n + "," + BridgeCommand + "\xDD" "01");
    }
    return lines;
}

// Stores screen 01 (the key list), screen 02 and screen 03, then shows 01. KeyboardTest later
// moves a terminal on by showing 02 or 03. Unlike the other builders, every line here ends in ETX.
Lines keyboardTestStart() {
    return {"*," + Bel,
            "*," + StoreScreen + "01" + ClearScreen + KeyList + StoreScreen + "91,92,93,94,95,96,01" + Etx,
            "*," + StoreScreen + "02" + ClearScreen + " TST BackSpace: |||||||||||||||||||||\r\n" +
                "TEST BACKSPACE AND PRESS ESC" + StoreScreen + "02,02,02,02,02,97,02" + Etx,
            "*," + StoreScreen + "03" + ClearScreen + "       -= KEYBOARD TEST FINISH =-" + StoreScreen +
                "03,03,03,03,03,03,03" + Etx,
            "*," + ShowStored + "01" + Etx,
            // A command of the single byte 00 once the ETX is removed: the terminals' own.
            "*," + std::string(1, '\0') + Etx};
}

Lines automaticAnswer(const std::string& packet, bool beep, std::uint64_t answerNumber, const DateTime& now) {
    const std::string n4 = packet.substr(0, 4) + ",";
    // The card is field 2 of the packet after its first nine characters, split on commas and
    // trimmed. A packet of nine characters or fewer leaves it empty.
    const std::string card = packet.size() > 9 ? text::trim(text::getField(packet.substr(9), ",", 2)) : std::string();
    // With `beep` the first line is three B3 bytes, otherwise a single BEL.
    return {n4 + (beep ? Beep3 + Beep3 + Beep3 : Bel),
            n4 + ShowNow + ClearScreen + "NO" + std::to_string(answerNumber) + ": ^||||||  }          {          [\r\n" +
                ddmmyyyySlashed(now) + " " + now.hhmmss() + " Carte:" + card};
}

}  // namespace iplib::test_lines
