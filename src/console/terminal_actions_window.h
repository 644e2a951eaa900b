// The operator's actions of the main window: the selection in the terminal tree (kept by
// the library, so that the go-to search and the page agree on it), the actions on the
// selected terminal, the actions on every terminal's queue, saving the configuration,
// and the main window's message list. Its page puts the buttons into the main window.
//
// The selected terminal's number also fills the test tools' terminal number field ("*"
// when the slot holds no terminal); the state shows that field.
//
// API (JSON; every answer is the state below):
//   GET  /api/actions                     {"selected", "number", "label", "numberField", "editorOpen",
//                                          "search" (the go-to text typed in the tree), "messageCount",
//                                          "messages" (the newest, oldest first)}
//   GET  /api/actions/messages            {"count", "messages"}: the whole message list
//   POST /api/actions/select              {"slot"}: 404 for a slot the registry does not have
//   POST /api/actions/edit | remove | reset | reconnect | clear-packets   {"slot"?}
//        on the selected terminal; with "slot", refused (409) when the selection has moved
//        to another slot since; edit and remove are refused (409) while the terminal
//        editor is open
//   POST /api/actions/jump                {"go": the "GO" field's text}
//   POST /api/actions/type                {"key"}: a key typed in the tree; a digit or "." extends the
//                                          go-to search text (at most 64 characters), any other key
//                                          empties it
//   POST /api/actions/clear-out-commands  {}: every queue keeps only the command being sent
//   POST /api/actions/save-configuration  {}: the terminal list, then the general settings
//   POST /api/actions/clear-messages      {}: the message list emptied
#pragma once

#include "app/library.h"
#include "console/body_fields.h"
#include "console/console_module.h"
#include "console/display_text.h"

namespace iplib::console {

class TerminalActionsWindow final : public ConsoleModule {
public:
    // The live state carries this many of the newest messages.
    static constexpr std::size_t LiveMessages = 100;
    // The longest "GO" field taken: a terminal number or the end of an address.
    static constexpr std::size_t MaxGoField = 64;

    explicit TerminalActionsWindow(Library& library) : library_(library) {}

    std::string name() const override { return "actions"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override { return state(); }
    std::string fragment() const override;

private:
    boost::json::object state();
    boost::json::object messages();
    ConsoleResponse act(const std::string& action, const boost::json::value& body);
    // The check of an action on the selected terminal; nullopt when it may go on.
    std::optional<ConsoleResponse> refusedOnSelected(const std::string& action, BodyFields& body);

    Library& library_;
    DisplayText text_;
};

// The window's page fragment (terminal_actions_page.cpp).
std::string_view terminalActionsFragment();

}  // namespace iplib::console
