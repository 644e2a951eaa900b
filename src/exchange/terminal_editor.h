// Adding and changing terminals: the checks and steps shared by the operator's terminal
// editor and the customer's add command ("A"), and the editor itself.
//
// TerminalChanges judges a terminal's fields and applies them:
//  - check, in this order: fields the terminal list file cannot hold (TerminalRules::
//    unfitField), a type outside the editor's list, duplicates (CHK_DOUBLE, quiet), the
//    number (VALIDER_CHAMPS); an accepted terminal gets its number with four digits;
//  - add (AddTerminal) or replace (ReplaceTerminal) the terminal line, close the slot's
//    link and mark it Down so the connection timer connects it in its turn with the
//    new address, then SAVE_CONFIG;
//  - remove (RemoveTerminal), the one removal of the operator's remove action and of the
//    customer's delete command ("D"): a call-in slot is released first, the address is
//    offered again to the editor, the line is deleted, the list saved and the registry
//    reloaded (every later slot moves down by one and every link is rebuilt).
//
// TerminalEditor is the dialog, as plain functions the console calls:
//  - openAdd ("ADD A NEW TERMINAL", "ADD") or openEdit of a slot ("EDIT A TERMINAL",
//    "SAVE"); while it is shown the main window's add, edit, remove and save buttons
//    and the terminal view's scrolling are disabled;
//  - the fields: digits only in the number, the type from the list only;
//  - confirm: every duplicate beeps three times and shows its message; an invalid
//    number empties the number field and gives it the focus; either leaves the dialog
//    open and changes nothing. An accepted terminal is added or saved, its address
//    leaves the offered addresses and the dialog closes;
//  - cancel: the reconnect step of slot 1 (TIM_RECONNECT), then the dialog closes;
//  - the connection test ("&STATUS"): "WAIT FOR THE ANSWER", then "IP CONNECTTION OK"
//    or the socket layer's error text; changing the address or port retargets it.
// Every refusal also leaves an error-log line naming the terminal refused.
#pragma once

#include "core/logs.h"
#include "core/operator.h"
#include "core/terminal_list_file.h"
#include "core/terminal_registry.h"
#include "exchange/terminal_rules.h"
#include "platform/network.h"
#include "terminal_link/terminal_links.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplib {

class TerminalChanges {
public:
    enum class Refusal { None, UnfitField, UnknownType, Duplicate, InvalidNumber };
    struct Verdict {
        Refusal refusal = Refusal::None;
        // UnfitField: the field's name. Duplicate: the messages. None: the number with
        // four digits.
        std::string unfitField;
        std::vector<std::string> duplicates;
        std::string number;
        bool accepted() const { return refusal == Refusal::None; }
    };

    // What a removal needs from the rest of the library; an empty hook does nothing.
    struct Hooks {
        // ADD_IP_LST: an address offered again to the editor.
        std::function<void(const std::string& address)> offerAddress;
        // LOAD_CONFIG and a connection attempt for every slot. Without it the terminal
        // list file is reloaded (no connection attempts).
        std::function<void()> reload;
    };

    TerminalChanges(TerminalRegistry& registry, TerminalListFile& terminalList, TerminalLinks& links,
                    const TerminalRules& rules)
        : registry_(registry), terminalList_(terminalList), links_(links), rules_(rules) {}

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // The call-in server's release of a call-in slot (number 9999, address "0.0.0.0"),
    // used by a removal and by the operator's reset; unset, nothing is released.
    void setCallInRelease(std::function<void(int slot)> release) { releaseCallIn_ = std::move(release); }

    // editedSlot is not its own duplicate (NO_SLOT when adding).
    Verdict check(const TerminalFields& fields, int editedSlot, bool internetCloud) const;
    // The fields as check accepted them (number with four digits). Returns the new slot.
    int add(const TerminalFields& accepted);
    void replace(int slot, const TerminalFields& accepted);
    // RemoveTerminal; false (nothing done) when there is no such slot.
    bool remove(int slot);
    // Gives a call-in slot back, as a removal or the operator's reset does.
    void releaseCallIn(int slot) {
        if (releaseCallIn_) releaseCallIn_(slot);
    }

    const TerminalRules& rules() const { return rules_; }

private:
    void restartLink(int slot);

    TerminalRegistry& registry_;
    TerminalListFile& terminalList_;
    TerminalLinks& links_;
    const TerminalRules& rules_;
    Hooks hooks_;
    std::function<void(int slot)> releaseCallIn_;
};

class TerminalEditor {
public:
    enum class Mode { Add, Edit };
    enum class Field { Number, Address, Port, Zone, Type };
    enum class ConfirmResult { Added, Saved, Refused, NotShown };

    static constexpr const char* AddTitle = "ADD A NEW TERMINAL";
    static constexpr const char* EditTitle = "EDIT A TERMINAL";
    static constexpr const char* NumberLabel = "TERMINAL NUMBER (0001 - 1000):";
    static constexpr const char* AddressLabel = "IP ADDRESS:";
    static constexpr const char* PortLabel = "PORT NUMBER:";
    static constexpr const char* ZoneLabel = "TIME ZONE:";
    static constexpr const char* ZoneHint = "Example: + 2 hours use 02:00 or -2 hours use -02:00";
    static constexpr const char* TypeLabel = "Terminal Type:";
    static constexpr const char* CancelButton = "&CANCEL";
    static constexpr const char* StatusButton = "&STATUS";
    // The type list, in the order it is offered.
    static constexpr const char* TerminalTypes[] = {terminal_types::Ethernet, terminal_types::Cellular,
                                                    terminal_types::Vorlindex, terminal_types::RQ05T};
    static constexpr const char* WaitForTheAnswer = "WAIT FOR THE ANSWER";
    static constexpr const char* ConnectionOk = "IP CONNECTTION OK";
    // Discovery offers at most this many addresses; more are refused with a log line.
    static constexpr std::size_t OfferedAddressLimit = 1024;

    struct Hooks {
        // The "Internet Cloud" call-in mode narrows the numbers to 1..8999.
        std::function<bool()> internetCloud;
        // TIM_RECONNECT of a slot.
        std::function<void(int slot)> reconnect;
        // The terminal view shows the registry again.
        std::function<void()> refreshView;
    };

    TerminalEditor(TerminalChanges& changes, const TerminalRegistry& registry, Operator& op, Logs& logs,
                   Network& network);
    ~TerminalEditor();
    TerminalEditor(const TerminalEditor&) = delete;
    TerminalEditor& operator=(const TerminalEditor&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Shows the dialog with the default fields: number empty, port "1024", zone "0",
    // type "Ethernet".
    void openAdd();
    // Shows the dialog on the slot's terminal; false (and nothing shown) when there is
    // no such slot.
    bool openEdit(int slot);
    bool shown() const { return shown_; }
    Mode mode() const { return mode_; }
    std::string title() const { return mode_ == Mode::Add ? AddTitle : EditTitle; }
    std::string confirmLabel() const { return mode_ == Mode::Add ? "ADD" : "SAVE"; }
    // The main window's add, edit, remove and save buttons and the view's scrolling.
    bool mainButtonsEnabled() const { return !shown_; }

    const TerminalFields& fields() const { return fields_; }
    // False, and the field unchanged, when the text is refused: the number takes digits
    // only, the type one of the list's four names.
    bool setField(Field field, const std::string& value);
    // Whether a key typed into the number field is taken (digits and backspace).
    static bool numberKeyAccepted(char key) { return (key >= '0' && key <= '9') || key == '\b'; }
    // Whether the number field has the focus (after an invalid number).
    bool numberHasFocus() const { return numberFocus_; }

    // CHK_DOUBLE on the fields: whether they duplicate another terminal (editedSlot
    // excepted; NO_SLOT when adding), a bridge or a mobile device. Unless quiet, every
    // duplicate beeps three times and shows its message.
    bool hasDuplicate(int editedSlot, bool quiet);
    ConfirmResult confirm();
    void cancel();

    // "&STATUS": opens a test connection to the address and port of the fields.
    void testConnection();
    // The test's text: "WAIT FOR THE ANSWER", "IP CONNECTTION OK" or the error; "" before.
    const std::string& testText() const { return testText_; }

    // The addresses offered in the address list, sorted. Discovery gives the whole list;
    // a deleted terminal's address is offered again (ADD_IP_LST).
    void setOfferedAddresses(std::vector<std::string> addresses);
    void offerAddress(const std::string& address);
    const std::vector<std::string>& offeredAddresses() const { return offered_; }

private:
    void show(Mode mode, int slot, TerminalFields fields);
    void close();
    void closeTest();
    void finishTest(const std::string& text);
    void refuse(const std::string& why);
    void announce(const std::vector<std::string>& messages);
    bool internetCloud() const { return hooks_.internetCloud && hooks_.internetCloud(); }

    TerminalChanges& changes_;
    const TerminalRegistry& registry_;
    Operator& operator_;
    Logs& logs_;
    Network& network_;
    Hooks hooks_;

    bool shown_ = false;
    Mode mode_ = Mode::Add;
    int editedSlot_ = NO_SLOT;
    // The edited terminal's number when the dialog opened: a reload in the meantime may
    // have given the slot to another terminal.
    std::string editedNumber_;
    TerminalFields fields_;
    bool numberFocus_ = false;
    std::vector<std::string> offered_;
    std::unique_ptr<TcpLink> testLink_;
    std::string testText_;
};

}  // namespace iplib
