// The terminal editor's window: the dialog that adds a terminal ("ADD A NEW TERMINAL",
// button "ADD") or changes the selected one ("EDIT A TERMINAL", button "SAVE"). It shows
// the library's editor as it stands and hands the operator's input to it; the rules
// (duplicates, the number, the fields the terminal list can hold, the zone) are the
// editor's. Its refusals reach the operator as the library's own message boxes and beeps.
//
// The zone field takes two forms, chosen with the value: an offset ("0", "02:00", "-05:00")
// or a name of the time-zone database ("Europe/Paris"), offered from the database.
//
// API (JSON; every POST answers the editor's state as GET does, or {"error"} when refused):
//   GET  /api/editor          the state (below) and the dialog's labels, hint and type list
//   GET  /api/editor/zones    {"zones": [...]}: the zone names the database knows, sorted
//   POST /api/editor/open     {}: the dialog in add mode, unless it is shown already
//   POST /api/editor/edit     {"slot": n}: selects the slot and edits its terminal (the main
//                             window's edit); refused for a call-in slot or while shown
//   POST /api/editor/fields   any of {"number", "address", "port", "zone", "zoneForm", "type"}
//   POST /api/editor/confirm  the same optional fields, then ADD or SAVE; adds "result":
//                             "added", "saved" or "refused" (the editor said why)
//   POST /api/editor/cancel   {}: the dialog's cancel
//   POST /api/editor/test     the same optional fields, then the connection test ("&STATUS")
// Fields: "number" digits only; "type" one of the list; "zoneForm" "offset" or "name",
// which the "zone" given with it must match. Fields are only taken while the dialog is
// shown (409 otherwise). Everything is checked before anything is applied.
//
// Live state: {"shown", "mode" ("add"/"edit"), "title", "confirm", "fields": {"number",
// "address", "port", "zone", "type"}, "zoneForm", "numberFocus", "testText", "offered",
// "mainButtonsEnabled"}.
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "console/display_text.h"

#include <boost/json/object.hpp>

namespace iplib::console {

class TerminalEditorWindow final : public ConsoleModule {
public:
    explicit TerminalEditorWindow(Library& library);

    std::string name() const override { return "editor"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override;
    std::string fragment() const override;

    // "offset" or "name": the form a zone field's text has.
    static const char* zoneFormOf(const std::string& zone);

private:
    struct TypedFields;

    boost::json::object state();
    boost::json::object described();
    ConsoleResponse zoneNames();
    ConsoleResponse open(const boost::json::object& body);
    ConsoleResponse edit(const boost::json::object& body);
    ConsoleResponse fields(const boost::json::object& body, const std::string& action);
    ConsoleResponse cancel(const boost::json::object& body);
    // The fields of a body, each checked; nullopt with the refusal when one is refused.
    std::optional<TypedFields> typedFields(const boost::json::object& body, ConsoleResponse& refusal) const;
    void apply(const TypedFields& typed);
    ConsoleResponse answer(boost::json::object extra = {});

    Library& library_;
    TerminalEditor& editor_;
    DisplayText text_;
};

// The window's page fragment (terminal_editor_window_page.cpp).
std::string_view terminalEditorWindowFragment();

}  // namespace iplib::console
