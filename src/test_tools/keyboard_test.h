// The keyboard test: every terminal shows the list of its keys (test_lines::KeyList) and
// each key pressed is blanked from its slot's list as the terminal reports it. When
// nothing is left but blanks, CR, LF and "|", the terminal is sent on to the backspace
// screen (02); "a" ends the test at once with screen 03.
//
// A key report is the record data of a packet after its first three characters, without
// checksum and ETX (packet positions 26 to the last 3). A blank is SPACE while SPACE is
// still listed, then ENTER; "[" "\" "]" "^" "_" "`" are M1 to M5 and ESC. Names of one
// character are blanked in line 1 of the list, longer names in line 2.
#pragma once

#include "test_tools/test_lines.h"

#include <string>
#include <vector>

namespace iplib {

class KeyboardTest {
public:
    // A fresh list for each of `slots` slots (the test's start).
    void restart(std::size_t slots);
    // The lines answering a packet of the slot. A packet without key data is not
    // answered: there is nothing to blank, and a screen would only repeat the last one.
    test_lines::Lines step(int slot, const std::string& packet);
    // The keys the slot has still to report (KeyList for a slot not seen yet).
    std::string remaining(int slot) const;

private:
    std::string& entry(int slot);

    std::vector<std::string> remaining_;
};

}  // namespace iplib
