/*
 * Carries out the operator's terminal actions on the slot the main cycle is viewing, working
 * through the registry, the links, the change and editor objects and the board resets. The
 * selection lives only in the main cycle: select, remove and jump move it, and view reads it.
 * refreshSelectedNumber compares the selected terminal's field text with the last text sent, so
 * the listener hears only changes. The hooks supply the whole main-cycle tick and the settings
 * save.
 */
#include "network/terminal_actions.h"

#include "core/text.h"

namespace iplib {

TerminalActions::TerminalActions(TerminalRegistry& registry, TerminalLinks& links, TerminalChanges& changes,
                                 TerminalEditor& editor, BoardResets& boardResets, MainCycle& mainCycle,
                                 TerminalListFile& terminalList, Logs& logs, const Clock& clock)
    : registry_(registry), links_(links), changes_(changes), editor_(editor), boardResets_(boardResets),
      mainCycle_(mainCycle), terminalList_(terminalList), logs_(logs), clock_(clock) {}

bool TerminalActions::select(int slot) {
    if (!registry_.hasSlot(slot)) return false;
    mainCycle_.setViewedSlot(slot);
    return true;
}

TerminalActions::SlotView TerminalActions::view() const {
    SlotView shown;
    shown.slot = selectedSlot();
    shown.number = text::fourDigits(registry_.numberOf(shown.slot));
    // For a slot the registry lacks, only slot and number are filled, and the lists stay empty.
    const SlotState* state = registry_.hasSlot(shown.slot) ? &registry_.state(shown.slot) : nullptr;
    if (!state) return shown;
    for (const QueuedCommand& command : state->transmit.queue) shown.commands.push_back(command.shown());
    shown.currentCommand = state->transmit.currentCommand;
    shown.retryCount = state->transmit.retryCount;
    shown.packets.assign(state->packets.latest.begin(), state->packets.latest.end());
    shown.lastPacket = state->packets.last;
    return shown;
}

std::string TerminalActions::numberFieldText(int number) {
    return number == NO_SLOT ? "*" : text::fourDigits(number);
}

void TerminalActions::refreshSelectedNumber() {
    const std::string field = numberFieldText(registry_.numberOf(selectedSlot()));
    if (field == shownNumberField_) return;
    shownNumberField_ = field;
    if (numberFieldsListener_) numberFieldsListener_(field);
}

void TerminalActions::edit() {
    const int slot = selectedSlot();
    if (editor_.shown() || !registry_.hasSlot(slot) || registry_.isInternet(slot)) return;
    // The link is marked Down before the editor opens on the slot.
    registry_.state(slot).link.state = LinkState::Down;
    editor_.openEdit(slot);
}

void TerminalActions::remove() {
    const int slot = selectedSlot();
    if (editor_.shown() || !changes_.remove(slot)) return;
    // The tree keeps its position; past the end it stands on the last terminal.
    if (!registry_.hasSlot(slot))
        mainCycle_.setViewedSlot(registry_.empty() ? 0 : static_cast<int>(registry_.count()) - 1);
    refreshSelectedNumber();
}

void TerminalActions::reset() {
    const int slot = selectedSlot();
    if (!registry_.hasSlot(slot)) return;
    registry_.setStateText(slot, TryToReset);
    registry_.state(slot).link.state = LinkState::Down;
    links_.close(slot);
    // The state text, Down and the closed link apply to every slot; only the last step differs, a
    // release for a call-in slot and a board reset otherwise.
    if (registry_.isInternet(slot)) {
        changes_.releaseCallIn(slot);
        return;
    }
    // The slot's field 2 serves as the board's address.
    boardResets_.sendReset(registry_.field(slot, 2));
}

void TerminalActions::reconnect() {
    const int slot = selectedSlot();
    if (!registry_.hasSlot(slot)) return;
    // Read before the close: a closed link has no far end any more.
    const std::string remote = links_.remoteAddress(slot);
    registry_.setStateText(slot, ReconnectByRequest);
    registry_.state(slot).link.state = LinkState::Closing;
    links_.close(slot);
    logs_.error(ReconnectLogText + remote, slot);
}

void TerminalActions::jump(const std::string& goField) {
    // Without the hook the main cycle resolves the search itself at the current time; with it, the
    // text is stored and the whole tick runs.
    if (!hooks_.runMainCycle) return mainCycle_.goTo(goField, clock_.now());
    mainCycle_.setGoToText(goField);
    hooks_.runMainCycle();
}

void TerminalActions::clearPackets() {
    // find gives null for a slot the registry lacks, and then nothing is cleared.
    if (SlotState* state = registry_.find(selectedSlot())) state->packets.latest.clear();
}

void TerminalActions::clearOutCommands() {
    for (std::size_t s = 0; s < registry_.count(); ++s) {
        auto& queue = registry_.state(static_cast<int>(s)).transmit.queue;
        // Queues of zero or one command are left alone; longer ones keep only index 0, the command
        // being sent.
        if (queue.size() > 1) queue.erase(queue.begin() + 1, queue.end());
    }
}

void TerminalActions::saveConfiguration() {
    // The terminal list is written even when no settings hook is set.
    terminalList_.save();
    if (hooks_.saveSettings) hooks_.saveSettings();
}

}  // namespace iplib
