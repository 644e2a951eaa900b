// The "MACRO COMMANDS" window: the macros of the configuration folder with the terminals
// each is sent to when they connect, the selected macro's terminals, description and
// commands (every edit saved by the library at its next tick), "TEST" (the selected macro
// to its terminals), "Initialise all terminals", "ADD" (the page asks "Macro name:" in a
// dialog titled "Add a new Macro command"; at 30 macros the library shows "Maximum macros
// available is 30" itself), "REMOVE" (after the page's confirmation) and the help.
//
// Commands are shown one a line, as typed ("%7%" stays "%7%"); typed commands come back
// with "\n" or CR LF between lines and are kept with CR LF.
//
// API (JSON):
//   GET  /api/macros              {"names", "associations", "selected", "editor": {"terminals",
//                                  "description", "commands": [...]}, "help", "maxCreated"}
//   POST /api/macros/add          {"name"}: "ADD" with the typed name ("" when the prompt was
//                                  cancelled: the last macro is selected); 409 at 30 macros
//   POST /api/macros/select       {"index"}
//   POST /api/macros/edit         {"index", and any of "terminals", "description", "commands"}
//   POST /api/macros/test         {"index"}: "TEST"
//   POST /api/macros/remove       {"index"}: "REMOVE"
//   POST /api/macros/initialise   {}: "Initialise all terminals"
// "index" names the selected macro: an action on another one (another page selected it
// meanwhile) is refused with 409.
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "console/display_text.h"

namespace iplib::console {

class MacrosWindow final : public ConsoleModule {
public:
    // A macro name, so that "<name>.MAC" stays a file name Linux takes.
    static constexpr std::size_t MaxNameBytes = 200;
    // The terminals line and the description.
    static constexpr std::size_t MaxFieldBytes = 4096;

    explicit MacrosWindow(Library& library) : library_(library) {}

    std::string name() const override { return "macros"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override;
    std::string fragment() const override;

private:
    boost::json::object list();
    boost::json::object window();
    std::optional<ConsoleResponse> act(const std::string& action, const boost::json::value& body);
    ConsoleResponse add(const boost::json::value& body);
    ConsoleResponse edit(const boost::json::value& body);

    Library& library_;
    DisplayText text_;
};

// The window's page fragment (macros_window_page.cpp).
std::string_view macrosWindowFragment();

}  // namespace iplib::console
