// The fields of a POST body, read for a window's module: each getter gives the field's
// value, or nothing once a field is refused, and the first refusal is kept with a clear
// message. A module reads every field it takes, answers refusal() when refused() and only
// then changes anything, so a refused body never changes the library.
//
//   missing field, wrong JSON type, a field the call does not take   400
//   a text longer than the call allows                                413
//   a text Windows-1252 cannot write, a byte the field cannot hold,
//   a number out of range                                             422
#pragma once

#include "console/display_text.h"
#include "console/http_exchange.h"

#include <boost/json/value.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace iplib::console {

// What a typed text may hold, beside being Windows-1252.
struct TextRule {
    std::size_t maxBytes = 4096;   // the library's bytes, once converted
    bool lineEnds = false;         // CR and LF (a multi-line field)
    bool controlBytes = true;      // the other bytes below 32 (a folder or a file name: none)
    bool blank = true;             // an empty text, or blanks only
};

class BodyFields {
public:
    explicit BodyFields(const boost::json::value& body) : body_(body.as_object()) {}

    bool has(std::string_view name) const { return body_.contains(name); }

    // A text the operator typed, as the library's bytes ("%7%" stays as typed).
    std::optional<std::string> text(std::string_view name, const TextRule& rule);
    // A position in a list of `count` entries.
    std::optional<std::size_t> index(std::string_view name, std::size_t count);
    std::optional<bool> flag(std::string_view name);
    // Refuses any field but these.
    void onlyThese(std::initializer_list<std::string_view> names);

    bool refused() const { return refusal_.has_value(); }
    ConsoleResponse refusal() const;

private:
    const boost::json::value* field(std::string_view name);
    void refuse(int status, std::string message);

    const boost::json::object& body_;
    DisplayText text_;
    std::optional<std::pair<int, std::string>> refusal_;
};

}  // namespace iplib::console
