#include "console/body_fields.h"

#include <boost/json.hpp>

#include <algorithm>

namespace iplib::console {

namespace {
const boost::json::object& objectOf(const boost::json::value* body) {
    static const boost::json::object empty;
    return body ? body->as_object() : empty;
}
}  // namespace

BodyFields::BodyFields(const boost::json::value* body, const std::vector<std::string_view>& known)
    : BodyFields(objectOf(body), known) {}

BodyFields::BodyFields(const boost::json::value& body, const std::vector<std::string_view>& known)
    : BodyFields(body.as_object(), known) {}

BodyFields::BodyFields(const boost::json::object& fields, const std::vector<std::string_view>& known)
    : fields_(fields) {
    for (const auto& field : fields_)
        if (std::find(known.begin(), known.end(), std::string_view(field.key())) == known.end()) {
            refuse(422, "unknown field \"" + std::string(field.key()) + "\"");
            return;
        }
}

void BodyFields::refuse(int status, std::string reason) {
    if (refused()) return;
    status_ = status;
    reason_ = std::move(reason);
}

bool BodyFields::has(std::string_view name) const { return fields_.contains(name); }

const boost::json::value* BodyFields::find(std::string_view name, Presence presence) {
    const boost::json::value* value = fields_.if_contains(name);
    if (!value && presence == Required) refuse(422, "\"" + std::string(name) + "\" is missing");
    return value;
}

std::optional<bool> BodyFields::flag(std::string_view name, Presence presence) {
    const boost::json::value* value = find(name, presence);
    if (!value) return std::nullopt;
    if (!value->is_bool()) {
        refuse(422, "\"" + std::string(name) + "\" must be true or false");
        return std::nullopt;
    }
    return value->as_bool();
}

std::optional<std::int64_t> BodyFields::number(std::string_view name, std::int64_t min, std::int64_t max,
                                               Presence presence) {
    const boost::json::value* value = find(name, presence);
    if (!value) return std::nullopt;
    // Only JSON integers: 4.5, "4" and numbers beyond 64 bits are refused like any value
    // out of range.
    if (!value->is_int64() || value->as_int64() < min || value->as_int64() > max) {
        refuse(422, "\"" + std::string(name) + "\" must be a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max));
        return std::nullopt;
    }
    return value->as_int64();
}

std::optional<std::string> BodyFields::text(std::string_view name, std::size_t maxBytes, Presence presence) {
    const boost::json::value* value = find(name, presence);
    if (!value) return std::nullopt;
    if (!value->is_string()) {
        refuse(422, "\"" + std::string(name) + "\" must be a text");
        return std::nullopt;
    }
    const boost::json::string& typed = value->as_string();
    auto bytes = display_.fromInput(std::string_view(typed.data(), typed.size()));
    if (!bytes) {
        refuse(422, "\"" + std::string(name) + "\" holds a character Windows-1252 cannot write");
        return std::nullopt;
    }
    if (bytes->size() > maxBytes) {
        refuse(422, "\"" + std::string(name) + "\" is longer than " + std::to_string(maxBytes) + " characters");
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> BodyFields::choice(std::string_view name, const std::vector<std::string_view>& names,
                                              Presence presence) {
    const boost::json::value* value = find(name, presence);
    if (!value) return std::nullopt;
    if (value->is_string()) {
        const std::string_view typed(value->as_string().data(), value->as_string().size());
        if (std::find(names.begin(), names.end(), typed) != names.end()) return std::string(typed);
    }
    std::string list;
    for (std::string_view n : names) list += (list.empty() ? "" : ", ") + std::string(n);
    refuse(422, "\"" + std::string(name) + "\" must be one of " + list);
    return std::nullopt;
}

}  // namespace iplib::console
