/*
 * Answers the card validation window's API through answerWindowCall. GET and both actions give
 * state(true), which includes the list, while the live feed gets state(false) without it.
 */
#include "console/validation_window.h"

#include "console/window_actions.h"

#include <boost/json.hpp>

namespace iplib::console {
namespace json = boost::json;

ValidationWindow::ValidationWindow(Library& library) : validation_(library.cardValidation()) {}

// Every text passes through text_.toDisplay before it enters the JSON. The list, one entry per
// line of shownList(), is added only when withList is set.
json::object ValidationWindow::state(bool withList) {
    json::object answer{{"on", validation_.on()},
                        {"file", text_.toDisplay(validation_.path())},
                        {"path", text_.toDisplay(validation_.shownPath())},
                        {"bridgeMode", validation_.bridgeMode()},
                        {"doorDelay", validation_.doorDelay()},
                        {"punchLog", validation_.punchLogOn()},
                        {"lastSync", text_.toDisplay(validation_.lastSync())}};
    if (withList) {
        json::array list;
        for (const std::string& entry : validation_.shownList()) list.emplace_back(text_.toDisplay(entry));
        answer["list"] = std::move(list);
    }
    return answer;
}

std::optional<ConsoleResponse> ValidationWindow::handle(const ApiCall& call) {
    return answerWindowCall(
        call, {"synchronize", "load"}, [this] { return json::serialize(state(true)); },
        [this](const std::string& action, const json::value* body) {
            // Neither action accepts body fields; a refused body stops the call before anything is
            // read.
            if (BodyFields fields(body, {}); fields.refused()) return fields.refusal();
            if (action == "synchronize") validation_.synchronizeNow();
            else validation_.load();
            return ConsoleResponse::json(200, json::serialize(state(true)));
        });
}

std::string ValidationWindow::fragment() const { return std::string(validationWindowFragment()); }

}  // namespace iplib::console
