// The installers' test tools: every button, flag and field of the test window as plain
// functions and state, called by the operator's console and by tests.
//
// Every test sends command lines through the dispatcher (the sendLine hook), except
// "Show MAC", which broadcasts the hardware-address request to the terminals' network
// boards ten times, 100 ms apart, with its button hidden meanwhile. Nothing here waits:
// the repeating tests ("10 LED" every 2000 ms, "Tst Bridge" every 3000 ms) and the "Show
// MAC" series are deadlines on steady time that tick() runs and dueInMs() reports, so
// they run whether the window is shown or hidden, until switched off.
//
// The main cycle calls everySecond() (the periodic "AUTOMATIC" test: its count goes up
// once a second while it is on, and at exactly 4 the automatic test lines leave and the
// count starts again from 0). Inbound handling calls onPacket() for every new last packet
// of a slot: the automatic answer when "ANSWER AUTO." is on, then the keyboard test step
// when "KB" is on.
//
// Failures are not looked at: a target that matches no terminal receives nothing.
#pragma once

#include "core/operator.h"
#include "platform/clock.h"
#include "test_tools/keyboard_test.h"
#include "test_tools/test_lines.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace iplib {

class TestTools {
public:
    static constexpr std::int64_t LedRepeatMs = 2000;
    static constexpr std::int64_t BridgeRepeatMs = 3000;
    static constexpr int HardwareAddressRequests = 10;
    static constexpr std::int64_t HardwareAddressGapMs = 100;
    static constexpr const char* DefaultTarget = "01";

    struct Hooks {
        // DISPATCH_COMMAND.
        std::function<void(const std::string& line)> sendLine;
        // The clock setting of every terminal.
        std::function<void()> setAllClocks;
        // The bridges' numbers as stored, in list order.
        std::function<std::vector<std::string>()> bridgeNumbers;
        // One datagram broadcast to the network boards' port.
        std::function<void(const std::string& datagram)> broadcastToBoards;
        // How many slots the terminal registry has (the keyboard test keeps one list each).
        std::function<std::size_t()> slotCount;
    };

    TestTools(const Clock& clock, Operator& op);
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // The test picture of the main window opens the window, "CLOSE" hides it; nothing
    // that runs stops with it.
    void open();
    void close();

    // The target field ("Terminal number * = all"), as typed.
    void setTarget(std::string field) { target_ = std::move(field); }
    const std::string& target() const { return target_; }

    // Buttons.
    void allThreeBeeps();
    // Also restarts the periodic test's count, so that it next fires four seconds later.
    void automaticTest();
    void tenLeds();
    void sampleCommands();
    void resetQuestions();
    void setAllClocks();
    void cameraTest();
    void bridgeLoopTest();
    // False (nothing sent) while a series is still under way, its button being hidden.
    bool showHardwareAddresses();
    bool showMacButtonVisible() const { return macRequestsLeft_ < 0; }

    // Flags.
    void setAnswerAuto(bool on) { answerAuto_ = on; }
    bool answerAuto() const { return answerAuto_; }
    void setAnswerBeep(bool on) { answerBeep_ = on; }
    bool answerBeep() const { return answerBeep_; }
    // Switching on starts the keyboard test (and switches "ANSWER AUTO." off); switching
    // off sends nothing.
    void setKeyboardTest(bool on);
    bool keyboardTest() const { return keyboardTestOn_; }
    void setPeriodicTest(bool on) { periodicOn_ = on; }
    bool periodicTest() const { return periodicOn_; }
    int periodicCount() const { return periodicCount_; }
    void setLedRepeat(bool on);
    bool ledRepeat() const { return ledDueMs_ >= 0; }
    void setBridgeRepeat(bool on);
    bool bridgeRepeat() const { return bridgeDueMs_ >= 0; }

    // Automatic answers given since start-up.
    std::uint64_t answerCount() const { return answerCount_; }
    const KeyboardTest& keyboard() const { return keyboard_; }

    // The once-a-second step of the main cycle.
    void everySecond();
    // The reactions to a slot's new last packet.
    void onPacket(int slot, const std::string& packet);
    // Runs what is due on steady time.
    void tick();
    // Milliseconds until tick() has something to do; INT64_MAX when nothing is running.
    std::int64_t dueInMs() const;

private:
    void send(const test_lines::Lines& lines);

    const Clock& clock_;
    Operator& operator_;
    Hooks hooks_;
    std::string target_ = DefaultTarget;
    bool answerAuto_ = false;
    bool answerBeep_ = false;
    bool keyboardTestOn_ = false;
    bool periodicOn_ = false;
    int periodicCount_ = 1;
    std::uint64_t answerCount_ = 0;
    KeyboardTest keyboard_;
    // Steady-time deadlines; -1 when off.
    std::int64_t ledDueMs_ = -1;
    std::int64_t bridgeDueMs_ = -1;
    std::int64_t macDueMs_ = -1;
    // Requests of the "Show MAC" series still to send; 0 while its last gap runs, -1 idle.
    int macRequestsLeft_ = -1;
};

}  // namespace iplib
