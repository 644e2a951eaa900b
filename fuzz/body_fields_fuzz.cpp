// Feeds arbitrary POST bodies to the field reading of the console's windows: the first
// byte chooses the text rule and the list length, the rest is the body. Reading must never
// crash, and what it gives must keep the rule: no longer than allowed, no line end or
// control byte where the rule has none, never blank where a text is required, an index
// inside its list; a refusal is 422.
#include "console/body_fields.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    boost::system::error_code ec;
    const boost::json::value body =
        boost::json::parse(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), ec);
    if (ec || !body.is_object()) return 0;

    const iplib::console::TextRule rule{.maxBytes = static_cast<std::size_t>(choice % 16) * 4,
                                        .lineEnds = (choice & 16) != 0,
                                        .controlBytes = (choice & 32) != 0,
                                        .blank = (choice & 64) != 0};
    const std::size_t count = choice % 5;
    using iplib::console::BodyFields;
    BodyFields fields(body, {"text", "index", "flag"});
    const auto text = fields.text("text", rule, BodyFields::Required);
    const auto index = fields.index("index", count, BodyFields::Required);
    const auto flag = fields.flag("flag", BodyFields::Required);
    if (fields.refused()) {
        if (fields.refusal().status != 422) std::abort();
        return 0;
    }
    if (!text || !index || !flag) std::abort();
    if (text->size() > rule.maxBytes || *index >= count) std::abort();
    const auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    const auto control = [&](char c) { return static_cast<unsigned char>(c) < 32 && !lineEnd(c); };
    if (!rule.lineEnds && std::any_of(text->begin(), text->end(), lineEnd)) std::abort();
    if (!rule.controlBytes && std::any_of(text->begin(), text->end(), control)) std::abort();
    if (!rule.blank && text->find_first_not_of(' ') == std::string::npos) std::abort();
    return 0;
}
