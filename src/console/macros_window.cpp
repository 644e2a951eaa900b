/*
 * Serves the "MACRO COMMANDS" window's JSON over the library's Macros. handle() answers GET with
 * window() and passes each listed POST action to act(). act() checks the body with BodyFields,
 * makes the Macros call and answers with the whole window again. list() is the smaller live state
 * (names, associations, selection), and window() adds the editor fields with commands split into
 * lines, the help and the macro limit. Edit, test and remove must name the selected macro, or they
 * are refused with 409.
 */
#include "console/macros_window.h"

#include "console/body_fields.h"
#include "core/text.h"
#include "exchange/macro_file.h"

#include <boost/json.hpp>

#include <algorithm>

namespace iplib::console {
namespace json = boost::json;

namespace {

// The lines of a commands text, whatever ends them (CR LF, LF or a lone CR).
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    while (true) {
        // Empty text gives no lines at all. For "a\r\nb\rc\n" the ends sit at 1 (a CR LF pair, so
        // start 3), 4 (a lone CR, so start 5) and 6 (start 7), and the text after the last end
        // adds "", giving ["a","b","c",""].
        const std::size_t end = text.find_first_of("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

std::string joinedCrLf(const std::vector<std::string>& lines) {
    std::string out;
    // No CR LF follows the last line, so ["a","b","c",""] becomes "a\r\nb\r\nc\r\n"; with linesOf
    // this rewrites any line ends as CR LF.
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + lines[i];
    return out;
}

}  // namespace

// What the live state carries: the list and the selection.
json::object MacrosWindow::list() {
    Macros& macros = library_.macros();
    json::array names;
    for (const std::string& name : macros.names()) names.emplace_back(text_.toDisplay(name));
    json::array associations;
    for (const std::string& entry : macros.associations()) associations.emplace_back(text_.toDisplay(entry));
    const auto selected = macros.selected();
    return {{"names", std::move(names)},
            {"associations", std::move(associations)},
            {"selected", selected ? json::value(*selected) : json::value(nullptr)}};
}

json::object MacrosWindow::window() {
    const Macros::EditorFields& editor = library_.macros().editor();
    json::array commands;
    for (const std::string& line : linesOf(editor.commands)) commands.emplace_back(text_.toDisplay(line));
    json::array help;
    for (const std::string& line : Macros::helpLines()) help.emplace_back(text_.toDisplay(line));
    json::object answer = list();
    answer["editor"] = json::object{{"terminals", text_.toDisplay(editor.terminals)},
                                    {"description", text_.toDisplay(editor.description)},
                                    {"commands", std::move(commands)}};
    answer["help"] = std::move(help);
    answer["maxCreated"] = Macros::MaxCreated;
    return answer;
}

ConsoleResponse MacrosWindow::add(const json::value& body) {
    BodyFields fields(body, {"name"});
    // Blank is allowed here, because a cancelled prompt sends "".
    const auto typed = fields.text("name", {.maxBytes = MaxNameBytes, .controlBytes = false}, BodyFields::Required);
    if (fields.refused()) return fields.refusal();
    // The trimmed name is used only for the file-name check; macros.add() receives the typed text
    // as it came.
    const std::string name = text::trim(*typed);
    // An empty name skips the check and goes to the library as it is.
    if (!name.empty() && !macro_file::usableName(name + macro_file::Extension))
        return ConsoleResponse::error(422, "a macro name cannot hold \"/\"");
    Macros& macros = library_.macros();
    // Fullness is measured before add(), so add() still runs at the limit and the library shows
    // its own message, and the answer is then 409.
    const bool full = macros.names().size() >= Macros::MaxCreated;
    const bool added = macros.add(*typed);  // at 30 macros: the library's message box
    if (full) return ConsoleResponse::error(409, "Maximum macros available is 30");
    json::object answer = window();
    answer["added"] = added;
    return ConsoleResponse::json(200, json::serialize(answer));
}

ConsoleResponse MacrosWindow::edit(const json::value& body) {
    Macros& macros = library_.macros();
    BodyFields fields(body, {"index", "terminals", "description", "commands"});
    // The index is required and bounded by the current number of macro names.
    const auto index = fields.index("index", macros.names().size(), BodyFields::Required);
    const TextRule oneLine{.maxBytes = MaxFieldBytes};
    std::optional<std::string> terminals, description, commands;
    // Only the fields present are read; absent ones stay empty and are left unchanged.
    if (fields.has("terminals")) terminals = fields.text("terminals", oneLine, BodyFields::Required);
    if (fields.has("description")) description = fields.text("description", oneLine, BodyFields::Required);
    if (fields.has("commands"))
        commands = fields.text("commands", {.maxBytes = macro_file::MaxFileBytes, .lineEnds = true}, BodyFields::Required);
    if (fields.refused()) return fields.refusal();
    // The selection is compared only after every field passed its checks.
    if (macros.selected() != index)
        return ConsoleResponse::error(409, "macro " + std::to_string(*index) + " is not the selected macro");
    std::vector<std::string> lines;
    // The line count and each line's length are checked before any edit call. A refused commands
    // text therefore also leaves the terminals and the description unchanged.
    if (commands) {
        lines = linesOf(*commands);
        if (lines.size() > macro_file::MaxCommandLines)
            return ConsoleResponse::error(422, "a macro holds at most " + std::to_string(macro_file::MaxCommandLines) +
                                                   " commands");
        const auto tooLong = [](const std::string& l) { return l.size() > macro_file::MaxLineBytes; };
        if (std::any_of(lines.begin(), lines.end(), tooLong))
            return ConsoleResponse::error(413, "a command is longer than " + std::to_string(macro_file::MaxLineBytes) +
                                                   " characters");
    }
    if (terminals) macros.editTerminals(*terminals);
    if (description) macros.editDescription(*description);
    // The commands are stored with their line ends rewritten as CR LF.
    if (commands) macros.editCommands(joinedCrLf(lines));
    return ConsoleResponse::json(200, json::serialize(window()));
}

std::optional<ConsoleResponse> MacrosWindow::act(const std::string& action, const json::value& body) {
    Macros& macros = library_.macros();
    if (action == "add") return add(body);
    if (action == "edit") return edit(body);
    // Select, test and remove share one index check; test and remove then act only on the selected
    // macro.
    if (action == "select" || action == "test" || action == "remove") {
        BodyFields fields(body, {"index"});
        const auto index = fields.index("index", macros.names().size(), BodyFields::Required);
        if (fields.refused()) return fields.refusal();
        if (action == "select") {
            macros.select(*index);
        } else if (macros.selected() != index) {
            return ConsoleResponse::error(409, "macro " + std::to_string(*index) + " is not the selected macro");
        } else if (action == "test") {
            macros.test();
        } else {
            macros.removeSelected();
        }
    } else if (action == "initialise") {
        // "initialise" takes an empty body, and any field is refused.
        BodyFields fields(body, {});
        if (fields.refused()) return fields.refusal();
        macros.initialiseAllTerminals();
    } else {
        return std::nullopt;
    }
    return ConsoleResponse::json(200, json::serialize(window()));
}

std::optional<ConsoleResponse> MacrosWindow::handle(const ApiCall& call) {
    const std::vector<std::string>& path = call.path;
    if (path.size() == 1) {
        if (call.method != "GET" && call.method != "HEAD") return ConsoleResponse::error(405, "method not allowed");
        return ConsoleResponse::json(200, json::serialize(window()));
    }
    if (path.size() != 2) return std::nullopt;
    // An unlisted second segment returns nullopt before the method check, so it is never answered
    // 405 here.
    static const std::vector<std::string> actions = {"add", "select", "edit", "test", "remove", "initialise"};
    if (std::find(actions.begin(), actions.end(), path[1]) == actions.end()) return std::nullopt;
    if (call.method != "POST") return ConsoleResponse::error(405, "method not allowed");
    return act(path[1], *call.body);
}

// The live state is only list(), so pushed updates carry neither the editor fields nor the help.
json::value MacrosWindow::liveState() { return list(); }

std::string MacrosWindow::fragment() const { return std::string(macrosWindowFragment()); }

}  // namespace iplib::console
