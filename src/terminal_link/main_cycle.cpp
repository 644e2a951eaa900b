/*
 * Runs the library's periodic work as one tick of the current time, and tells the caller how long
 * it may sleep before the next tick has work. tick sends queued bytes and steps the tenth-second
 * countdowns. It runs the once-a-second work when the hh:mm:ss text changes, and serves the
 * transmit cycles of slots whose countdown has run out. timeUntilDueMs checks the same conditions
 * without changing anything. The tenth reference, the last second seen, the priority slot and the
 * two search copies are the state carried from tick to tick.
 */
#include "terminal_link/main_cycle.h"

#include "core/text.h"

#include <algorithm>
#include <cmath>

namespace iplib {

MainCycle::MainCycle(TerminalRegistry& registry, Logs& logs, Operator& op, FileSystem& files,
                     TransmitList& transmitList, TerminalLinks& links, TransmitCycle& transmit, ReceivePath& receive,
                     ClockSync& clockSync, const GeneralSettings& settings)
    : registry_(registry), logs_(logs), operator_(op), files_(files), transmitList_(transmitList), links_(links),
      transmit_(transmit), receive_(receive), clockSync_(clockSync), settings_(settings) {}

void MainCycle::startReference(const DateTime& now) {
    tenthReference_ = now.secondsOfDay();
    lastSecond_ = now.hhmmss();
}

void MainCycle::tick(const DateTime& now) {
    if (hooks_.bells) hooks_.bells(now);
    receive_.releaseHolds();
    int sent = sendTransmitList(now, SendsPerTick);

    const double t = now.secondsOfDay();
    // A tick takes one step however long the gap: 0.35 s between ticks still subtracts one. A t
    // below the reference means the day rolled over, e.g. reference 86399.95 and t 0.02.
    if (t - tenthReference_ >= 0.1 || t < tenthReference_) {
        // Idle slots keep counting below zero; serve sets them back to 0.
        for (std::size_t s = 0; s < registry_.count(); ++s) --registry_.state(static_cast<int>(s)).transmit.countdown;
        tenthReference_ = t;
    }

    const std::string second = now.hhmmss();
    // lastSecond_ is updated only at the end of the tick, so this fires once per change of the
    // second text.
    if (second != lastSecond_) onceASecond(now);

    transmit_.expandBroadcasts();
    // The priority slot (the terminal a control command was just queued for) is served
    // first, then every other slot in order in the same tick: serving it alone would
    // leave every other terminal waiting while commands keep arriving.
    auto serve = [&](int slot) {
        SlotState& st = registry_.state(slot);
        if (st.transmit.countdown > 0) return;
        // The transmit cycle's idle path, taken here without the call: it runs for every
        // idle slot at every tick.
        if (st.transmit.queue.empty() || st.transmit.holdSeconds != 0) {
            st.transmit.countdown = 0;
            return;
        }
        // A slot held by an abort keeps its countdown and is tried again at the next tick.
        if (receive_.held(slot)) return;
        st.transmit.countdown = 0;
        transmit_.pollTerminal(slot);
    };
    const int priority = prioritySlot_;
    prioritySlot_ = NoPriority;
    // The priority is consumed even when its slot no longer exists.
    if (priority != NoPriority && registry_.hasSlot(priority)) serve(priority);
    for (std::size_t s = 0; s < registry_.count(); ++s)
        if (static_cast<int>(s) != priority && registry_.hasSlot(static_cast<int>(s))) serve(static_cast<int>(s));
    if (hooks_.everyTick) hooks_.everyTick(now);
    // The polls just queued leave now rather than at the next tick.
    if (sent < SendsPerTick) sendTransmitList(now, SendsPerTick - sent);
    lastSecond_ = second;
}

std::int64_t MainCycle::timeUntilDueMs(const DateTime& now, std::int64_t steadyMs) const {
    std::int64_t due = 1000 - now.millisecond;  // the once-a-second work
    // Negative waits, for times already past, become 0.
    auto sooner = [&](std::int64_t ms) { due = std::min(due, std::max<std::int64_t>(ms, 0)); };
    if (!transmitList_.waiting().empty() || prioritySlot_ != NoPriority) return 0;
    if (!registry_.broadcastQueue().empty() && !registry_.empty()) return 0;
    const std::int64_t holdDue = receive_.nextDueMs();
    if (holdDue != INT64_MAX) sooner(holdDue - steadyMs);
    const double t = now.secondsOfDay();
    // Example: reference 100.0 and t 100.03 give ceil(70.0), so 70 ms; a reference already more
    // than 0.1 s behind gives a negative value and thus 0.
    const auto nextTenthMs = static_cast<std::int64_t>(std::ceil((tenthReference_ + 0.1 - t) * 1000.0));
    for (std::size_t s = 0; s < registry_.count(); ++s) {
        const SlotState& st = registry_.state(static_cast<int>(s));
        // An idle slot waits for nothing; one counting down needs every tenth step.
        if (st.transmit.queue.empty()) continue;
        if (st.transmit.countdown > 0) sooner(nextTenthMs);
        else if (st.transmit.holdSeconds == 0 && st.receive.heldUntilMs <= steadyMs) return 0;
    }
    return due;
}

int MainCycle::sendTransmitList(const DateTime& now, int budget) {
    return static_cast<int>(transmitList_.sendUpTo(
        static_cast<std::size_t>(budget), [this](int slot) { return receive_.held(slot); },
        [&](TransmitEntry& entry) {
            // An entry for a slot no longer in the registry is not sent.
            if (!registry_.hasSlot(entry.slot)) return;
            const std::string bytes = clockSync_.refreshAtSend(entry.slot, std::move(entry.bytes), now);
            links_.sendOn(entry.slot, entry.linkSerial, bytes);
        }));
}

void MainCycle::onceASecond(const DateTime& now) {
    ++secondsCounter_;
    for (std::size_t s = 0; s < registry_.count(); ++s) {
        const int slot = static_cast<int>(s);
        SlotState& st = registry_.state(slot);
        if (st.transmit.holdSeconds > 0) --st.transmit.holdSeconds;
        // The call-in release fires on the second the hold falls to 1, one second before it ends;
        // holds already at 0 stay there.
        if (settings_.internetCloud && st.transmit.holdSeconds == 1 &&
            isCallInNumber(text::numericValue(registry_.field(slot, 1))) && hooks_.releaseCallIn)
            hooks_.releaseCallIn(slot);
    }
    // Each marker file acts only when it would change the window's visibility.
    if (!configFolder_.empty()) {
        if (operator_.visible(Window::Main) && files_.exists(configFolder_ + "HIDE_LIB.TXT"))
            operator_.setVisible(Window::Main, false);
        else if (!operator_.visible(Window::Main) && files_.exists(configFolder_ + "VISIBLE_LIB.TXT"))
            operator_.setVisible(Window::Main, true);
    }
    clockSync_.resyncTick(now, secondsCounter_);
    clockSync_.everySecond(now, secondsCounter_);
    if (periodicTest_) periodicTest_();
    if (hooks_.everySecond) hooks_.everySecond(now);
    goToSearch();
}

void MainCycle::setViewedSlot(int slot) {
    viewedSlot_ = slot;
    if (viewListener_) viewListener_(slot);
}

void MainCycle::goTo(const std::string& textTyped, const DateTime& now) {
    setGoToText(textTyped);
    tick(now);
}

int MainCycle::findSlot(const std::string& search) const {
    const auto dots = static_cast<int>(std::count(search.begin(), search.end(), '.'));
    if (dots == 0) return registry_.slotOf(text::numericValue(search));
    if (dots > 4) return NO_SLOT;
    const int k = 4 - dots;
    for (std::size_t s = 0; s < registry_.count(); ++s) {
        const std::string address = registry_.field(static_cast<int>(s), 2);
        std::size_t start = 0;
        bool found = true;
        for (int i = 0; i < k; ++i) {
            const std::size_t p = address.find('.', i == 0 ? 0 : start + 1);
            if (p == std::string::npos) {
                found = false;
                break;
            }
            start = p;
        }
        // The lowest matching slot wins.
        if (found && address.substr(start) == search) return static_cast<int>(s);
    }
    return NO_SLOT;
}

void MainCycle::goToSearch() {
    // A text still changing since the last second only becomes the pending copy, and it is
    // resolved at the next second if unchanged. Empty text and values of 9999 or more are never
    // searched.
    if (searchText_ != pendingSearch_ || searchText_.empty() || text::numericValue(searchText_) >= 9999) {
        pendingSearch_ = searchText_;
        return;
    }
    const int slot = findSlot(searchText_);
    if (slot == NO_SLOT) operator_.beep(2);
    else setViewedSlot(slot);
    // Both copies are cleared, so a resolved text is not searched again.
    searchText_.clear();
    pendingSearch_.clear();
}

}  // namespace iplib
