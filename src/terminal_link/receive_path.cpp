/*
 * Takes each arrival of bytes from a terminal's link through to the library. onData keeps the
 * bytes aside while an abort hold lasts, and process strips cellular keep-alive echoes. handle
 * then appends to the slot's buffer and acts on a handshake byte or, when none is present, on
 * frame extraction, delivery and the ACK, or on the boot reports. Per-slot state lives in the
 * registry's receive and transmit records; heldSlots_ and keepAliveStarts_ list the slots with a
 * timed wait, which releaseHolds ends each tick and nextDueMs times. linkEnded resets a slot's
 * receive state when its link ends or is replaced.
 */
#include "terminal_link/receive_path.h"

#include "core/text.h"
#include "terminal_link/frames.h"

#include <algorithm>

namespace iplib {
namespace {

// Drops the bytes before the first `byte` and removes every `byte`.
void dropThroughAll(std::string& buffer, char byte) {
    const std::size_t first = buffer.find(byte);
    if (first == std::string::npos) return;
    // Example, with ENQ as the byte: "ab", ENQ, "cd", ENQ becomes "cd".
    buffer.erase(0, first);
    std::erase(buffer, byte);
}

}  // namespace

ReceivePath::ReceivePath(TerminalRegistry& registry, Logs& logs, const Clock& clock, TerminalLinks& links,
                         TransmitList& transmitList, TransmitCycle& transmit, ClockSync& clockSync,
                         PacketDelivery& delivery, const GeneralSettings& settings)
    : registry_(registry), logs_(logs), clock_(clock), links_(links), transmitList_(transmitList),
      transmit_(transmit), clockSync_(clockSync), delivery_(delivery), settings_(settings) {}

bool ReceivePath::held(int slot) const {
    // The hold ends exactly at heldUntilMs, in steady milliseconds.
    return registry_.hasSlot(slot) && registry_.state(slot).receive.heldUntilMs > clock_.steadyMilliseconds();
}

void ReceivePath::linkEstablished(int slot) {
    SlotState* s = registry_.find(slot);
    if (!s) return;
    // Clears what the previous link left, then lets the transmit cycle serve the slot at the next
    // tick.
    linkEnded(slot);
    s->transmit.countdown = 0;
}

void ReceivePath::linkEnded(int slot) {
    SlotState* s = registry_.find(slot);
    if (!s) return;
    SlotReceive& r = s->receive;
    if (r.heldUntilMs != 0 && !r.heldInput.empty())
        logs_.error("LINK ENDED DURING ABORT HOLD, " + std::to_string(r.heldInput.size()) + " KEPT BYTES DROPPED",
                    slot);
    // Overflow bytes not yet counted in a report are reported now, before the reset.
    if (r.overflowBytesUnreported > 0) reportOverflow(slot);
    // A link cut in the middle of a frame: the terminal sends it again on its next link.
    if (!r.buffer.empty())
        logs_.error("LINK ENDED, " + std::to_string(r.buffer.size()) + " RECEIVED BYTES DROPPED: " +
                        text::encodeEscapes(r.buffer),
                    slot);
    r.overflowReportedMs.reset();
    // The slot's entries in heldSlots_ and keepAliveStarts_ are left in place; releaseHolds skips
    // them by the heldUntilMs of 0 and the empty keepAliveStart.
    r.heldUntilMs = 0;
    r.heldInput.clear();
    r.heldBytesDropped = 0;
    r.buffer.clear();
    r.keepAliveStart.clear();
    transmitList_.release(slot);
    s->transmit.state = TxState::Idle;
}

void ReceivePath::releaseHolds() {
    if (heldSlots_.empty() && keepAliveStarts_.empty()) return;
    const std::int64_t nowMs = clock_.steadyMilliseconds();
    std::vector<int> due;
    // Due slots are collected first and processed afterwards, because process pushes onto
    // heldSlots_ when the kept bytes contain an abort, and that must not happen while erase_if is
    // iterating it.
    std::erase_if(heldSlots_, [&](int slot) {
        const SlotState* s = registry_.find(slot);
        // A slot gone from the registry counts as due, so its set-aside transmit entries are
        // released.
        if (s && s->receive.heldUntilMs > nowMs) return false;
        due.push_back(slot);
        return true;
    });
    for (int slot : due) {
        // Entries set aside for a slot that is gone are dropped as stale when their turn comes.
        transmitList_.release(slot);
        SlotState* s = registry_.find(slot);
        if (!s || s->receive.heldUntilMs == 0) continue;  // ended with its link
        s->receive.heldUntilMs = 0;
        if (s->receive.heldBytesDropped > 0) {
            logs_.error("ABORT HOLD INPUT FULL, " + std::to_string(s->receive.heldBytesDropped) + " BYTES DROPPED",
                        slot);
            s->receive.heldBytesDropped = 0;
        }
        // The record is cleared after the move so it is certainly empty; the kept bytes then go
        // through process as one arrival, with the hold already ended.
        std::string kept = std::move(s->receive.heldInput);
        s->receive.heldInput.clear();
        if (!kept.empty()) process(slot, std::move(kept));
    }
    std::vector<int> handOn;
    std::erase_if(keepAliveStarts_, [&](int slot) {
        const SlotState* s = registry_.find(slot);
        if (!s || s->receive.keepAliveStart.empty()) return true;
        if (nowMs - s->receive.keepAliveStartMs < KeepAliveWaitMs) return false;
        handOn.push_back(slot);
        return true;
    });
    for (int slot : handOn) {
        SlotState* s = registry_.find(slot);
        if (!s) continue;
        // After the wait, the partial echo goes to handle rather than process, so it is taken as
        // ordinary bytes and not stripped again.
        std::string start = std::move(s->receive.keepAliveStart);
        s->receive.keepAliveStart.clear();
        handle(slot, std::move(start));
    }
}

std::int64_t ReceivePath::nextDueMs() const {
    std::int64_t next = INT64_MAX;
    for (int slot : heldSlots_)
        if (registry_.hasSlot(slot)) next = std::min(next, registry_.state(slot).receive.heldUntilMs);
    for (int slot : keepAliveStarts_)
        if (registry_.hasSlot(slot)) next = std::min(next, registry_.state(slot).receive.keepAliveStartMs + KeepAliveWaitMs);
    return next;
}

void ReceivePath::onData(int slot, std::string_view bytes) {
    SlotState* s = registry_.find(slot);
    if (!s) return;
    // While held, arrivals are only stored, though the link is still marked connected.
    if (s->receive.heldUntilMs > clock_.steadyMilliseconds()) {
        registry_.setStateText(slot, "IP CONNECTION OK");
        s->link.state = LinkState::Connected;
        // Example: with heldInput 3 bytes short of HeldInputLimit, an arrival of 10 bytes keeps 3
        // and counts 7 as dropped, which is reported when the hold ends.
        const std::size_t room = HeldInputLimit - std::min(HeldInputLimit, s->receive.heldInput.size());
        s->receive.heldInput.append(bytes.substr(0, room));
        if (bytes.size() > room) s->receive.heldBytesDropped += bytes.size() - room;
        return;
    }
    process(slot, std::string(bytes));
}

std::string ReceivePath::withoutKeepAlives(int slot, std::string_view bytes) {
    SlotReceive& r = registry_.state(slot).receive;
    // A partial echo kept from the previous arrival goes first, so an echo split over two arrivals
    // is found whole.
    std::string joined = std::move(r.keepAliveStart);
    r.keepAliveStart.clear();
    joined.append(bytes);
    joined = text::replaceAll(joined, frames::CellularKeepAlive, "");
    // An arrival that ends with the first bytes of the echo may be followed by the rest.
    // A lone FE is the boot report of a wired terminal, never the start of an echo.
    const std::string_view echo = frames::CellularKeepAlive;
    std::size_t kept = 0;
    // Finds the longest end of the bytes that is a proper start of the six-byte echo: "x" FE F8 08
    // keeps 3. An empty string skips the loop.
    for (std::size_t n = std::min(joined.size(), echo.size() - 1); n >= 1; --n) {
        if (std::string_view(joined).substr(joined.size() - n) == echo.substr(0, n)) {
            kept = n;
            break;
        }
    }
    if (kept == 1 && !registry_.isCellular(slot)) kept = 0;
    if (kept > 0) {
        r.keepAliveStart = joined.substr(joined.size() - kept);
        // The wait restarts whenever a new partial echo is kept.
        r.keepAliveStartMs = clock_.steadyMilliseconds();
        joined.resize(joined.size() - kept);
        if (std::find(keepAliveStarts_.begin(), keepAliveStarts_.end(), slot) == keepAliveStarts_.end())
            keepAliveStarts_.push_back(slot);
    }
    return joined;
}

void ReceivePath::process(int slot, std::string bytes) {
    if (!registry_.hasSlot(slot)) return;
    // A boot error already shown is not logged again when the terminal repeats it.
    bootErrorShown_ = text::contains(registry_.field(slot, 4), "BOOT ERROR: CHECKSUM");
    registry_.setStateText(slot, "IP CONNECTION OK");
    registry_.state(slot).link.state = LinkState::Connected;
    handle(slot, withoutKeepAlives(slot, bytes));
}

void ReceivePath::handle(int slot, std::string bytes) {
    if (bytes.empty() || !registry_.hasSlot(slot)) return;
    SlotState& s = registry_.state(slot);
    s.receive.buffer += bytes;
    // The whole buffer, this arrival included, is discarded once it reaches BufferLimit.
    if (s.receive.buffer.size() >= BufferLimit) discardOverfullBuffer(slot);
    // A hold byte anywhere removes every hold byte and ends this arrival's handling; the rest of
    // the buffer waits for the next arrival.
    if (s.receive.buffer.find(frames::Hold) != std::string::npos) {
        std::erase(s.receive.buffer, frames::Hold);
        return;
    }
    if (settings_.internetCloud && isCallInNumber(text::numericValue(registry_.field(slot, 1))) &&
        hooks_.identifyCallIn)
        hooks_.identifyCallIn(slot);
    // The call-in hook may have removed the slot.
    if (!registry_.hasSlot(slot)) return;
    // A buffer holding ENQ, ACK or abort is handled for that byte alone, with that order of
    // precedence; any frames in it wait for a later arrival.
    if (handleHandshake(slot)) return;
    handleFrames(slot);
}

void ReceivePath::discardOverfullBuffer(int slot) {
    SlotState& s = registry_.state(slot);
    // Discarded bytes accumulate, and a report goes out at most once per OverflowReportIntervalMs.
    // What is left over is reported at the next report or when the link ends.
    s.receive.overflowBytesUnreported += s.receive.buffer.size();
    s.receive.buffer.clear();
    s.transmit.state = TxState::Idle;
    const std::int64_t nowMs = clock_.steadyMilliseconds();
    if (!s.receive.overflowReportedMs || nowMs - *s.receive.overflowReportedMs >= OverflowReportIntervalMs) {
        reportOverflow(slot);
        s.receive.overflowReportedMs = nowMs;
    }
}

void ReceivePath::reportOverflow(int slot) {
    SlotReceive& r = registry_.state(slot).receive;
    logs_.error("RECEIVE BUFFER OVERFLOW, " + std::to_string(r.overflowBytesUnreported) + " BYTES DISCARDED", slot);
    r.overflowBytesUnreported = 0;
}

void ReceivePath::acknowledge(int slot, std::uint64_t linkSerial, bool stored) {
    auto sendAck = [this, slot, linkSerial] { links_.sendOn(slot, linkSerial, frames::Ack); };
    // With the hook set, a stored frame's ACK is handed over as a call that sends on the link
    // serial captured now.
    if (stored && hooks_.acknowledgeWhenStored) hooks_.acknowledgeWhenStored(std::move(sendAck));
    else sendAck();
}

bool ReceivePath::handleHandshake(int slot) {
    SlotState& s = registry_.state(slot);
    std::string& buffer = s.receive.buffer;
    if (buffer.find(frames::ENQ) != std::string::npos) {
        // An ENQ answers only a poll; in any other state it is just dropped.
        if (s.transmit.state == TxState::Polled) {
            s.transmit.state = TxState::CommandSent;
            const int number = static_cast<int>(text::numericValue(registry_.field(slot, 1)));
            const std::string frame = frames::commandFrame(s.transmit.currentCommand, number);
            links_.send(slot, clockSync_.refreshAtSend(slot, frame, clock_.now()));
            // For cellular terminals the countdown becomes the answer timeout, so serve skips the
            // slot until the ACK can come.
            if (registry_.isCellular(slot)) s.transmit.countdown = settings_.answerTimeout;
        }
        dropThroughAll(buffer, frames::ENQ);
        return true;
    }
    if (buffer.find(frames::ACK) != std::string::npos) {
        if (s.transmit.state == TxState::CommandSent) {
            s.transmit.state = TxState::Idle;
            transmit_.commandDone(slot, true);
            // commandDone may have removed the slot; for the same reason the state is fetched
            // again below.
            if (!registry_.hasSlot(slot)) return true;
            if (logs_.delayOn() && hooks_.commandAcknowledged)
                hooks_.commandAcknowledged(std::to_string(text::numericValue(registry_.field(slot, 1))));
        }
        SlotState& after = registry_.state(slot);
        dropThroughAll(after.receive.buffer, frames::ACK);
        // A cellular terminal whose ACK is followed by an ETX blocks transmits for two seconds,
        // since serve waits while holdSeconds is not 0.
        if (registry_.isCellular(slot) && after.receive.buffer.find(frames::ETX) != std::string::npos)
            after.transmit.holdSeconds = 2;
        return true;
    }
    if (buffer.find(frames::Abort) != std::string::npos) {
        s.transmit.state = TxState::Idle;
        s.receive.heldUntilMs = clock_.steadyMilliseconds() + AbortHoldMs;
        if (std::find(heldSlots_.begin(), heldSlots_.end(), slot) == heldSlots_.end()) heldSlots_.push_back(slot);
        dropThroughAll(buffer, frames::Abort);
        return true;
    }
    return false;
}

void ReceivePath::handleFrames(int slot) {
    // The loop runs once per ETX present at entry, and at least once, so a buffer without ETX
    // still reaches the boot bytes. Example: two whole frames give two passes.
    const std::size_t etxCount =
        std::max<std::size_t>(1, std::count(registry_.state(slot).receive.buffer.begin(),
                                            registry_.state(slot).receive.buffer.end(), frames::ETX));
    for (std::size_t i = 0; i < etxCount; ++i) {
        if (!registry_.hasSlot(slot)) return;
        SlotState& s = registry_.state(slot);
        s.transmit.state = TxState::Idle;
        const auto span = frames::findFrame(s.receive.buffer);
        if (!span) {
            handleBootByte(slot);
            continue;
        }
        // The fragment is not removed separately; it lies before the frame's ETX and leaves with
        // dropFirstFrame.
        if (span->start > span->fragmentStart)
            logs_.error("PARTIAL FRAME DROPPED BEFORE A NEW STX, " + std::to_string(span->start - span->fragmentStart) +
                            " BYTES: " + text::encodeEscapes(s.receive.buffer.substr(span->fragmentStart,
                                                                                      span->start - span->fragmentStart)),
                        slot);
        const std::string frame = s.receive.buffer.substr(span->start, span->end - span->start);
        // Taken before delivery, so a link replaced meanwhile is noticed below, and the ACK
        // carries the serial of the link the frame came from.
        const std::uint64_t linkSerial = links_.serial(slot);
        auto dropFirstFrame = [&] {
            std::string& buffer = registry_.state(slot).receive.buffer;
            const std::size_t etx = buffer.find(frames::ETX);
            if (etx != std::string::npos) buffer.erase(0, etx + 1);
        };
        // A bad frame is still acknowledged at once, without waiting for storage, and it ends this
        // pass: later frames wait for the next arrival.
        if (!frames::checksumAccepted(frame)) {
            dropFirstFrame();
            acknowledge(slot, linkSerial, false);
            logs_.activity("PAQ BAD NAK:" + frame);
            // The terminal takes the ACK as "stored": its record ends here, and says so.
            logs_.error("PAQ BAD CHECKSUM, ACKNOWLEDGED AND DROPPED: " + text::encodeEscapes(frame), slot);
            return;
        }
        // A frame equal to the last accepted one is acknowledged but not delivered again.
        const bool repeat = frame == s.receive.lastFrame;
        if (registry_.isCellular(slot) && s.transmit.holdSeconds > 0) s.transmit.holdSeconds = 2;
        if (!repeat) {
            s.receive.lastFrame = frame;
            const std::string number = registry_.field(slot, 1);
            // Delivered as the terminal's number field, a comma, then the frame with its address
            // rewritten.
            delivery_.deliverReceived(slot, number + "," + frames::rewriteAddress(frame, number));
        }
        // After the delivery, so the ACK waits for this packet's line (a repeat waits for
        // the line of the frame it repeats).
        acknowledge(slot, linkSerial, true);
        // The reactions to the packet may have reloaded the terminals: the slot then
        // belongs to a new link, whose bytes are not these.
        if (!registry_.hasSlot(slot) || links_.serial(slot) != linkSerial) return;
        dropFirstFrame();
    }
}

void ReceivePath::handleBootByte(int slot) {
    SlotState& s = registry_.state(slot);
    std::string& buffer = s.receive.buffer;
    if (buffer.empty()) return;
    const std::string number = std::to_string(text::numericValue(registry_.field(slot, 1)));
    switch (buffer.front()) {
        case frames::BootError:
            // Logged and marked only when the state text said nothing of it before this arrival
            // and says nothing of it now; the shown error is repeated every time.
            if (!bootErrorShown_ && !text::contains(registry_.field(slot, 4), "BOOT ERROR: CHECKSUM")) {
                logs_.error("BOOT ERROR: CHECKSUM", slot);
                registry_.setStateText(slot, "BOOT ERROR: CHECKSUM");
                s.link.state = LinkState::Down;
            }
            logs_.showError("  [" + number + "]= BOOT ERROR: CHECKSUM");
            dropThroughAll(buffer, frames::BootError);
            break;
        case frames::BootDone: {
            logs_.error("BOOT OK: FULL ... GO TERM ...", slot);
            // Clock commands are queued after a boot only when no time-setting command is already
            // waiting.
            const bool timeQueued = std::any_of(s.transmit.queue.begin(), s.transmit.queue.end(), [](const QueuedCommand& e) {
                return e.text.find(frames::SetTime) != std::string::npos;
            });
            links_.send(slot, frames::BootInit);
            if (!timeQueued) clockSync_.queueClockCommandsForSlot(slot, clock_.now());
            // The buffer is fetched again after the calls above.
            dropThroughAll(registry_.state(slot).receive.buffer, frames::BootDone);
            break;
        }
        case frames::BootEmpty:
            registry_.setStateText(slot, "BOOT ERROR: EMPTY");
            logs_.error("BOOT ERROR: EMPTY", slot);
            dropThroughAll(buffer, frames::BootEmpty);
            s.link.state = LinkState::Down;
            break;
        // Any other first byte stays in the buffer, to be read with later bytes.
        default:
            break;
    }
}

}  // namespace iplib
