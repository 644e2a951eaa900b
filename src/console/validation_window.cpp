#include "console/validation_window.h"

#include "console/body_fields.h"

#include <boost/json.hpp>

namespace iplib::console {
namespace json = boost::json;

ValidationWindow::ValidationWindow(Library& library) : validation_(library.cardValidation()) {}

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
    const bool get = call.method == "GET" || call.method == "HEAD";
    if (call.path.size() == 1) {
        if (get) return ConsoleResponse::json(200, json::serialize(state(true)));
        return ConsoleResponse::error(405, "method not allowed");
    }
    const std::string& action = call.path.size() == 2 ? call.path[1] : std::string();
    if (action != "synchronize" && action != "load") return std::nullopt;
    if (call.method != "POST") return ConsoleResponse::error(405, "method not allowed");
    if (auto refused = BodyFields(call.body).refusal()) return refused;
    if (action == "synchronize") validation_.synchronizeNow();
    else validation_.load();
    return ConsoleResponse::json(200, json::serialize(state(true)));
}

std::string ValidationWindow::fragment() const { return std::string(validationWindowFragment()); }

}  // namespace iplib::console
