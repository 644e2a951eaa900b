// The shape of a window's calls: GET /api/<root> answers the window's state; POST
// /api/<root>/<action> runs one of its actions. Another method on either is refused (405);
// an unknown action is not found. Bodies are checked with BodyFields (body_fields.h).
#pragma once

#include "console/console_module.h"
#include "console/body_fields.h"
#include "console/http_exchange.h"

#include <boost/json/value.hpp>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace iplib::console {

// Answers a call of a window with that shape: state() gives the state as JSON text,
// act(action, body) runs one of the actions named.
std::optional<ConsoleResponse> answerWindowCall(
    const ApiCall& call, std::initializer_list<std::string_view> actions, const std::function<std::string()>& state,
    const std::function<ConsoleResponse(const std::string& action, const boost::json::value* body)>& act);

}  // namespace iplib::console
