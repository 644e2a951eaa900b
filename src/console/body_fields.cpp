/*
 * Implements BodyFields' checked reads of a JSON request body. Each reader looks its field up
 * through find(), checks type and range, and on failure records a 422 through refuse(), which
 * keeps only the first reason. A reader returns nullopt both for an absent field and for a refused
 * one, so a caller tells them apart only through refused(). The object is held by reference, so
 * the body must outlive the BodyFields.
 */
#include "console/body_fields.h"

#include "core/text.h"

#include <boost/json.hpp>

#include <algorithm>

namespace iplib::console {
namespace {

// A null body reads as one shared static empty object, so fields_ can always be a reference; a
// non-null body must already be an object, since as_object() throws otherwise.
const boost::json::object& objectOf(const boost::json::value* body) {
    static const boost::json::object empty;
    return body ? body->as_object() : empty;
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

BodyFields::BodyFields(const boost::json::value* body, const std::vector<std::string_view>& known)
    : BodyFields(objectOf(body), known) {}

BodyFields::BodyFields(const boost::json::value& body, const std::vector<std::string_view>& known)
    : BodyFields(body.as_object(), known) {}

BodyFields::BodyFields(const boost::json::object& fields, const std::vector<std::string_view>& known)
    : fields_(fields) {
    // Stops at the first unknown key, so the reason names only that key; each key is searched
    // linearly in `known`.
    for (const auto& field : fields_)
        if (std::find(known.begin(), known.end(), std::string_view(field.key())) == known.end()) {
            refuse(422, "unknown field " + quoted(field.key()));
            return;
        }
}

// The first refusal wins: later checks still run but keep its status and reason, so with "a"
// missing and then "b" of the wrong type the answer is "\"a\" is missing".
void BodyFields::refuse(int status, std::string reason) {
    if (refused()) return;
    status_ = status;
    reason_ = std::move(reason);
}

bool BodyFields::has(std::string_view name) const { return fields_.contains(name); }

const boost::json::value* BodyFields::find(std::string_view name, Presence presence) {
    const boost::json::value* value = fields_.if_contains(name);
    // An absent optional field gives null without a refusal; the caller then sees nullopt and
    // refused() stays false.
    if (!value && presence == Required) refuse(422, quoted(name) + " is missing");
    return value;
}

std::optional<bool> BodyFields::flag(std::string_view name, Presence presence) {
    const boost::json::value* value = find(name, presence);
    if (!value) return std::nullopt;
    if (!value->is_bool()) {
        refuse(422, quoted(name) + " must be true or false");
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
        refuse(422, quoted(name) + " must be a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max));
        return std::nullopt;
    }
    return value->as_int64();
}

std::optional<std::size_t> BodyFields::index(std::string_view name, std::size_t count, Presence presence) {
    // An empty list has no valid position, and count - 1 would be -1. A present field is refused
    // here, and an absent one only when required, by find().
    if (count == 0) {
        if (find(name, presence)) refuse(422, quoted(name) + ": the list is empty");
        return std::nullopt;
    }
    // With count 3, positions 0, 1 and 2 pass, and 3 is refused as "must be a whole number from 0
    // to 2".
    const auto position = number(name, 0, static_cast<std::int64_t>(count) - 1, presence);
    if (!position) return std::nullopt;
    return static_cast<std::size_t>(*position);
}

std::optional<std::string> BodyFields::text(std::string_view name, std::size_t maxBytes, Presence presence) {
    return text(name, TextRule{.maxBytes = maxBytes}, presence);
}

std::optional<std::string> BodyFields::text(std::string_view name, const TextRule& rule, Presence presence) {
    const boost::json::value* value = find(name, presence);
    if (!value) return std::nullopt;
    if (!value->is_string()) {
        refuse(422, quoted(name) + " must be a text");
        return std::nullopt;
    }
    const boost::json::string& typed = value->as_string();
    const std::string tooLong = quoted(name) + " is longer than " + std::to_string(rule.maxBytes) + " characters";
    // A UTF-8 character is at most 4 bytes and gives at least one byte once converted:
    // a text far too long is refused before it is converted.
    if (typed.size() > 4 * rule.maxBytes) {
        refuse(422, tooLong);
        return std::nullopt;
    }
    // A character with no Windows-1252 byte makes the conversion fail and the field is refused.
    auto bytes = display_.fromInput(std::string_view(typed.data(), typed.size()));
    if (!bytes) {
        refuse(422, quoted(name) + " holds a character Windows-1252 cannot write");
        return std::nullopt;
    }
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    // CR and LF are left out here so that a multi-line field allowing line ends is not refused
    // again as holding control bytes.
    const auto isOtherControl = [&](char c) { return static_cast<unsigned char>(c) < 32 && !isLineEnd(c); };
    // The checks run in this order and only the first failing one is reported: with maxBytes 10,
    // twelve bytes holding a newline are refused as too long, not as more than one line.
    if (bytes->size() > rule.maxBytes) refuse(422, tooLong);
    else if (!rule.lineEnds && std::any_of(bytes->begin(), bytes->end(), isLineEnd))
        refuse(422, quoted(name) + " must be one line");
    else if (!rule.controlBytes && std::any_of(bytes->begin(), bytes->end(), isOtherControl))
        refuse(422, quoted(name) + " must not hold control characters");
    else if (!rule.blank && text::trim(*bytes).empty())
        refuse(422, quoted(name) + " must not be blank");
    else
        return bytes;
    return std::nullopt;
}

std::optional<std::string> BodyFields::choice(std::string_view name, const std::vector<std::string_view>& names,
                                              Presence presence) {
    const boost::json::value* value = find(name, presence);
    if (!value) return std::nullopt;
    // A non-string value falls through to the same refusal as a string not in the list.
    if (value->is_string()) {
        const std::string_view typed(value->as_string().data(), value->as_string().size());
        if (std::find(names.begin(), names.end(), typed) != names.end()) return std::string(typed);
    }
    std::string list;
    // With names {"on", "off"} the reason reads "\"x\" must be one of on, off".
    for (std::string_view n : names) list += (list.empty() ? "" : ", ") + std::string(n);
    refuse(422, quoted(name) + " must be one of " + list);
    return std::nullopt;
}

}  // namespace iplib::console
