/*
 * Serves the bells window over the console API as JSON. handle sends the window's actions to act
 * and builds the GET answer from state, and liveState gives the same state for live updates. act
 * checks the whole body through BodyFields before doing anything. It then applies the action to
 * the Bells object the library holds, and refuses with 409 what the current edit mode, selection
 * or pause settings do not allow. Every successful action answers with the full state. The Fields
 * table links the JSON field names to Bell::Field for display, validation and editing alike.
 */
#include "console/bells_window.h"

#include "console/window_actions.h"

#include <boost/json.hpp>

#include <array>

namespace iplib::console {
namespace json = boost::json;

namespace {

struct FieldName {
    std::string_view name;
    Bell::Field field;
};
// Both the order of the JSON fields and the choices accepted for "field" come from this one table.
constexpr std::array Fields{FieldName{"time", Bell::Field::Time}, FieldName{"reserved", Bell::Field::Reserved},
                            FieldName{"terminal", Bell::Field::Terminal}, FieldName{"output", Bell::Field::Output},
                            FieldName{"delay", Bell::Field::Delay}};

ConsoleResponse needsEditMode() {
    return ConsoleResponse::error(409, "the bells are changed only in edit mode: switch \"EDIT\" on first");
}

}  // namespace

BellsWindow::BellsWindow(Library& library, const Clock& clock)
    : library_(library), bells_(library.bells()), clock_(clock) {}

json::object BellsWindow::bell(const Bell& b) {
    json::object shown;
    for (const FieldName& f : Fields) shown[f.name] = text_.toDisplay(b[f.field]);
    return shown;
}

// "count" is always present. The table itself is built only on request, which keeps live updates
// small while the window is hidden.
json::object BellsWindow::state(bool withTable) {
    const PauseSettings& pause = bells_.pauseSettings();
    json::object answer{
        {"visible", library_.op().visible(Window::Bells)},
        {"today", clock_.now().dayOfWeek()},
        {"day", bells_.shownDay()},
        {"editMode", bells_.editMode()},
        {"selected", bells_.selectedRow() ? json::value(*bells_.selectedRow()) : json::value(nullptr)},
        {"next", bells_.nextBell() ? json::value(bell(*bells_.nextBell())) : json::value(nullptr)},
        {"count", bells_.shownTable().size()},
        {"pause", json::object{{"present", pause.present},
                               {"terminal", text_.toDisplay(pause.terminal)},
                               {"bell", text_.toDisplay(pause.bell)},
                               {"length", text_.toDisplay(pause.pause)},
                               {"countdown", bells_.pauseCountdown() ? json::value(*bells_.pauseCountdown())
                                                                     : json::value(nullptr)}}}};
    if (withTable) {
        json::array table;
        table.reserve(bells_.shownTable().size());
        for (const Bell& b : bells_.shownTable()) table.emplace_back(bell(b));
        answer["bells"] = std::move(table);
    }
    return answer;
}

// Every field is checked first; only then does the action run.
ConsoleResponse BellsWindow::act(const std::string& action, const json::value* body) {
    // These are the body fields each action accepts. Actions that take no body get an empty list,
    // so any field sent with them stands outside what BodyFields is told to accept.
    const std::vector<std::string_view> known = action == "edit"     ? std::vector<std::string_view>{"on"}
                                                : action == "day"    ? std::vector<std::string_view>{"day"}
                                                : action == "select" ? std::vector<std::string_view>{"row"}
                                                : action == "field"  ? std::vector<std::string_view>{"field", "value"}
                                                                     : std::vector<std::string_view>{};
    BodyFields fields(body, known);
    std::optional<std::int64_t> number;
    std::optional<bool> on;
    std::optional<std::string> fieldName, value;
    if (action == "edit") on = fields.flag("on", BodyFields::Required);
    else if (action == "day") number = fields.number("day", bell_day_file::FirstDay, bell_day_file::LastDay, BodyFields::Required);
    else if (action == "select")
        number = fields.number("row", 0, static_cast<std::int64_t>(bell_day_file::MaxBells) - 1, BodyFields::Required);
    else if (action == "field") {
        std::vector<std::string_view> names;
        for (const FieldName& f : Fields) names.push_back(f.name);
        // Because the name must be one of the table's names, the loop further down edits exactly
        // one field.
        fieldName = fields.choice("field", names, BodyFields::Required);
        value = fields.text("value", bell_day_file::MaxValueBytes, BodyFields::Required);
    }
    // Refusal happens before any state is touched, so a bad body changes nothing.
    if (fields.refused()) return fields.refusal();

    // Edit mode is read before the action runs. "edit" itself, "select", "test" and "pause" work
    // outside edit mode.
    const bool editing = bells_.editMode();
    if (action == "open") library_.op().setVisible(Window::Bells, true);
    else if (action == "close") bells_.close();
    else if (action == "edit") bells_.setEditMode(*on);
    else if (action == "apply") bells_.apply();
    else if (action == "day") {
        if (!editing) return needsEditMode();
        bells_.selectDay(static_cast<int>(*number));
    } else if (action == "select") {
        if (!bells_.selectRow(static_cast<std::size_t>(*number)))
            return ConsoleResponse::error(422, "no bell at row " + std::to_string(*number) + " of the day shown");
    } else if (action == "add") {
        if (!editing) return needsEditMode();
        if (!bells_.addBell())
            return ConsoleResponse::error(409, "a day holds at most " + std::to_string(bell_day_file::MaxBells) +
                                                   " bells");
    } else if (action == "remove" || action == "field") {
        if (!editing) return needsEditMode();
        // Both "remove" and "field" need a selected bell, and the check comes after the edit-mode
        // check, so that refusal is given first.
        if (!bells_.selectedRow()) return ConsoleResponse::error(409, "select a bell first");
        if (action == "remove") bells_.removeSelected();
        else
            for (const FieldName& f : Fields)
                if (f.name == *fieldName) bells_.editSelected(f.field, *value);
    } else if (action == "copy") {
        if (!editing) return needsEditMode();
        if (!bells_.copyToEveryDay())
            return ConsoleResponse::error(500, "not every day file was written: the error log names them");
    } else if (action == "test") {
        if (!bells_.testNow()) return ConsoleResponse::error(409, "no bell is left today");
    } else if (action == "pause") {
        // A value of zero or below counts as no pause terminal.
        if (bells_.pauseTerminal() <= 0)
            return ConsoleResponse::error(409, "no pause terminal is set in LIB_PAUSE.TXT");
        bells_.startPause();
    }
    // After an action the table is always included, whatever the window's visibility.
    return ConsoleResponse::json(200, json::serialize(state(true)));
}

std::optional<ConsoleResponse> BellsWindow::handle(const ApiCall& call) {
    return answerWindowCall(
        call, {"open", "close", "edit", "apply", "day", "select", "add", "remove", "copy", "field", "test", "pause"},
        [this] { return json::serialize(state(true)); },
        [this](const std::string& action, const json::value* body) { return act(action, body); });
}

// The table is sent only while the window is shown.
json::value BellsWindow::liveState() { return state(library_.op().visible(Window::Bells)); }

std::string BellsWindow::fragment() const { return std::string(bellsWindowFragment()); }

}  // namespace iplib::console
