/*
 * Serves the main window's actions API. GET answers a live state gathered from the library's
 * selection, registry, test tools, editor, main cycle and message list. POST runs a named action
 * after BodyFields has checked its body against the keys that action allows. The five actions on
 * the selected terminal pass through refusedOnSelected first, and every POST that is not refused
 * answers with the fresh state.
 */
#include "console/terminal_actions_window.h"

#include "core/text.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace iplib::console {
namespace json = boost::json;

namespace {

// The largest slot a body may name; it keeps the later casts of a slot to int within range.
constexpr std::int64_t LastSlotNumber = std::numeric_limits<int>::max();

// The actions on the selected terminal: the first two do nothing while the editor is open.
constexpr std::array OnSelected{"edit", "remove", "reset", "reconnect", "clear-packets"};
// For these actions, refusedOnSelected answers 409 instead of letting them run.
bool editorBound(const std::string& action) { return action == "edit" || action == "remove"; }

}  // namespace

json::object TerminalActionsWindow::state() {
    TerminalActions& actions = library_.terminalActions();
    TerminalRegistry& registry = library_.registry();
    const int slot = actions.selectedSlot();
    const auto& list = library_.op().messageList();
    json::array newest;
    // Only the newest LiveMessages entries are sent: with 130 messages, first is 30, so entries 30
    // to 129 go out while messageCount still reports 130.
    const std::size_t first = list.size() > LiveMessages ? list.size() - LiveMessages : 0;
    for (std::size_t i = first; i < list.size(); ++i) newest.emplace_back(text_.toDisplay(list[i]));
    // The label is empty for a slot the registry does not hold.
    return {{"selected", slot},
            {"number", text::fourDigits(registry.numberOf(slot))},
            {"label", registry.hasSlot(slot) ? text_.toDisplay(registry.line(slot)) : ""},
            {"numberField", text_.toDisplay(library_.testTools().target())},
            {"editorOpen", library_.terminalEditor().shown()},
            {"search", text_.toDisplay(library_.mainCycle().searchText())},
            {"messageCount", list.size()},
            {"messages", std::move(newest)}};
}

json::object TerminalActionsWindow::messages() {
    json::array all;
    // Unlike state(), this sends every message, each converted for display.
    for (const std::string& line : library_.op().messageList()) all.emplace_back(text_.toDisplay(line));
    return {{"count", all.size()}, {"messages", std::move(all)}};
}

std::optional<ConsoleResponse> TerminalActionsWindow::refusedOnSelected(const std::string& action,
                                                                         BodyFields& body) {
    // The slot is optional: without it, the action falls on whatever is selected now.
    const auto slot = body.number("slot", 0, LastSlotNumber);
    if (body.refused()) return body.refusal();
    const int selected = library_.terminalActions().selectedSlot();
    // The page names the slot it showed when the operator chose: a go-to search may have
    // moved the selection since, and the action must not fall on another terminal.
    if (slot && *slot != selected)
        return ConsoleResponse::error(409, "the selection has moved to slot " + std::to_string(selected) +
                                               "; nothing was done");
    if (editorBound(action) && library_.terminalEditor().shown())
        return ConsoleResponse::error(409, "the terminal editor is open; close it first");
    return std::nullopt;
}

ConsoleResponse TerminalActionsWindow::act(const std::string& action, const json::value& rawBody) {
    TerminalActions& actions = library_.terminalActions();
    // After the check passes, the action runs on the library's current selection, not on the
    // body's slot.
    if (std::find(OnSelected.begin(), OnSelected.end(), action) != OnSelected.end()) {
        BodyFields body(rawBody, {"slot"});
        if (auto refusal = refusedOnSelected(action, body)) return *refusal;
        if (action == "edit") actions.edit();
        else if (action == "remove") actions.remove();
        else if (action == "reset") actions.reset();
        else if (action == "reconnect") actions.reconnect();
        else actions.clearPackets();
    } else if (action == "select") {
        BodyFields body(rawBody, {"slot"});
        // Here the slot is required, and a false result from select, for a slot the registry
        // lacks, becomes 404.
        const auto slot = body.number("slot", 0, LastSlotNumber, BodyFields::Required);
        if (body.refused()) return body.refusal();
        if (!actions.select(static_cast<int>(*slot))) return ConsoleResponse::error(404, "no such slot");
    } else if (action == "type") {
        // A key typed in the tree: a digit or "." extends the go-to search text, any
        // other key empties it; the main cycle resolves it once it rests for a second.
        BodyFields body(rawBody, {"key"});
        const auto key = body.text("key", 16, BodyFields::Required);
        if (body.refused()) return body.refusal();
        MainCycle& cycle = library_.mainCycle();
        // Casting to unsigned char keeps isdigit defined for bytes above 127. A digit typed once
        // the text holds MaxGoField characters is dropped and the text stays as it is. Backspace
        // empties the whole text rather than removing one character.
        const bool extends = key->size() == 1 && (std::isdigit(static_cast<unsigned char>((*key)[0])) || *key == ".");
        if (extends && cycle.searchText().size() < MaxGoField) cycle.setSearchText(cycle.searchText() + *key);
        else if (!extends) cycle.setSearchText({});
    } else if (action == "jump") {
        BodyFields body(rawBody, {"go"});
        const auto go = body.text("go", MaxGoField, BodyFields::Required);
        if (body.refused()) return body.refusal();
        // The answer is the state, so the page sees where the jump moved the selection.
        actions.jump(*go);
    } else if (action == "clear-out-commands" || action == "save-configuration" || action == "clear-messages") {
        // These actions take no fields, so BodyFields is given an empty list of allowed keys.
        BodyFields body(rawBody, {});
        if (body.refused()) return body.refusal();
        if (action == "clear-out-commands") actions.clearOutCommands();
        else if (action == "save-configuration") actions.saveConfiguration();
        else library_.op().clearMessageList();
    } else {
        return ConsoleResponse::error(404, "no such action");
    }
    return ConsoleResponse::json(200, json::serialize(state()));
}

std::optional<ConsoleResponse> TerminalActionsWindow::handle(const ApiCall& call) {
    // HEAD is answered exactly like GET.
    const bool get = call.method == "GET" || call.method == "HEAD";
    const bool post = call.method == "POST";
    if (call.path.size() == 1 && get) return ConsoleResponse::json(200, json::serialize(state()));
    if (call.path.size() == 2 && call.path[1] == "messages" && get)
        return ConsoleResponse::json(200, json::serialize(messages()));
    if (call.path.size() == 2 && post) return act(call.path[1], *call.body);
    // A known path with the wrong method answers 405; any other path is left unanswered here.
    if (call.path.size() == 1 || (call.path.size() == 2 && call.path[1] == "messages"))
        return ConsoleResponse::error(405, "method not allowed");
    return std::nullopt;
}

std::string TerminalActionsWindow::fragment() const { return std::string(terminalActionsFragment()); }

}  // namespace iplib::console
