/*
 * Runs each slot's send cycle on the registry's per-slot transmit state. pollTerminal loops over
 * pollStep. pollStep either stops (after queuing a poll, declaring the terminal silent, or finding
 * nothing to do) or reports the head command dropped, and removeHead then pops it. commandDone
 * pops a confirmed or dropped head and runs the same loop. Polls go onto the shared transmit list
 * tagged with the link serial, and broadcasts fan out through the dispatcher.
 */
#include "terminal_link/transmit_cycle.h"

#include "core/text.h"
#include "terminal_link/frames.h"

#include <cmath>

namespace iplib {

TransmitCycle::TransmitCycle(TerminalRegistry& registry, Logs& logs, TransmitList& transmitList, TerminalLinks& links,
                             Dispatcher& dispatcher, const GeneralSettings& settings)
    : registry_(registry), logs_(logs), transmitList_(transmitList), links_(links), dispatcher_(dispatcher),
      settings_(settings) {}

// Example: a timeout of 3 gives 80 / 3 = 26.67, rounded to 27. A timeout of 0 or less counts as 1,
// which gives 80.
int TransmitCycle::noAnswerThreshold() const {
    const int timeout = settings_.answerTimeout > 0 ? settings_.answerTimeout : 1;
    return static_cast<int>(std::lround(80.0 / timeout));
}

void TransmitCycle::queueForSending(int slot, std::string bytes) {
    TransmitEntry entry{slot, links_.serial(slot), std::move(bytes)};
    if (transmitList_.push(std::move(entry))) return;
    logs_.error("TRANSMIT LIST FULL (" + std::to_string(TransmitList::MaxEntries) +
                    " waiting), DROPPED: " + text::encodeEscapes(entry.bytes),
                slot);
}

void TransmitCycle::expandBroadcasts() {
    auto& broadcasts = registry_.broadcastQueue();
    if (registry_.empty()) return;
    // Taken out first: a dispatched line may come back as a new broadcast (a translator
    // pair can produce one); it then waits for the next tick.
    std::deque<QueuedCommand> due;
    due.swap(broadcasts);
    for (const QueuedCommand& command : due) {
        for (std::size_t t = 0; t < registry_.count(); ++t) {
            // Each registered slot gets its own copy, addressed by the numeric value of its field
            // 1.
            const auto number = text::numericValue(registry_.field(static_cast<int>(t), 1));
            dispatcher_.dispatch(std::to_string(number) + "," + command.text, CommandOrigin::Broadcast);
        }
        if (hooks_.mobileDeviceNumbers)
            for (const auto& number : hooks_.mobileDeviceNumbers())
                dispatcher_.dispatch(number + "," + command.text, CommandOrigin::Broadcast);
    }
}

void TransmitCycle::pollTerminal(int slot) {
    // Command done runs the cycle again; looping instead of recursing keeps the order of
    // the steps with a bounded stack however long the queue is.
    while (pollStep(slot) == Step::CommandDropped) {
        // removeHead without confirmation marks the link Down, and Down passes pollStep's state
        // check. The next command is therefore polled, not dropped, so one call drops at most one
        // command.
        if (!removeHead(slot, false)) return;
    }
}

void TransmitCycle::commandDone(int slot, bool confirmed) {
    if (!removeHead(slot, confirmed)) return;
    pollTerminal(slot);
}

bool TransmitCycle::removeHead(int slot, bool confirmed) {
    SlotState* s = registry_.find(slot);
    if (!s || s->transmit.queue.empty()) return false;
    if (!confirmed) s->link.state = LinkState::Down;
    s->transmit.currentCommand.clear();
    s->transmit.queue.pop_front();
    s->transmit.retryCount = 0;
    s->transmit.countdown = 0;
    return true;
}

TransmitCycle::Step TransmitCycle::pollStep(int slot) {
    SlotState* found = registry_.find(slot);
    if (!found) return Step::Stop;
    SlotState& s = *found;
    // A nonzero hold or an empty queue clears the countdown, so nothing is due for this slot until
    // something restarts the cycle.
    if (s.transmit.holdSeconds != 0 || s.transmit.queue.empty()) {
        s.transmit.countdown = 0;
        return Step::Stop;
    }

    s.transmit.currentCommand = s.transmit.queue.front().text;
    if (s.link.state != LinkState::Connected && s.link.state != LinkState::Down) return Step::CommandDropped;

    // A command holding frames::LongCommand gets a fixed countdown of 10, whatever the answer
    // timeout is.
    s.transmit.countdown = text::contains(s.transmit.currentCommand, std::string(1, frames::LongCommand))
                               ? 10
                               : settings_.answerTimeout;
    s.transmit.state = TxState::Polled;
    // At RetryWrap (500) the count falls back to 3 and no poll goes out this time. On the next run
    // it resumes at 4.
    if (s.transmit.retryCount >= RetryWrap) {
        s.transmit.retryCount = 3;
        return Step::Stop;
    }
    ++s.transmit.retryCount;
    const int n = noAnswerThreshold();
    // With N = 27 the terminal is declared silent at the 27th poll for one command, and again at
    // the 108th. Any other count just queues a poll.
    if (s.transmit.retryCount == n || s.transmit.retryCount == 4 * n) {
        declareSilent(slot);
        return Step::Stop;
    }
    queueForSending(slot, frames::Poll);
    return Step::Stop;
}

void TransmitCycle::declareSilent(int slot) {
    SlotState& s = registry_.state(slot);
    registry_.setStateText(slot, "Reconnect QBX no answer");
    s.link.state = LinkState::Closing;
    logs_.error("Reconnect QBX no answer:" + links_.remoteAddress(slot), slot);
    s.link.state = LinkState::Down;
    s.link.reconnectTicks = 99;
    links_.close(slot);
    // The call-in slot is released for an internet slot, or when the cloud setting is on and the
    // number is a call-in one. Without the hook nothing is released.
    const bool callIn = registry_.isInternet(slot) ||
                        (settings_.internetCloud && isCallInNumber(text::numericValue(registry_.field(slot, 1))));
    if (callIn && hooks_.releaseCallIn) hooks_.releaseCallIn(slot);
}

}  // namespace iplib
