/*
 * Routes each command line and, when enabled, fabricates terminal answers to certain prompts.
 * dispatch runs the translator first, so every later step reads the translated line. It then shows
 * a copy of the line to the patches, logs it, and either queues it for a configured and connected
 * slot or for the broadcast queue, or offers it to the bridge and mobile-device hooks; the return
 * value is a Result. Both patches share the per-slot table patchPrompt_. A prompt stored there is
 * answered later through deliverFakePacket and the fake-packet sink, which may in turn dispatch
 * more lines.
 */
#include "exchange/dispatcher.h"

#include "core/control_bytes.h"
#include "core/text.h"

namespace iplib {
namespace {

using control_bytes::ETX;
using control_bytes::STX;
// Patch markers are a slot prefix followed by byte 187 or byte 200. A line containing the first
// kind is stored as the slot's prompt, and a line containing the second kind triggers the answer
// check.
const std::string StorePrompt1 = std::string("01") + static_cast<char>(187);
const std::string ShowPrompt1 = std::string("01") + static_cast<char>(200);
const std::string StorePrompt2 = std::string("02") + static_cast<char>(187);
const std::string ShowPrompt2 = std::string("02") + static_cast<char>(200);
// The output marker that the bells and the validation list append; the RQ05T model
// does not take it.
constexpr std::string_view OutputMarker = "><T";

bool endsWith(const std::string& text, char c) { return !text.empty() && text.back() == c; }

}  // namespace

Dispatcher::Dispatcher(TerminalRegistry& registry, Logs& logs, const Clock& clock)
    : registry_(registry), logs_(logs), clock_(clock) {}

// Only the first comma splits, so "0012,\x02A,B\x03" gives target "0012" and text "A,B". A line
// without a comma becomes the whole target with empty text.
QueuedCommand Dispatcher::queuedCommand(const std::string& line, CommandOrigin origin) {
    const std::string bare = text::removeByte(text::removeByte(line, STX), ETX);
    const auto comma = bare.find(',');
    if (comma == std::string::npos) return {bare, {}, origin};
    return {bare.substr(0, comma), bare.substr(comma + 1), origin};
}

std::string Dispatcher::bridgeForm(const std::string& line) {
    const std::string second = text::getField(line, ",", 2);
    // An empty second field reads as 0, which matches neither byte, so the line comes back
    // unchanged.
    const auto first = second.empty() ? 0u : static_cast<unsigned char>(second.front());
    if (first != 220 && first != 221) return line;
    return text::getField(line, ",", 1) + ",\xFE\xF8\x08\x02" + second + ETX + "   ";
}

int Dispatcher::dispatch(std::string& line, CommandOrigin origin) {
    if (hooks_.translate) hooks_.translate(line);

    const std::string destination = text::getField(line, ",", 1);
    const std::int64_t number = text::numericValue(destination);
    // The range check keeps negative or oversized numbers away from slotOf; such lines fall
    // through to the hooks.
    const bool numberInRange = number >= 0 && number <= MaxTerminalNumber;

    if (patch1_ || patch2_) {
        const int patchSlot = numberInRange ? registry_.slotOf(number) : NO_SLOT;
        if (promptSlot(patchSlot)) {
            // The patches read a copy: a fabricated packet may dispatch further lines.
            const std::string seen = line;
            if (patch1_) runFirstPatch(seen, patchSlot);
            if (patch2_) runSecondPatch(seen, patchSlot);
        }
    }

    if (logs_.activityOn()) logs_.activity("COM:" + line);
    if (hooks_.addToLastCommands) hooks_.addToLastCommands(line);

    QueuedCommand command = queuedCommand(line, origin);
    // "*" is compared as raw text before any slot lookup, so a broadcast never reaches a slot's
    // queue.
    if (destination == "*") {
        auto& broadcasts = registry_.broadcastQueue();
        if (broadcasts.size() >= MaxQueuedCommands) {
            logs_.error("BROADCAST QUEUE FULL, COMMAND REFUSED: " + command.shown(), NO_TERMINAL_INDEX);
            return NotConnected;
        }
        broadcasts.push_back(std::move(command));
        return Queued;
    }

    const int slot = numberInRange ? registry_.slotOf(number) : NO_SLOT;
    if (slot != NO_SLOT) {
        if (registry_.type(slot) == terminal_types::RQ05T)
            if (auto marker = command.text.find(OutputMarker); marker != std::string::npos) command.text.erase(marker);
        SlotState& state = registry_.state(slot);
        // The link is checked before the queue limit, so a disconnected slot returns NotConnected
        // without an error-log line.
        if (state.link.state != LinkState::Connected) return NotConnected;
        if (state.transmit.queue.size() >= MaxQueuedCommands) {
            // A terminal that takes nothing must not make the queue grow without end: the
            // line is refused and reported to the customer like a line for a terminal that
            // is not connected.
            logs_.error("COMMAND QUEUE FULL, COMMAND REFUSED: " + command.shown(), slot);
            return NotConnected;
        }
        state.transmit.queue.push_back(std::move(command));
        return Queued;
    }

    // The bridges and the mobile devices may both take the line; either one taking it makes the
    // result Queued.
    int result = NotFound;
    if (hooks_.toBridges) {
        std::string forBridges = bridgeForm(line);
        if (hooks_.toBridges(forBridges, number)) {
            // The line is replaced only when a bridge took it, so the mobile devices and the
            // caller see the bridge form only in that case.
            line = std::move(forBridges);
            result = Queued;
        }
    }
    if (hooks_.toMobileDevices && hooks_.toMobileDevices(line, number)) result = Queued;
    return result;
}

void Dispatcher::runFirstPatch(const std::string& line, int slot) {
    std::string& prompt = patchPrompt_[static_cast<std::size_t>(slot)];
    if (text::contains(line, StorePrompt1)) prompt = line;
    if (text::contains(line, ShowPrompt1)) {
        std::string answer;
        // After the scanner answer the prompt is empty, so the horodateur test fails and the
        // scanner answer wins when both tags are present. A prompt matching neither tag is kept.
        if (text::contains(prompt, "-SCANNER-")) {
            answer = "01,S,FF";
            prompt.clear();
        }
        if (text::contains(prompt, "-HORODATEUR-")) {
            answer = "01,D,FF";
            prompt.clear();
        }
        if (!answer.empty()) deliverFakePacket(slot, answer);
    }
}

void Dispatcher::runSecondPatch(const std::string& line, int slot) {
    // Each step reads the prompt afresh: a fabricated packet may have dispatched more.
    auto prompt = [&]() -> std::string& { return patchPrompt_[static_cast<std::size_t>(slot)]; };
    // The same store line seen twice in a row gets "2" appended, and a third sighting resets it.
    // Since the table is shared, a store by the first patch already makes this comparison true
    // when both patches are on.
    if (text::contains(line, StorePrompt1)) prompt() = line == prompt() ? line + "2" : line;
    if (text::contains(line, ShowPrompt1)) {
        std::string answer;
        if (text::contains(prompt(), "-SCANNER-") && endsWith(prompt(), '2')) {
            answer = "01,S,FF";
            prompt().clear();
        }
        if (text::contains(prompt(), "-HORODATEUR-")) {
            answer = "01,D,FF";
            prompt().clear();
        }
        if (!answer.empty()) deliverFakePacket(slot, answer);
        prompt().clear();
    }
    // A 02 prompt is taken only when no prompt is pending, so an unanswered 01 prompt blocks it.
    if (text::contains(line, StorePrompt2) && prompt().empty()) prompt() = line;
    if (text::contains(line, ShowPrompt2)) {
        std::string answer;
        if (text::contains(prompt(), "-CHRONOMETRE-")) {
            answer = "02,O,FF";
            prompt().clear();
        }
        if (!answer.empty()) deliverFakePacket(slot, answer);
        prompt().clear();
    }
}

void Dispatcher::deliverFakePacket(int slot, const std::string& answer) {
    const int number = registry_.numberOf(slot);
    // A slot mapped to no number, or no sink, drops the answer.
    if (number == NO_SLOT || !fakePacketSink_) return;
    const std::string digits = text::fourDigits(number);
    const DateTime now = clock_.now();
    // For terminal 12 the packet is "0012," STX "9M", the date, the time, "12", the answer, then
    // ETX.
    const std::string packet =
        digits + "," + STX + "9M" + now.mmddyy() + now.hhmmssCompact() + digits.substr(2) + answer + ETX;
    fakePacketSink_(slot, packet);
}

void Dispatcher::clearPatchPrompt(int slot) {
    // Only the second patch forgets prompts on connect, even though the first patch uses the same
    // table.
    if (patch2_ && promptSlot(slot)) patchPrompt_[static_cast<std::size_t>(slot)].clear();
}

std::string Dispatcher::patchPrompt(int slot) const {
    return promptSlot(slot) ? patchPrompt_[static_cast<std::size_t>(slot)] : std::string();
}

}  // namespace iplib
