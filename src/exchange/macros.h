// Macros: named lists of terminal commands kept in "<name>.MAC" files of the configuration
// folder (see macro_file.h for the file). A macro is sent by the customer's software
// ("0012,MACRO:INIT"), automatically to its terminals each time one's link is established,
// and by the operator. Sending a macro dispatches "number,command" for each of its
// commands, in order (logged "MACRO:name START" / "MACRO:name END" with activity logging
// on); the commands come from a cache kept while the file is unchanged.
//
// The macros of a link that comes up are dispatched from the main-cycle tick, at most
// LinesPerTick lines a tick, so that many links coming up together (start-up, the end of
// a network fault) never hold the event thread for long. Their order towards each
// terminal stays as if they had been dispatched at once: any other line for a terminal
// whose connect macros still wait first dispatches what waits (beforeDispatch, called by
// the dispatcher for every line). A waiting macro whose line is not queued (the terminal
// went down) stops there, logged; a new link of the terminal replaces what still waited.
//
// The macro list is every "*.MAC" file of the folder (any letter case), read at the first
// use and again after a removal; at most MaxListed. Beside each macro the association
// entry of its line 1 ("0012,0005," or "*,"), rebuilt at every save. Macro names match
// without regard to letter case.
//
// The editor: selecting a macro shows its terminals line, description and commands (and
// saves it once, unchanged, unless the file held more than can be read back); every edit
// schedules a save that runs at the next main-cycle tick, so a burst of keystrokes gives
// one save. Typing "*" into the terminals field makes the field "*".
#pragma once

#include "core/logs.h"
#include "core/operator.h"
#include "exchange/dispatcher.h"
#include "exchange/macro_file.h"
#include "platform/file_system.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iplib {

class Macros {
public:
    static constexpr std::size_t MaxCreated = 30;
    static constexpr std::size_t MaxListed = 1000;
    static constexpr const char* AddPromptTitle = "Add a new Macro command";
    static constexpr const char* AddPrompt = "Macro name:";

    struct EditorFields {
        std::string terminals;
        std::string description;
        std::string commands;  // lines joined with CR LF
    };

    Macros(Dispatcher& dispatcher, FileSystem& files, Logs& logs, Operator& op);

    void setConfigFolder(std::string folder) { folder_ = std::move(folder); }

    // SEND_MACRO: number as written ("0012", "12" or "*"); a missing macro sends nothing
    // and leaves an error-log line.
    void send(const std::string& number, const std::string& name);
    // CHK_MACRO: every macro whose entry holds "*" or the terminal's number, in list order;
    // dispatched from the next ticks.
    void sendConnectMacros(std::int64_t number);
    // Called with every line about to be dispatched: a terminal's waiting connect macros
    // go first.
    void beforeDispatch(const std::string& line);
    // About 0.2 ms of dispatching (5 ms with the activity log on, which appends a line per
    // command); a tick runs again at once while macros wait.
    static constexpr std::size_t LinesPerTick = 1000;

    // The list, read at the first use.
    const std::vector<std::string>& names();
    const std::vector<std::string>& associations();
    // Reads the list again.
    void reloadList();

    // Operator actions.
    // "Initialise all terminals": every macro to each field of its entry, in order.
    void initialiseAllTerminals();
    // "TEST": the same for the selected macro.
    void test();
    // "ADD" with the name the operator typed; refused at MaxCreated macros with the
    // message box "Maximum macros available is 30". Selects the last macro in every case.
    bool add(const std::string& typedName);
    // "REMOVE": deletes the selected macro's file, reads the list again, selects the first.
    bool removeSelected();
    void select(std::size_t index);
    std::optional<std::size_t> selected() const { return selected_; }
    const EditorFields& editor() const { return editor_; }
    void editTerminals(const std::string& typed);
    void editDescription(const std::string& typed);
    void editCommands(const std::string& typed);
    static std::vector<std::string> helpLines();

    // The main-cycle tick: dispatches waiting connect macros, runs the save the edits
    // scheduled.
    void tick();
    // Whether the next tick has work here.
    bool workDue() const { return saveDue_ || !waiting_.empty(); }
    bool saveDue() const { return saveDue_; }

private:
    // A connect macro on its way to one terminal.
    struct WaitingMacro {
        std::int64_t number = 0;
        std::string name;
        std::shared_ptr<const std::vector<std::string>> commands;
        std::size_t next = 0;  // the first command not dispatched yet
    };
    // Dispatches up to `budget` more lines; false when a line was not queued (the rest is
    // then dropped, logged). Returns the lines dispatched through `dispatched`.
    bool dispatchSome(WaitingMacro& macro, std::size_t budget, std::size_t& dispatched);

    void ensureListed();
    void rebuildAssociations();
    std::optional<std::string> pathOf(const std::string& name);
    void sendToEntryFields(std::size_t index);
    void scheduleSave() { saveDue_ = selected_.has_value(); }
    void save();

    Dispatcher& dispatcher_;
    FileSystem& files_;
    Logs& logs_;
    Operator& operator_;
    MacroFileReader reader_;
    std::string folder_;
    bool listed_ = false;
    std::vector<std::string> fileNames_;
    std::vector<std::string> names_;
    std::vector<std::string> associations_;
    std::optional<std::size_t> selected_;
    EditorFields editor_;
    bool saveDue_ = false;
    std::deque<WaitingMacro> waiting_;
    // The terminal whose waiting macro is being dispatched.
    std::optional<std::int64_t> dispatchingFor_;
};

}  // namespace iplib
