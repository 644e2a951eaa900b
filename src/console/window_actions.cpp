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
    if (call.path.size() != 2 || std::find(actions.begin(), actions.end(), call.path[1]) == actions.end())
        return std::nullopt;
    if (call.method != "POST") return ConsoleResponse::error(405, "method not allowed");
    return act(call.path[1], call.body);
}

BodyFields::BodyFields(const boost::json::value* body) {
    if (body && body->is_object()) fields_ = &body->as_object();
}

const boost::json::value* BodyFields::take(std::string_view field) {
    taken_.emplace_back(field);
    const boost::json::value* value = fields_ ? fields_->if_contains(field) : nullptr;
    if (!value) refuse(field, "is missing");
    return value;
}

void BodyFields::refuse(std::string_view field, std::string_view why) {
    if (!refusal_) refusal_ = "\"" + std::string(field) + "\" " + std::string(why);
}

std::optional<std::int64_t> BodyFields::integer(std::string_view field, std::int64_t low, std::int64_t high) {
    const boost::json::value* value = take(field);
    if (!value) return std::nullopt;
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    // JSON numbers above the signed range are parsed as unsigned: out of range all the same.
    if (!value->is_int64() && !value->is_uint64()) {
        refuse(field, "must be a whole number from " + range);
        return std::nullopt;
    }
    if (value->is_uint64() || value->as_int64() < low || value->as_int64() > high) {
        refuse(field, "must be " + range);
        return std::nullopt;
    }
    return value->as_int64();
}

std::optional<bool> BodyFields::flag(std::string_view field) {
    const boost::json::value* value = take(field);
    if (!value) return std::nullopt;
    if (!value->is_bool()) {
        refuse(field, "must be true or false");
        return std::nullopt;
    }
    return value->as_bool();
}

std::optional<std::string> BodyFields::text(std::string_view field, const DisplayText& display, std::size_t maxBytes) {
    const boost::json::value* value = take(field);
    if (!value) return std::nullopt;
    if (!value->is_string()) {
        refuse(field, "must be a text");
        return std::nullopt;
    }
    const boost::json::string& typed = value->as_string();
    auto bytes = display.fromInput(std::string_view(typed.data(), typed.size()));
    if (!bytes) {
        refuse(field, "holds a character Windows-1252 cannot write");
        return std::nullopt;
    }
    if (bytes->size() > maxBytes) {
        refuse(field, "is longer than " + std::to_string(maxBytes) + " characters");
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> BodyFields::choice(std::string_view field, const std::vector<std::string_view>& names) {
    const boost::json::value* value = take(field);
    if (!value) return std::nullopt;
    std::string list;
    for (std::string_view name : names) list += (list.empty() ? "" : ", ") + std::string(name);
    if (value->is_string()) {
        const std::string_view typed(value->as_string().data(), value->as_string().size());
        if (std::find(names.begin(), names.end(), typed) != names.end()) return std::string(typed);
    }
    refuse(field, "must be one of " + list);
    return std::nullopt;
}

std::optional<ConsoleResponse> BodyFields::refusal() const {
    if (refusal_) return ConsoleResponse::error(422, *refusal_);
    if (fields_)
        for (const auto& [key, value] : *fields_)
            if (std::find(taken_.begin(), taken_.end(), std::string_view(key)) == taken_.end())
                return ConsoleResponse::error(422, "unknown field \"" + std::string(key) + "\"");
    return std::nullopt;
}

}  // namespace iplib::console
