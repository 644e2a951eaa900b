// The command lines of the installers' test tools, built byte for byte. Each function
// returns the lines in the order they are dispatched; a line is a destination ("*", a
// terminal number or a bridge number), a comma and the command text. The command bytes
// are the terminals' own (B3 beep and light, E1 self test, BA/BB screens, C8 show a stored
// screen, CD reset the questions, DC/DD outputs, B1/BD clock and date); the library only
// sends them.
#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace iplib::test_lines {

using Lines = std::vector<std::string>;

// The keys a terminal has still to report in the keyboard test: line 1 the one-character
// keys, line 2 the named keys.
inline const std::string KeyList =
    "0123456789.-ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nM1 M2 M3 M4 M5 ESC SPACE ENTER |||||||||";

// The target field of the single-terminal tests, in its two forms: the numeric one ("*"
// when the field is exactly "*", otherwise its numeric value without leading zeros:
// "0012" gives "12", text without digits "0") and the text one (the field trimmed).
std::string numericTarget(const std::string& field);
std::string textTarget(const std::string& field);

// "ALL 3 BEEPS".
Lines allThreeBeeps();
// "AUTOMATIC" (the button, and the periodic test of the main cycle).
Lines automaticTest();
// "10 LED", to the text target.
Lines tenLeds(const std::string& target);
// "RESET QST QBX-", to the numeric target.
Lines resetQuestions(const std::string& target);
// "Send Command QBX-", to the numeric target; the screen depends on "ANSWER AUTO.".
Lines sampleCommands(const std::string& target, bool answerAuto, const DateTime& now);
// "Caméra Zavio test", to every terminal.
Lines cameraTest(const DateTime& now);
// "Tst Bridge": three lines per bridge number, in the order given.
Lines bridgeLoopTest(const std::vector<std::string>& bridgeNumbers, const DateTime& now);
// The start of the keyboard test, to every terminal.
Lines keyboardTestStart();
// The automatic answer to packet line `packet` (the first four characters are the
// terminal number), numbered `answerNumber`.
Lines automaticAnswer(const std::string& packet, bool beep, std::uint64_t answerNumber, const DateTime& now);

// The hardware-address request broadcast to the terminals' network boards.
inline const std::string HardwareAddressRequest("\xFE\xFF\x02", 3);

}  // namespace iplib::test_lines
