/*
 * Routes a window's calls by path length and method, leaving the window only its state and action
 * callbacks.
 */
#include "console/window_actions.h"

#include <boost/json.hpp>

#include <algorithm>

namespace iplib::console {

std::optional<ConsoleResponse> answerWindowCall(
    const ApiCall& call, std::initializer_list<std::string_view> actions, const std::function<std::string()>& state,
    const std::function<ConsoleResponse(const std::string& action, const boost::json::value* body)>& act) {
    if (call.path.size() == 1) {
        if (call.method == "GET" || call.method == "HEAD") return ConsoleResponse::json(200, state());
        return ConsoleResponse::error(405, "method not allowed");
    }
    // Deeper paths and unlisted actions give nullopt rather than 404; the 405 check comes only
    // after the action is known.
    if (call.path.size() != 2 || std::find(actions.begin(), actions.end(), call.path[1]) == actions.end())
        return std::nullopt;
    if (call.method != "POST") return ConsoleResponse::error(405, "method not allowed");
    return act(call.path[1], call.body);
}

}  // namespace iplib::console
