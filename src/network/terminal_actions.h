// What the operator does to terminals from the main window, as plain functions.
//
// The selected slot is the operator's view of the main cycle (0 at start): selecting a
// slot in the terminal tree moves it, and so does the go-to search ("GO"). The view shows
// that slot's command queue and count, the command being sent ("LAST COMMAND SEND TO THE
// TERMINAL"), its retry count, its packet list and count and its last packet, with the
// slot's terminal number in "0000" form. Whenever that number changes, the test tools'
// and macros' terminal number fields take it ("*" for 9999: no terminal, or a released
// call-in slot).
//
// On the selected terminal (each step is attempted and a failing step skipped; only the
// jump reports anything: two beeps when it finds nothing):
//  - edit: opens the terminal editor on it and marks it Down; nothing for a call-in slot
//    ("Internet"), an empty slot, or while the editor is open;
//  - remove: TerminalChanges::remove (the same removal as the delete command "D"), then
//    the selection stays where it was, or moves to the last slot when that one is gone;
//    nothing while the editor is open;
//  - reset: "TRY TO RESET", Down, the link closed; a call-in slot is released, any other
//    terminal's network board gets one board reset at its address. The connection timer
//    then connects it again;
//  - reconnect: "Reconnect by request", Closing, the link closed, and the error-log line
//    "Reconnect by request KB" + the address the link was connected to;
//  - jump: the "GO" field's text becomes the main cycle's go-to search and a tick runs at
//    once; the search is resolved at the cycle's next once-a-second step;
//  - clear packets: the slot's packet list emptied.
// On all terminals: "Clear OUT commands" keeps only the head of every command queue (the
// command being sent); save configuration writes the terminal list, then the general
// settings.
#pragma once

#include "core/logs.h"
#include "core/terminal_list_file.h"
#include "core/terminal_registry.h"
#include "exchange/terminal_editor.h"
#include "network/board_reset.h"
#include "platform/clock.h"
#include "terminal_link/main_cycle.h"
#include "terminal_link/terminal_links.h"

#include <functional>
#include <string>
#include <vector>

namespace iplib {

class TerminalActions {
public:
    static constexpr const char* TryToReset = "TRY TO RESET";
    static constexpr const char* ReconnectByRequest = "Reconnect by request";
    static constexpr const char* ReconnectLogText = "Reconnect by request KB";

    struct Hooks {
        // Writes the general settings file.
        std::function<void()> saveSettings;
        // The library's whole main-cycle tick (the go-to button runs one at once); without
        // it the main cycle alone ticks.
        std::function<void()> runMainCycle;
    };

    // What the main window shows of the selected slot.
    struct SlotView {
        int slot = 0;
        std::string number;  // "0000" form; "9999" when the slot holds no terminal
        std::vector<std::string> commands;  // as files and logs show them
        std::string currentCommand;
        int retryCount = 0;
        std::vector<std::string> packets;
        std::string lastPacket;
    };

    TerminalActions(TerminalRegistry& registry, TerminalLinks& links, TerminalChanges& changes,
                    TerminalEditor& editor, BoardResets& boardResets, MainCycle& mainCycle,
                    TerminalListFile& terminalList, Logs& logs, const Clock& clock);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // The test tools' and macros' terminal number fields ("0012", or "*"), set by the
    // windows that show them.
    void setNumberFieldsListener(std::function<void(const std::string& numberField)> listener) {
        numberFieldsListener_ = std::move(listener);
    }

    // Selection (the tree position minus 1); false, and the selection kept, for a slot
    // the registry does not have.
    bool select(int slot);
    int selectedSlot() const { return mainCycle_.viewedSlot(); }
    SlotView view() const;
    // Tells the number fields when the selected terminal's number has changed (after a
    // move of the view or a reload of the registry).
    void refreshSelectedNumber();
    // The number fields' text for a terminal number: "*" for 9999.
    static std::string numberFieldText(int number);

    // On the selected terminal.
    void edit();
    void remove();
    void reset();
    void reconnect();
    void jump(const std::string& goField);
    void clearPackets();

    // On all terminals.
    void clearOutCommands();
    void saveConfiguration();

private:
    TerminalRegistry& registry_;
    TerminalLinks& links_;
    TerminalChanges& changes_;
    TerminalEditor& editor_;
    BoardResets& boardResets_;
    MainCycle& mainCycle_;
    TerminalListFile& terminalList_;
    Logs& logs_;
    const Clock& clock_;
    Hooks hooks_;
    std::function<void(const std::string& numberField)> numberFieldsListener_;
    std::string shownNumberField_;
};

}  // namespace iplib
