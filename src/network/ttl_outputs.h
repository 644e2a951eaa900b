// The operator's installation test of the terminals' outputs: the four TTL outputs and
// the 24 outputs of an output expander, switched on every terminal at once. Each switch
// sends one command line to "*" through the dispatcher: "*," + a one-byte code, with
// digits for the expander.
//
//   TTL 1: C1 on, C4 off     TTL 3: E2 on, E3 off     expander, all: E7 "991" on, E7 "990" off
//   TTL 2: C0 on, C3 off     TTL 4: E4 on, E5 off     expander output nn: E7 nn "1" on
//
// "TTL AUTO" runs a chaser: every 300 ms all four flags off, then the next one on (TTL 1
// after TTL 4); a flag that does not change sends nothing. The chaser keeps its place
// when stopped and started again. It runs on a deadline of the steady clock that the
// main-cycle tick checks (tick, dueInMs); nothing here waits.
//
// The expander's step button shows the next output, "01" to "24": a press switches all
// outputs off, then that one on, and moves to the next ("01" after "24"). A click on the
// expander frame puts it back to "01".
#pragma once

#include "exchange/dispatcher.h"

#include <array>
#include <cstdint>
#include <string>

namespace iplib {

class TtlOutputs {
public:
    static constexpr int Outputs = 4;
    static constexpr int ExpanderOutputs = 24;
    static constexpr std::int64_t ChaserPeriodMs = 300;

    explicit TtlOutputs(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

    // The command line of TTL output 0..3 switched on or off, and of the expander.
    static std::string ttlCommand(int output, bool on);
    static std::string expanderAllCommand(bool on);
    static std::string expanderOutputCommand(const std::string& twoDigits);

    // The flags "TTL 1" to "TTL 4" (index 0..3): a change sends its command.
    void setTtl(int output, bool on);
    bool ttl(int output) const { return output >= 0 && output < Outputs && flags_[static_cast<std::size_t>(output)]; }

    // "TTL AUTO" at steady time nowMs.
    void setChaser(bool on, std::int64_t nowMs);
    bool chaserOn() const { return chaserOn_; }
    // The output the next chaser step switches on (0 for TTL 1).
    int chaserPosition() const { return chaserPosition_; }
    // The main-cycle tick: runs the chaser step when it is due.
    void tick(std::int64_t nowMs);
    // Milliseconds until the next chaser step (0: due now); INT64_MAX while it is off.
    std::int64_t dueInMs(std::int64_t nowMs) const;

    // The expander.
    void pressExpanderStep();
    void clickExpanderFrame() { expanderNext_ = 1; }
    std::string expanderStepCaption() const;
    void setExpanderAll(bool on);
    bool expanderAll() const { return expanderAll_; }

private:
    void send(const std::string& line) { dispatcher_.dispatch(line); }
    void chaserStep();

    Dispatcher& dispatcher_;
    std::array<bool, Outputs> flags_{};
    bool chaserOn_ = false;
    int chaserPosition_ = 0;
    std::int64_t chaserDueMs_ = 0;
    int expanderNext_ = 1;
    bool expanderAll_ = false;
};

}  // namespace iplib
