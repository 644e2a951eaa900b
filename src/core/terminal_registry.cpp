/*
 * Holds the terminal lines, one runtime state per line and the lookups between terminal numbers
 * and slots. lines_ and states_ grow together in addTerminal and shrink together in eraseLine.
 * clearForReload empties both and hands the states to the caller. slotOf_ is indexed by number 0
 * to 9999 and never changes size. numberOf_ and failures_ start at that size and grow when slots
 * pass it.
 */
#include "core/terminal_registry.h"

#include "core/text.h"

#include <utility>

namespace iplib {

// Each table gets MaxTerminalNumber + 1 = 10000 entries, all empty.
TerminalRegistry::TerminalRegistry(const Clock& clock)
    : clock_(clock), slotOf_(MaxTerminalNumber + 1, NO_SLOT), numberOf_(MaxTerminalNumber + 1, NO_SLOT),
      failures_(MaxTerminalNumber + 1, 0) {}

std::string TerminalRegistry::field(int slot, int n) const {
    if (!hasSlot(slot)) return {};
    return text::getField(lines_[static_cast<std::size_t>(slot)], ",", n);
}

bool TerminalRegistry::isCellular(int slot) const { return type(slot) == terminal_types::Cellular; }
bool TerminalRegistry::isInternet(int slot) const { return type(slot) == terminal_types::Internet; }

// A number outside 0 to 9999 has no slot.
int TerminalRegistry::slotOf(std::int64_t number) const {
    if (number < 0 || number > MaxTerminalNumber) return NO_SLOT;
    return slotOf_[static_cast<std::size_t>(number)];
}

int TerminalRegistry::numberOf(int slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= numberOf_.size()) return NO_SLOT;
    return numberOf_[static_cast<std::size_t>(slot)];
}

// A negative slot is folded onto slot 0. The table grows on demand, and growing it invalidates
// references returned earlier.
int& TerminalRegistry::reconnectFailureCount(int slot) {
    static_assert(NO_SLOT < MaxTerminalNumber + 1);
    if (slot < 0) slot = 0;
    if (static_cast<std::size_t>(slot) >= failures_.size()) failures_.resize(static_cast<std::size_t>(slot) + 1, 0);
    return failures_[static_cast<std::size_t>(slot)];
}

int TerminalRegistry::addTerminal(const std::string& raw) {
    std::string normalised;
    // Only six fields are kept: missing ones become empty, extra ones are dropped, and only fields
    // 5 and 6 are trimmed. For example "12,host,4001,=X, +1 ,Ethernet,more" becomes
    // "12,host,4001,=X,+1,Ethernet".
    for (int f = 1; f <= 6; ++f) {
        std::string v = text::getField(raw, ",", f);
        if (f >= 5) v = text::trim(v);
        if (f > 1) normalised += ',';
        normalised += v;
    }
    const int slot = static_cast<int>(lines_.size());
    lines_.push_back(std::move(normalised));
    states_.push_back(std::make_unique<SlotState>());
    if (numberOf_.size() <= static_cast<std::size_t>(slot)) numberOf_.resize(static_cast<std::size_t>(slot) + 1, NO_SLOT);
    if (failures_.size() <= static_cast<std::size_t>(slot)) failures_.resize(static_cast<std::size_t>(slot) + 1, 0);
    const std::int64_t n = text::numericValue(text::getField(lines_.back(), ",", 1));
    // A number outside 0 to 9999 leaves the slot with NO_SLOT. A repeated number points slotOf_ at
    // the newest slot, while the earlier slot keeps its numberOf_ entry.
    if (n >= 0 && n <= MaxTerminalNumber) {
        slotOf_[static_cast<std::size_t>(n)] = slot;
        numberOf_[static_cast<std::size_t>(slot)] = static_cast<int>(n);
    }
    return slot;
}

void TerminalRegistry::setLookups(int slot, std::int64_t oldNumber, std::int64_t newNumber) {
    // The old entry is cleared only while it still points at this slot, so another slot holding
    // that number stays reachable.
    if (oldNumber >= 0 && oldNumber <= MaxTerminalNumber && slotOf_[static_cast<std::size_t>(oldNumber)] == slot)
        slotOf_[static_cast<std::size_t>(oldNumber)] = NO_SLOT;
    if (newNumber >= 0 && newNumber <= MaxTerminalNumber) {
        slotOf_[static_cast<std::size_t>(newNumber)] = slot;
        numberOf_[static_cast<std::size_t>(slot)] = static_cast<int>(newNumber);
    } else {
        // A new number outside the range leaves the slot with no number, and slotOf_ is left
        // unchanged.
        numberOf_[static_cast<std::size_t>(slot)] = NO_SLOT;
    }
}

void TerminalRegistry::replaceTerminal(int slot, const std::string& newLine) {
    if (!hasSlot(slot)) return;
    const std::int64_t oldNumber = text::numericValue(field(slot, 1));
    // The old number's entry is cleared outright here, so setLookups is given -1 to skip its own
    // check.
    if (oldNumber >= 0 && oldNumber <= MaxTerminalNumber) slotOf_[static_cast<std::size_t>(oldNumber)] = NO_SLOT;
    lines_[static_cast<std::size_t>(slot)] = newLine;
    setLookups(slot, -1, text::numericValue(text::getField(newLine, ",", 1)));
}

void TerminalRegistry::setStateText(int slot, const std::string& status) {
    if (!hasSlot(slot)) return;
    const std::string& old = lines_[static_cast<std::size_t>(slot)];
    const std::size_t eq = old.find('=');
    const DateTime now = clock_.now();
    // Everything up to and including the first "=" is kept. For example
    // "12,host,4001,=OK,+1,Ethernet" with status "LINKED" becomes "12,host,4001,=LINKED mm-dd-yyyy
    // hh:mm:ss,+1,Ethernet", with date and time from one clock reading.
    std::string updated = eq == std::string::npos ? std::string() : old.substr(0, eq + 1);
    updated += status + " " + now.mmddyyyy() + " " + now.hhmmss() + "," + text::trim(text::getField(old, ",", 5)) +
               "," + text::trim(text::getField(old, ",", 6));
    lines_[static_cast<std::size_t>(slot)] = std::move(updated);
}

std::vector<std::unique_ptr<SlotState>> TerminalRegistry::clearForReload() {
    std::fill(slotOf_.begin(), slotOf_.end(), NO_SLOT);
    std::fill(numberOf_.begin(), numberOf_.end(), NO_SLOT);
    lines_.clear();
    // states_ is left empty; broadcasts_ and failures_ keep their contents.
    return std::exchange(states_, {});
}

// The lookups are left as they are while later slots move down by one, so callers reload before
// using the lookups again.
void TerminalRegistry::eraseLine(int slot) {
    if (!hasSlot(slot)) return;
    lines_.erase(lines_.begin() + slot);
    states_.erase(states_.begin() + slot);
}

}  // namespace iplib
