/*
 * Implements the terminal checks and changes shared by the editor and the add command, and the
 * editor dialog built on them. TerminalChanges::check runs the TerminalRules checks in a fixed
 * order and reports only the first refusal; add, replace and remove change the registry, restart
 * or release links and save the terminal list. TerminalEditor keeps the dialog's fields between
 * calls: show resets them, setField filters input, and confirm revalidates them through check
 * before handing the accepted fields to TerminalChanges.
 */
#include "exchange/terminal_editor.h"

#include "core/text.h"

#include <algorithm>

namespace iplib {

TerminalChanges::Verdict TerminalChanges::check(const TerminalFields& fields, int editedSlot,
                                                bool internetCloud) const {
    // The branches form a chain, so a verdict carries one refusal. The number is validated only
    // after every other check has passed, and only an accepted verdict carries it: for example,
    // "12" becomes "0012".
    Verdict verdict;
    // Checked first: saved, such a field would come back from the next load as another
    // terminal, or as none.
    if (auto unfit = rules_.unfitField(fields)) {
        verdict.refusal = Refusal::UnfitField;
        verdict.unfitField = std::move(*unfit);
    } else if (!TerminalRules::isTerminalType(fields.type)) {
        verdict.refusal = Refusal::UnknownType;
    } else if (auto duplicates = rules_.duplicates(fields, editedSlot); !duplicates.empty()) {
        verdict.refusal = Refusal::Duplicate;
        verdict.duplicates = std::move(duplicates);
    } else if (auto number = TerminalRules::validNumber(fields.number, internetCloud)) {
        verdict.number = std::move(*number);
    } else {
        verdict.refusal = Refusal::InvalidNumber;
    }
    return verdict;
}

int TerminalChanges::add(const TerminalFields& accepted) {
    // The registry line changes first; restartLink then drops any connection still using the old
    // address, and the save writes the list with the new line.
    const int slot = registry_.addTerminal(TerminalRules::terminalLine(accepted));
    restartLink(slot);
    terminalList_.save();
    return slot;
}

void TerminalChanges::replace(int slot, const TerminalFields& accepted) {
    registry_.replaceTerminal(slot, TerminalRules::terminalLine(accepted));
    restartLink(slot);
    terminalList_.save();
}

bool TerminalChanges::remove(int slot) {
    if (!registry_.hasSlot(slot)) return false;
    if (registry_.isInternet(slot)) releaseCallIn(slot);
    // A released call-in slot holds no address worth offering.
    const std::string address = registry_.field(slot, 2);
    if (hooks_.offerAddress && address != "0.0.0.0") hooks_.offerAddress(address);
    registry_.eraseLine(slot);
    terminalList_.save();
    // Every later slot moves down after the erase, which is why the registry is reloaded rather
    // than patched.
    if (hooks_.reload) hooks_.reload();
    else terminalList_.load();
    return true;
}

void TerminalChanges::restartLink(int slot) {
    links_.close(slot);
    // Down, not Loaded: the connection timer then connects it in its turn.
    registry_.state(slot).link.state = LinkState::Down;
}

TerminalEditor::TerminalEditor(TerminalChanges& changes, const TerminalRegistry& registry, Operator& op, Logs& logs,
                               Network& network)
    : changes_(changes), registry_(registry), operator_(op), logs_(logs), network_(network) {}

TerminalEditor::~TerminalEditor() { closeTest(); }

void TerminalEditor::show(Mode mode, int slot, TerminalFields fields) {
    // Any running test is closed and its text cleared, so the dialog does not open with the
    // previous terminal's result.
    closeTest();
    testText_.clear();
    mode_ = mode;
    editedSlot_ = slot;
    fields_ = std::move(fields);
    // Only a new terminal starts with the number focused; an edit leaves the focus elsewhere until
    // an invalid number moves it.
    numberFocus_ = mode == Mode::Add;
    shown_ = true;
}

void TerminalEditor::openAdd() {
    editedNumber_.clear();
    show(Mode::Add, NO_SLOT,
         {.number = "", .address = "", .port = "1024", .zone = "0", .type = terminal_types::Ethernet});
}

bool TerminalEditor::openEdit(int slot) {
    if (!registry_.hasSlot(slot)) return false;
    // This is kept apart from the fields, which the operator may change, so confirm can tell
    // whether the slot still holds this terminal.
    editedNumber_ = registry_.field(slot, 1);
    // The registry fields are 1-based, in the order terminalLine writes them; field 4, the state
    // text, is not edited.
    show(Mode::Edit, slot,
         {.number = editedNumber_,
          .address = registry_.field(slot, 2),
          .port = registry_.field(slot, 3),
          .zone = registry_.field(slot, 5),
          .type = registry_.field(slot, 6)});
    return true;
}

void TerminalEditor::close() {
    // Closing the test link first keeps a late answer from arriving after the dialog is gone.
    closeTest();
    shown_ = false;
    numberFocus_ = false;
}

bool TerminalEditor::setField(Field field, const std::string& value) {
    switch (field) {
        case Field::Number:
            // An empty value passes this filter; the range check happens only in confirm.
            if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
            fields_.number = value;
            return true;
        case Field::Type:
            if (!TerminalRules::isTerminalType(value)) return false;
            fields_.type = value;
            return true;
        case Field::Zone: fields_.zone = value; return true;
        case Field::Address:
        case Field::Port: {
            std::string& target = field == Field::Address ? fields_.address : fields_.port;
            // An unchanged value returns early, so retyping the same text does not restart a
            // running test.
            if (target == value) return true;
            target = value;
            // A running test follows the fields it tests.
            if (testLink_) testConnection();
            return true;
        }
    }
    return false;
}

void TerminalEditor::refuse(const std::string& why) {
    logs_.error("TERMINAL NOT SAVED (" + why + "): " + text::encodeEscapes(fields_.number) + "," +
                    text::encodeEscapes(fields_.address) + "," + text::encodeEscapes(fields_.port),
                NO_TERMINAL_INDEX);
}

void TerminalEditor::announce(const std::vector<std::string>& messages) {
    for (const auto& message : messages) {
        operator_.beep(3);
        operator_.messageBox(title(), message);
    }
}

bool TerminalEditor::hasDuplicate(int editedSlot, bool quiet) {
    const auto duplicates = changes_.rules().duplicates(fields_, editedSlot);
    if (!quiet) announce(duplicates);
    return !duplicates.empty();
}

TerminalEditor::ConfirmResult TerminalEditor::confirm() {
    if (!shown_) return ConfirmResult::NotShown;
    // The number is compared as text with the one read when the dialog opened: for example, a slot
    // that now holds "0007" instead of "0012" refuses the save.
    if (mode_ == Mode::Edit && (!registry_.hasSlot(editedSlot_) || registry_.field(editedSlot_, 1) != editedNumber_)) {
        // The terminal list was reloaded or changed under the dialog: saving now would
        // overwrite whichever terminal holds the slot today.
        refuse("the edited terminal is no longer in its place");
        operator_.beep(3);
        operator_.messageBox(EditTitle, "THE TERMINAL " + editedNumber_ + " HAS CHANGED, OPEN IT AGAIN");
        close();
        return ConfirmResult::Refused;
    }

    const int excluded = mode_ == Mode::Edit ? editedSlot_ : NO_SLOT;
    const TerminalChanges::Verdict verdict = changes_.check(fields_, excluded, internetCloud());
    switch (verdict.refusal) {
        case TerminalChanges::Refusal::UnfitField:
            refuse(verdict.unfitField + " the terminal list cannot hold");
            operator_.beep(3);
            operator_.messageBox(title(), "ERROR INVALID CHARACTER IN THE " + text::toUpper(verdict.unfitField) + " !");
            return ConfirmResult::Refused;
        case TerminalChanges::Refusal::UnknownType:
            refuse("terminal type");
            operator_.beep(3);
            operator_.messageBox(title(), "ERROR INVALID TERMINAL TYPE !");
            return ConfirmResult::Refused;
        case TerminalChanges::Refusal::Duplicate:
            refuse("duplicate");
            announce(verdict.duplicates);
            return ConfirmResult::Refused;
        case TerminalChanges::Refusal::InvalidNumber:
            refuse("terminal number");
            // Unlike the other refusals, no message box is shown. The emptied, focused number
            // field is the whole answer, and the dialog stays open.
            fields_.number.clear();
            numberFocus_ = true;
            return ConfirmResult::Refused;
        case TerminalChanges::Refusal::None: break;
    }

    TerminalFields accepted = fields_;
    accepted.number = verdict.number;
    // The dialog's own field takes the four-digit number too, so the fields match what was
    // written.
    fields_.number = verdict.number;
    const bool adding = mode_ == Mode::Add;
    if (adding) {
        changes_.add(accepted);
    } else {
        changes_.replace(editedSlot_, accepted);
        if (hooks_.refreshView) hooks_.refreshView();
    }
    // Every copy of the accepted address leaves the offered list, and the sorted order is kept.
    std::erase(offered_, accepted.address);
    close();
    return adding ? ConfirmResult::Added : ConfirmResult::Saved;
}

void TerminalEditor::cancel() {
    if (hooks_.reconnect && registry_.hasSlot(1)) hooks_.reconnect(1);
    close();
}

void TerminalEditor::closeTest() {
    if (!testLink_) return;
    // The link is closed before it is released, so its handlers, which capture this editor, get no
    // further event.
    testLink_->close();
    testLink_.reset();
}

void TerminalEditor::finishTest(const std::string& text) {
    testText_ = text;
    operator_.info(text);
    // No event follows a close, and the link may be released from its own handler.
    closeTest();
}

void TerminalEditor::testConnection() {
    closeTest();
    // The wait text is shown before any check, so an invalid port or a missing link replaces it at
    // once through finishTest.
    testText_ = WaitForTheAnswer;
    operator_.info(testText_);
    const std::int64_t port = text::numericValue(text::trim(fields_.port));
    // The range check comes before the cast; otherwise a port such as 70000 would wrap to 4464 in
    // 16 bits.
    if (port < 1 || port > 65535) {
        finishTest("INVALID PORT NUMBER: " + text::encodeEscapes(fields_.port));
        return;
    }
    testLink_ = network_.makeTcpLink();
    if (!testLink_) {
        finishTest("NO TCP CONNECTION AVAILABLE");
        return;
    }
    // Each handler ends the test. The data handler is left empty, so only a connection, a close by
    // the peer or an error ends it.
    testLink_->setHandlers({.connected = [this] { finishTest(ConnectionOk); },
                            .data = {},
                            .closedByPeer = [this] { finishTest("CONNECTION CLOSED BY THE TERMINAL"); },
                            .error = [this](const SocketError& error) { finishTest(error.description); }});
    testLink_->connect(text::trim(fields_.address), static_cast<std::uint16_t>(port));
}

void TerminalEditor::setOfferedAddresses(std::vector<std::string> addresses) {
    // The first OfferedAddressLimit entries are kept in the order given, before duplicates are
    // removed, so fewer may remain.
    if (addresses.size() > OfferedAddressLimit) {
        logs_.error("OFFERED ADDRESSES REFUSED BEYOND " + std::to_string(OfferedAddressLimit) + ": " +
                        std::to_string(addresses.size() - OfferedAddressLimit) + " addresses",
                    NO_TERMINAL_INDEX);
        addresses.resize(OfferedAddressLimit);
    }
    // Sorting keeps the order that offerAddress relies on for its lower_bound search and sorted
    // insert.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    offered_ = std::move(addresses);
}

void TerminalEditor::offerAddress(const std::string& address) {
    if (address.empty()) return;
    const auto at = std::lower_bound(offered_.begin(), offered_.end(), address);
    // A repeated address is ignored without a log line; only a new address meeting a full list is
    // logged.
    if (at != offered_.end() && *at == address) return;
    if (offered_.size() >= OfferedAddressLimit) {
        logs_.error("OFFERED ADDRESS REFUSED, LIST FULL: " + text::encodeEscapes(address), NO_TERMINAL_INDEX);
        return;
    }
    offered_.insert(at, address);
}

}  // namespace iplib
