/*
 * Turns the test window's buttons and flags into command lines sent through the sendLine hook, and
 * into direct hook calls for clocks, bridge numbers and board broadcasts. The repeating LED and
 * bridge tests and the hardware-address series are steady-time deadlines, -1 when off. tick() runs
 * them and dueInMs() reports the wait, so the caller must tick by that time. everySecond() drives
 * the periodic automatic test, and onPacket() passes each packet to the automatic answer and then
 * the keyboard test.
 */
#include "test_tools/test_tools.h"

#include <algorithm>
#include <climits>

namespace iplib {
namespace {

// The next deadline of a repeating test after it ran at `now`: one period on, without a
// burst of runs to catch up after a late tick.
std::int64_t nextDeadline(std::int64_t due, std::int64_t period, std::int64_t now) {
    // With period 2000 and due 1000, a tick at 1500 gives 3000, while a late tick at 5000 gives
    // 7000 rather than 3000.
    const std::int64_t next = due + period;
    return next > now ? next : now + period;
}

}  // namespace

TestTools::TestTools(const Clock& clock, Operator& op) : clock_(clock), operator_(op) {}

void TestTools::open() { operator_.setVisible(Window::Test, true); }
void TestTools::close() { operator_.setVisible(Window::Test, false); }

void TestTools::send(const test_lines::Lines& lines) {
    // Without a sendLine hook every test is dropped without notice.
    if (!hooks_.sendLine) return;
    for (const auto& line : lines) hooks_.sendLine(line);
}

void TestTools::allThreeBeeps() { send(test_lines::allThreeBeeps()); }

void TestTools::automaticTest() {
    send(test_lines::automaticTest());
    periodicCount_ = 0;
}

void TestTools::tenLeds() { send(test_lines::tenLeds(test_lines::textTarget(target_))); }

void TestTools::sampleCommands() {
    send(test_lines::sampleCommands(test_lines::numericTarget(target_), answerAuto_, clock_.now()));
}

void TestTools::resetQuestions() { send(test_lines::resetQuestions(test_lines::numericTarget(target_))); }

void TestTools::setAllClocks() {
    if (hooks_.setAllClocks) hooks_.setAllClocks();
}

void TestTools::cameraTest() { send(test_lines::cameraTest(clock_.now())); }

void TestTools::bridgeLoopTest() {
    if (!hooks_.bridgeNumbers) return;
    send(test_lines::bridgeLoopTest(hooks_.bridgeNumbers(), clock_.now()));
}

bool TestTools::showHardwareAddresses() {
    if (!showMacButtonVisible()) return false;
    macRequestsLeft_ = HardwareAddressRequests;
    macDueMs_ = clock_.steadyMilliseconds();
    // This immediate tick sends the first of the ten requests; after the tenth, one more 100 ms
    // gap passes before the button returns.
    tick();
    return true;
}

void TestTools::setKeyboardTest(bool on) {
    if (on == keyboardTestOn_) return;
    keyboardTestOn_ = on;
    if (!on) return;
    answerAuto_ = false;
    send(test_lines::keyboardTestStart());
    // With no slotCount hook the keyboard test gets zero slots.
    keyboard_.restart(hooks_.slotCount ? hooks_.slotCount() : 0);
}

void TestTools::setLedRepeat(bool on) {
    if (on == ledRepeat()) return;
    // The first run comes one period after switching on, not at once.
    ledDueMs_ = on ? clock_.steadyMilliseconds() + LedRepeatMs : -1;
}

void TestTools::setBridgeRepeat(bool on) {
    if (on == bridgeRepeat()) return;
    bridgeDueMs_ = on ? clock_.steadyMilliseconds() + BridgeRepeatMs : -1;
}

void TestTools::everySecond() {
    if (!periodicOn_) return;
    // From the initial count of 1, this reaches 4 after three calls; once automaticTest() has
    // reset it to 0, each later run takes four.
    if (++periodicCount_ == 4) automaticTest();
}

void TestTools::onPacket(int slot, const std::string& packet) {
    if (answerAuto_) send(test_lines::automaticAnswer(packet, answerBeep_, ++answerCount_, clock_.now()));
    if (keyboardTestOn_) send(keyboard_.step(slot, packet));
}

void TestTools::tick() {
    const std::int64_t now = clock_.steadyMilliseconds();
    if (ledDueMs_ >= 0 && ledDueMs_ <= now) {
        ledDueMs_ = nextDeadline(ledDueMs_, LedRepeatMs, now);
        tenLeds();
    }
    if (bridgeDueMs_ >= 0 && bridgeDueMs_ <= now) {
        bridgeDueMs_ = nextDeadline(bridgeDueMs_, BridgeRepeatMs, now);
        bridgeLoopTest();
    }
    if (macDueMs_ >= 0 && macDueMs_ <= now) {
        if (macRequestsLeft_ > 0) {
            --macRequestsLeft_;
            if (hooks_.broadcastToBoards) hooks_.broadcastToBoards(test_lines::HardwareAddressRequest);
            macDueMs_ = now + HardwareAddressGapMs;
        } else {
            // The pause after the last request has run: the button is back.
            macRequestsLeft_ = -1;
            macDueMs_ = -1;
        }
    }
}

std::int64_t TestTools::dueInMs() const {
    const std::int64_t now = clock_.steadyMilliseconds();
    std::int64_t due = INT64_MAX;
    for (std::int64_t deadline : {ledDueMs_, bridgeDueMs_, macDueMs_})
        if (deadline >= 0) due = std::min(due, std::max<std::int64_t>(deadline - now, 0));
    return due;
}

}  // namespace iplib
