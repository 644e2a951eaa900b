/*
 * Builds the command lines for the four TTL outputs and the expander and sends them through the
 * dispatcher. A flag per TTL output means a repeated setting sends nothing. The chaser is a
 * deadline that tick() checks: setChaser arms it, each due tick runs chaserStep, which drives
 * every flag through setTtl, and dueInMs tells the caller how long it may wait.
 */
#include "network/ttl_outputs.h"

#include "core/text.h"

#include <climits>

namespace iplib {
namespace {

constexpr char ExpanderCode = static_cast<char>(0xE7);

struct OutputCodes {
    char on;
    char off;
};
constexpr OutputCodes TtlCodes[TtlOutputs::Outputs] = {{static_cast<char>(0xC1), static_cast<char>(0xC4)},
                                                       {static_cast<char>(0xC0), static_cast<char>(0xC3)},
                                                       {static_cast<char>(0xE2), static_cast<char>(0xE3)},
                                                       {static_cast<char>(0xE4), static_cast<char>(0xE5)}};

std::string toEveryTerminal(const std::string& command) { return "*," + command; }

}  // namespace

std::string TtlOutputs::ttlCommand(int output, bool on) {
    // An output outside 0..3 yields an empty string rather than reading past TtlCodes.
    if (output < 0 || output >= Outputs) return {};
    const OutputCodes& codes = TtlCodes[output];
    return toEveryTerminal(std::string(1, on ? codes.on : codes.off));
}

std::string TtlOutputs::expanderAllCommand(bool on) { return toEveryTerminal(ExpanderCode + std::string(on ? "991" : "990")); }

std::string TtlOutputs::expanderOutputCommand(const std::string& twoDigits) {
    return toEveryTerminal(ExpanderCode + twoDigits + "1");
}

void TtlOutputs::setTtl(int output, bool on) {
    if (output < 0 || output >= Outputs) return;
    bool& flag = flags_[static_cast<std::size_t>(output)];
    // An unchanged flag sends no command, which is what keeps each chaser step from resending
    // outputs that are already off.
    if (flag == on) return;
    flag = on;
    send(ttlCommand(output, on));
}

void TtlOutputs::setChaser(bool on, std::int64_t nowMs) {
    if (on == chaserOn_) return;
    chaserOn_ = on;
    // Starting puts the first step one whole period after nowMs. chaserPosition_ is not reset, so
    // a restart continues with the output it would have lit next.
    chaserDueMs_ = nowMs + ChaserPeriodMs;
}

void TtlOutputs::tick(std::int64_t nowMs) {
    if (!chaserOn_ || nowMs < chaserDueMs_) return;
    chaserStep();
    // One step however late the tick came, then the period again from its deadline,
    // or from now when the deadline is a whole period behind.
    chaserDueMs_ += ChaserPeriodMs;
    // With a period of 300 and a deadline of 1000, a tick at 1050 steps and sets the deadline to
    // 1300. A tick at 1400 steps once, gets 1300, which is not after 1400, and so sets 1700.
    if (chaserDueMs_ <= nowMs) chaserDueMs_ = nowMs + ChaserPeriodMs;
}

std::int64_t TtlOutputs::dueInMs(std::int64_t nowMs) const {
    if (!chaserOn_) return INT64_MAX;
    // A deadline already passed gives 0, never a negative wait.
    return chaserDueMs_ > nowMs ? chaserDueMs_ - nowMs : 0;
}

void TtlOutputs::chaserStep() {
    // With position 2 after TTL 2 was lit, this sends TTL 2 off and then TTL 3 on; the other flags
    // are already off and send nothing.
    for (int output = 0; output < Outputs; ++output) setTtl(output, false);
    setTtl(chaserPosition_, true);
    // Position 3 wraps to 0, so TTL 1 follows TTL 4.
    chaserPosition_ = (chaserPosition_ + 1) % Outputs;
}

std::string TtlOutputs::expanderStepCaption() const { return text::padLeft(std::to_string(expanderNext_), 2, "0"); }

void TtlOutputs::pressExpanderStep() {
    // The all-off line goes first, then the caption's output on, and only then does the counter
    // move, so the number sent is the one the button showed.
    send(expanderAllCommand(false));
    send(expanderOutputCommand(expanderStepCaption()));
    // Wraps 24 to 1 and otherwise adds one: 24 % 24 + 1 = 1, and 7 % 24 + 1 = 8.
    expanderNext_ = expanderNext_ % ExpanderOutputs + 1;
}

void TtlOutputs::setExpanderAll(bool on) {
    // expanderAll_ tracks only this all-on/all-off setting; a step press sends all-off without
    // changing it.
    if (on == expanderAll_) return;
    expanderAll_ = on;
    send(expanderAllCommand(on));
}

}  // namespace iplib
