/*
 * Serves the terminal editor dialog's API over the library's TerminalEditor. GET answers the
 * editor's state together with its fixed labels, and a second GET answers the names from the
 * time-zone database. POSTs open the dialog, edit a slot or cancel, or set fields and then run the
 * test or the confirm. Field bodies go through typedFields, which checks every key and converts
 * each text to the system's bytes into a TypedFields array indexed like FieldNames. apply then
 * passes only the fields that were given to the editor, so a body with any refused field changes
 * nothing.
 */
#include "console/terminal_editor_window.h"

#include "core/zone_field.h"
#include "platform/zone_names.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>

namespace iplib::console {
namespace json = boost::json;

namespace {

using Field = TerminalEditor::Field;

// Maps a body key to the editor field it sets; its position in FieldNames is that field's index in
// TypedFields.
struct FieldName {
    const char* name;
    Field field;
};
constexpr std::array FieldNames{FieldName{"number", Field::Number}, FieldName{"address", Field::Address},
                                FieldName{"port", Field::Port}, FieldName{"zone", Field::Zone},
                                FieldName{"type", Field::Type}};
// The zone's position in FieldNames, checked at compile time so a reordered array cannot misplace
// the zoneForm check.
constexpr std::size_t ZoneIndex = 3;
static_assert(FieldNames[ZoneIndex].field == Field::Zone);

// This is true for an empty text as well, so an empty number passes the check.
bool isDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Joins the editor's terminal types with ", " for the refusal message.
std::string typeList() {
    std::string list;
    for (const char* type : TerminalEditor::TerminalTypes) list += (list.empty() ? "" : ", ") + std::string(type);
    return list;
}

}  // namespace

// The body's fields, converted to the system's bytes; a field left out stays as it is.
struct TerminalEditorWindow::TypedFields {
    std::array<std::optional<std::string>, FieldNames.size()> values;
};

TerminalEditorWindow::TerminalEditorWindow(Library& library) : library_(library), editor_(library.terminalEditor()) {}

// Any text that isZoneName accepts counts as a name; every other text, the empty one included,
// counts as an offset.
const char* TerminalEditorWindow::zoneFormOf(const std::string& zone) {
    return isZoneName(zone) ? "name" : "offset";
}

json::object TerminalEditorWindow::state() {
    const TerminalFields& f = editor_.fields();
    json::array offered;
    offered.reserve(editor_.offeredAddresses().size());
    for (const std::string& address : editor_.offeredAddresses()) offered.emplace_back(text_.toDisplay(address));
    // zoneForm is derived from the current zone text, not stored by the editor.
    return {{"shown", editor_.shown()},
            {"mode", editor_.mode() == TerminalEditor::Mode::Add ? "add" : "edit"},
            {"title", editor_.title()},
            {"confirm", editor_.confirmLabel()},
            {"fields",
             {{"number", text_.toDisplay(f.number)},
              {"address", text_.toDisplay(f.address)},
              {"port", text_.toDisplay(f.port)},
              {"zone", text_.toDisplay(f.zone)},
              {"type", text_.toDisplay(f.type)}}},
            {"zoneForm", zoneFormOf(f.zone)},
            {"numberFocus", editor_.numberHasFocus()},
            {"testText", text_.toDisplay(editor_.testText())},
            {"offered", std::move(offered)},
            {"mainButtonsEnabled", editor_.mainButtonsEnabled()}};
}

// The state and the dialog's fixed texts.
json::object TerminalEditorWindow::described() {
    // The state is extended with the dialog's fixed texts, which only GET on the window's root
    // answers.
    json::object answer = state();
    answer["labels"] = {{"number", TerminalEditor::NumberLabel},
                        {"address", TerminalEditor::AddressLabel},
                        {"port", TerminalEditor::PortLabel},
                        {"zone", TerminalEditor::ZoneLabel},
                        {"type", TerminalEditor::TypeLabel}};
    answer["zoneHint"] = TerminalEditor::ZoneHint;
    json::array types;
    for (const char* type : TerminalEditor::TerminalTypes) types.emplace_back(type);
    answer["types"] = std::move(types);
    answer["cancel"] = TerminalEditor::CancelButton;
    answer["status"] = TerminalEditor::StatusButton;
    return answer;
}

ConsoleResponse TerminalEditorWindow::answer(json::object extra) {
    json::object body = state();
    // An extra key overwrites a state key of the same name; fields() uses this to add "result".
    for (auto& [key, value] : extra) body[key] = std::move(value);
    return ConsoleResponse::json(200, json::serialize(body));
}

ConsoleResponse TerminalEditorWindow::zoneNames() {
    json::array names;
    for (const std::string& name : zoneDatabaseNames()) names.emplace_back(name);
    return ConsoleResponse::json(200, json::serialize(json::object{{"zones", std::move(names)}}));
}

std::optional<TerminalEditorWindow::TypedFields> TerminalEditorWindow::typedFields(const json::object& body,
                                                                                   ConsoleResponse& refusal) const {
    TypedFields typed;
    std::optional<std::string> zoneForm;
    // Keys are taken in body order, and the first refused one ends the check with its error, so
    // the keys after it are not examined.
    for (const auto& [key, value] : body) {
        if (key == "zoneForm") {
            if (!value.is_string() || (value.as_string() != "offset" && value.as_string() != "name")) {
                refusal = ConsoleResponse::error(422, "\"zoneForm\" is \"offset\" or \"name\"");
                return std::nullopt;
            }
            zoneForm = std::string(value.as_string());
            continue;
        }
        // Names are matched exactly. The lambda captures key under a new name because a structured
        // binding cannot be captured before C++20.
        const auto named = std::find_if(FieldNames.begin(), FieldNames.end(),
                                        [&fieldKey = key](const FieldName& f) { return fieldKey == f.name; });
        if (named == FieldNames.end()) {
            refusal = ConsoleResponse::error(422, "unknown field \"" + std::string(key) + "\"");
            return std::nullopt;
        }
        const std::string quoted = "\"" + std::string(key) + "\"";
        if (!value.is_string()) {
            refusal = ConsoleResponse::error(400, quoted + " must be a text");
            return std::nullopt;
        }
        const json::string& shown = value.as_string();
        // The limit counts the UTF-8 bytes as received, before conversion, so text with many
        // two-byte characters can be refused even though its converted form would fit.
        if (shown.size() > TerminalRules::MaxFieldBytes) {
            refusal = ConsoleResponse::error(
                422, quoted + " is longer than " + std::to_string(TerminalRules::MaxFieldBytes) + " bytes");
            return std::nullopt;
        }
        // A nullopt from fromInput means a character the system's code page cannot hold.
        auto bytes = text_.fromInput(std::string_view(shown.data(), shown.size()));
        if (!bytes) {
            refusal = ConsoleResponse::error(422, quoted + " holds a character Windows-1252 cannot write");
            return std::nullopt;
        }
        // Digits are checked on the converted bytes.
        if (named->field == Field::Number && !isDigits(*bytes)) {
            refusal = ConsoleResponse::error(422, "\"number\" takes digits only");
            return std::nullopt;
        }
        if (named->field == Field::Type && !TerminalRules::isTerminalType(*bytes)) {
            refusal = ConsoleResponse::error(422, "\"type\" is one of " + typeList());
            return std::nullopt;
        }
        // The distance from the start of FieldNames is the slot in values; a key given twice keeps
        // its last value.
        typed.values[static_cast<std::size_t>(named - FieldNames.begin())] = std::move(*bytes);
    }
    // zoneForm is checked only after every key has been read, because it may come before its zone
    // in the body.
    if (zoneForm) {
        const auto& zone = typed.values[ZoneIndex];
        if (!zone) {
            refusal = ConsoleResponse::error(422, "\"zoneForm\" comes with the \"zone\" it describes");
            return std::nullopt;
        }
        // An empty offset is no shift; a name has at least one letter.
        if (*zoneForm != zoneFormOf(*zone)) {
            // For example, zoneForm "name" with zone "02:00": zoneFormOf gives "offset", so the
            // name message is sent.
            refusal = ConsoleResponse::error(
                422, *zoneForm == "name" ? "\"zone\" is not a zone name such as Europe/Paris"
                                         : "\"zone\" is not an offset such as 02:00 or -05:00");
            return std::nullopt;
        }
    }
    return typed;
}

void TerminalEditorWindow::apply(const TypedFields& typed) {
    // Fields are set in FieldNames order, not in body order.
    for (std::size_t i = 0; i < FieldNames.size(); ++i)
        if (typed.values[i]) editor_.setField(FieldNames[i].field, *typed.values[i]);
}

ConsoleResponse TerminalEditorWindow::open(const json::object& body) {
    if (!body.empty()) return ConsoleResponse::error(422, "open takes an empty object");
    // Opening while the dialog is already shown keeps its current mode and fields and only answers
    // the state.
    if (!editor_.shown()) editor_.openAdd();
    return answer();
}

ConsoleResponse TerminalEditorWindow::edit(const json::object& body) {
    const json::value* slotValue = body.if_contains("slot");
    // The body must hold exactly one key, "slot".
    if (!slotValue || body.size() != 1) return ConsoleResponse::error(422, "edit takes {\"slot\": n}");
    // A slot sent as a decimal such as 2.0 is held as a double, so it fails is_int64.
    if (!slotValue->is_int64()) return ConsoleResponse::error(422, "\"slot\" is a number from 0");
    const std::int64_t slot = slotValue->as_int64();
    TerminalRegistry& registry = library_.registry();
    // The range is checked before the cast to int, so the cast cannot wrap a value into a valid
    // slot.
    if (slot < 0 || slot > NO_SLOT || !registry.hasSlot(static_cast<int>(slot)))
        return ConsoleResponse::error(404, "no such slot");
    // The checks run in this order: a missing slot answers 404 even while the dialog is shown, and
    // only then is a call-in slot refused.
    if (editor_.shown()) return ConsoleResponse::error(409, "the terminal editor is open already");
    if (registry.isInternet(static_cast<int>(slot)))
        return ConsoleResponse::error(409, "a call-in terminal is not edited");
    // Selecting the slot first makes the main window's edit act on it, the same path as POST
    // actions/edit.
    library_.terminalActions().select(static_cast<int>(slot));
    library_.terminalActions().edit();
    return answer();
}

ConsoleResponse TerminalEditorWindow::fields(const json::object& body, const std::string& action) {
    // The shown check comes before parsing, so a body sent to a closed dialog answers 409 even
    // when its fields are bad.
    if (!editor_.shown()) return ConsoleResponse::error(409, "the terminal editor is not open");
    ConsoleResponse refusal;
    const auto typed = typedFields(body, refusal);
    if (!typed) return refusal;
    apply(*typed);
    // The test runs on the fields just applied.
    if (action == "test") editor_.testConnection();
    if (action != "confirm") return answer();
    // Both Refused and NotShown answer "refused".
    switch (editor_.confirm()) {
        case TerminalEditor::ConfirmResult::Added: return answer({{"result", "added"}});
        case TerminalEditor::ConfirmResult::Saved: return answer({{"result", "saved"}});
        case TerminalEditor::ConfirmResult::Refused:
        case TerminalEditor::ConfirmResult::NotShown: break;
    }
    return answer({{"result", "refused"}});
}

ConsoleResponse TerminalEditorWindow::cancel(const json::object& body) {
    if (!body.empty()) return ConsoleResponse::error(422, "cancel takes an empty object");
    if (!editor_.shown()) return ConsoleResponse::error(409, "the terminal editor is not open");
    editor_.cancel();
    return answer();
}

std::optional<ConsoleResponse> TerminalEditorWindow::handle(const ApiCall& call) {
    const bool get = call.method == "GET" || call.method == "HEAD";
    if (call.path.size() == 1) {
        if (get) return ConsoleResponse::json(200, json::serialize(described()));
        return ConsoleResponse::error(405, "method not allowed");
    }
    // Deeper paths are left unanswered here.
    if (call.path.size() != 2) return std::nullopt;
    const std::string& action = call.path[1];
    if (action == "zones") {
        if (get) return zoneNames();
        return ConsoleResponse::error(405, "method not allowed");
    }
    const bool known = action == "open" || action == "edit" || action == "fields" || action == "confirm" ||
                       action == "cancel" || action == "test";
    if (!known) return std::nullopt;
    if (call.method != "POST") return ConsoleResponse::error(405, "method not allowed");
    const json::object& body = call.body->as_object();
    if (action == "open") return open(body);
    if (action == "edit") return edit(body);
    if (action == "cancel") return cancel(body);
    // fields, confirm and test share this path and differ only in what follows apply.
    return fields(body, action);
}

json::value TerminalEditorWindow::liveState() { return state(); }

std::string TerminalEditorWindow::fragment() const { return std::string(terminalEditorWindowFragment()); }

}  // namespace iplib::console
