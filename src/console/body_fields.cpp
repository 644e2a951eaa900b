#include "console/body_fields.h"

#include "core/text.h"

#include <boost/json.hpp>

#include <algorithm>

namespace iplib::console {
namespace json = boost::json;

void BodyFields::refuse(int status, std::string message) {
    if (!refusal_) refusal_.emplace(status, std::move(message));
}

ConsoleResponse BodyFields::refusal() const {
    return refusal_ ? ConsoleResponse::error(refusal_->first, refusal_->second)
                    : ConsoleResponse::error(500, "no refusal");
}

const json::value* BodyFields::field(std::string_view name) {
    if (refused()) return nullptr;
    const json::value* value = body_.if_contains(name);
    if (!value) refuse(400, "\"" + std::string(name) + "\" is missing");
    return value;
}

std::optional<std::string> BodyFields::text(std::string_view name, const TextRule& rule) {
    const json::value* value = field(name);
    if (!value) return std::nullopt;
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (!value->is_string()) {
        refuse(400, quoted + " must be a text");
        return std::nullopt;
    }
    const json::string& typed = value->as_string();
    // A UTF-8 character is at most 4 bytes and gives at least one byte once converted.
    if (typed.size() > 4 * rule.maxBytes) {
        refuse(413, quoted + " is longer than " + std::to_string(rule.maxBytes) + " characters");
        return std::nullopt;
    }
    auto bytes = text_.fromInput(std::string_view(typed.data(), typed.size()));
    if (!bytes) {
        refuse(422, quoted + " holds a character Windows-1252 cannot write");
        return std::nullopt;
    }
    if (bytes->size() > rule.maxBytes) {
        refuse(413, quoted + " is longer than " + std::to_string(rule.maxBytes) + " characters");
        return std::nullopt;
    }
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    const auto isOtherControl = [&](char c) { return static_cast<unsigned char>(c) < 32 && !isLineEnd(c); };
    if (!rule.lineEnds && std::any_of(bytes->begin(), bytes->end(), isLineEnd)) {
        refuse(422, quoted + " must be one line");
        return std::nullopt;
    }
    if (!rule.controlBytes && std::any_of(bytes->begin(), bytes->end(), isOtherControl)) {
        refuse(422, quoted + " must not hold control characters");
        return std::nullopt;
    }
    if (!rule.blank && text::trim(*bytes).empty()) {
        refuse(422, quoted + " must not be blank");
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::size_t> BodyFields::index(std::string_view name, std::size_t count) {
    const json::value* value = field(name);
    if (!value) return std::nullopt;
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (!value->is_int64() && !value->is_uint64()) {
        refuse(400, quoted + " must be a whole number");
        return std::nullopt;
    }
    const bool negative = value->is_int64() && value->as_int64() < 0;
    const std::uint64_t position =
        negative ? 0 : value->is_uint64() ? value->as_uint64() : static_cast<std::uint64_t>(value->as_int64());
    if (negative || position >= count) {
        refuse(422, count == 0 ? quoted + ": the list is empty"
                               : quoted + " is 0 to " + std::to_string(count - 1));
        return std::nullopt;
    }
    return static_cast<std::size_t>(position);
}

std::optional<bool> BodyFields::flag(std::string_view name) {
    const json::value* value = field(name);
    if (!value) return std::nullopt;
    if (!value->is_bool()) {
        refuse(400, "\"" + std::string(name) + "\" must be true or false");
        return std::nullopt;
    }
    return value->as_bool();
}

void BodyFields::onlyThese(std::initializer_list<std::string_view> names) {
    for (const auto& [key, value] : body_) {
        if (std::find(names.begin(), names.end(), std::string_view(key)) == names.end()) {
            refuse(400, "unknown field \"" + std::string(key) + "\"");
            return;
        }
    }
}

}  // namespace iplib::console
