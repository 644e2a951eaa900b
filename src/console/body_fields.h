// The fields of a POST body as a window's call reads them: each read checks its field's
// type and range, and the first refusal is kept with its reason (422, {"error"} naming the
// field). A call reads every field it takes, then asks refused() before it changes
// anything, so a body refused for any field changes nothing.
//
//   BodyFields body(*call.body, {"output", "on"});      // any other field is refused
//   const auto output = body.number("output", 1, 4);
//   const auto on = body.flag("on", BodyFields::Required);
//   if (body.refused()) return body.refusal();
#pragma once

#include "console/display_text.h"
#include "console/http_exchange.h"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iplib::console {

// What a typed text may hold, beside being Windows-1252.
struct TextRule {
    std::size_t maxBytes = 4096;  // the library's bytes, once converted
    bool lineEnds = false;        // CR and LF (a multi-line field)
    bool controlBytes = true;     // the other bytes below 32 (a folder or a file name: none)
    bool blank = true;            // an empty text, or blanks only
};

class BodyFields {
public:
    enum Presence { Optional, Required };

    // The body is a JSON object (the request handling refuses anything else); null stands
    // for an empty body. A field not in `known` refuses the body.
    BodyFields(const boost::json::value& body, const std::vector<std::string_view>& known);
    BodyFields(const boost::json::value* body, const std::vector<std::string_view>& known);

    // Absent (when optional) or refused: nullopt.
    std::optional<bool> flag(std::string_view name, Presence presence = Optional);
    std::optional<std::int64_t> number(std::string_view name, std::int64_t min, std::int64_t max,
                                       Presence presence = Optional);
    // A position in a list of `count` entries.
    std::optional<std::size_t> index(std::string_view name, std::size_t count, Presence presence = Optional);
    // A typed text as the system's bytes (Windows-1252), one line of at most maxBytes.
    std::optional<std::string> text(std::string_view name, std::size_t maxBytes, Presence presence = Optional);
    std::optional<std::string> text(std::string_view name, const TextRule& rule, Presence presence = Optional);
    // One of the names given.
    std::optional<std::string> choice(std::string_view name, const std::vector<std::string_view>& names,
                                      Presence presence = Optional);
    bool has(std::string_view name) const;

    // Refuses the body with this reason (a rule between fields), unless already refused.
    void refuse(int status, std::string reason);
    bool refused() const { return status_ != 0; }
    // {"error": reason} with the refusal's status.
    ConsoleResponse refusal() const { return ConsoleResponse::error(status_, reason_); }

private:
    BodyFields(const boost::json::object& fields, const std::vector<std::string_view>& known);
    const boost::json::value* find(std::string_view name, Presence presence);

    const boost::json::object& fields_;
    DisplayText display_;
    int status_ = 0;
    std::string reason_;
};

}  // namespace iplib::console
