// A window's actions: the shape of their calls, and the checking of their JSON bodies.
//
// Calls: GET /api/<root> answers the window's state; POST /api/<root>/<action> runs one of
// its actions. Another method on either is refused (405); an unknown action is not found.
//
// Bodies are checked before anything is applied: a window takes every field it needs,
// then asks for the refusal, and acts only when there is none. So a body refused for any
// one of its fields changes nothing. Refusals (422, {"error"} naming the field): a field missing or of the wrong type, a
// number out of its range, a text Windows-1252 cannot write or longer than its limit, and
// any field the action does not take. Only the first refusal is kept.
#pragma once

#include "console/console_module.h"
#include "console/display_text.h"
#include "console/http_exchange.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iplib::console {

// Answers a call of a window with that shape: state() gives the state as JSON text,
// act(action, body) runs one of the actions named.
std::optional<ConsoleResponse> answerWindowCall(
    const ApiCall& call, std::initializer_list<std::string_view> actions, const std::function<std::string()>& state,
    const std::function<ConsoleResponse(const std::string& action, const boost::json::value* body)>& act);

class BodyFields {
public:
    // body: the parsed object of a POST; null stands for an empty body.
    explicit BodyFields(const boost::json::value* body);

    // A whole number within low..high.
    std::optional<std::int64_t> integer(std::string_view field, std::int64_t low, std::int64_t high);
    // true or false.
    std::optional<bool> flag(std::string_view field);
    // A typed text, as the system's bytes (at most maxBytes of them).
    std::optional<std::string> text(std::string_view field, const DisplayText& display, std::size_t maxBytes);
    // One of the names given.
    std::optional<std::string> choice(std::string_view field, const std::vector<std::string_view>& names);

    // The first refusal, counting the fields that no getter took; nothing when all is well.
    std::optional<ConsoleResponse> refusal() const;

private:
    const boost::json::value* take(std::string_view field);
    void refuse(std::string_view field, std::string_view why);

    const boost::json::object* fields_ = nullptr;
    std::vector<std::string> taken_;
    std::optional<std::string> refusal_;
};

}  // namespace iplib::console
