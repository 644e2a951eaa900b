/*
 * Serves the translator window's API over the library's Translator. GET and every successful POST
 * return table(), the full window with pairs, selection, edit fields, recorded lines and help.
 * liveState is the smaller state that is pushed, with each recorded line cut to LiveLineBytes.
 * handle joins the path after the module's segment into an action name such as "recorded/select".
 * It hands POSTs to act, which checks each body with BodyFields before it calls the translator.
 */
#include "console/translator_window.h"

#include "console/body_fields.h"

#include <boost/json.hpp>

#include <algorithm>

namespace iplib::console {
namespace json = boost::json;

namespace {

// Each side of a pair is limited to the translation table's MaxTextBytes.
const TextRule PairText{.maxBytes = translation_table::MaxTextBytes};

// The selection as a JSON number, or null when nothing is selected.
json::value selection(const std::optional<std::size_t>& index) {
    return index ? json::value(*index) : json::value(nullptr);
}

}  // namespace

// Every text passes through text_.toDisplay before it is sent.
json::object TranslatorWindow::table() {
    Translator& translator = library_.translator();
    json::array pairs;
    for (const TranslationPair& pair : translator.pairs())
        pairs.emplace_back(json::object{{"search", text_.toDisplay(pair.search)},
                                        {"replacement", text_.toDisplay(pair.replacement)}});
    json::array recorded;
    for (const std::string& line : translator.recordedLines()) recorded.emplace_back(text_.toDisplay(line));
    json::array help;
    for (const std::string& line : Translator::helpLines()) help.emplace_back(text_.toDisplay(line));
    // maxPairs is the same limit that act enforces with 409.
    return {{"pairs", std::move(pairs)},
            {"selected", selection(translator.selectedPair())},
            {"edit", json::object{{"search", text_.toDisplay(translator.editFields().search)},
                                  {"replacement", text_.toDisplay(translator.editFields().replacement)}}},
            {"recording", translator.recording()},
            {"recorded", std::move(recorded)},
            {"help", std::move(help)},
            {"maxPairs", translation_table::MaxPairs},
            {"visible", library_.op().visible(Window::Translator)}};
}

// Each action reads every field of its body before it calls the translator.
std::optional<ConsoleResponse> TranslatorWindow::act(const std::string& action, const json::value& body) {
    Translator& translator = library_.translator();
    if (action == "pairs") {
        BodyFields fields(body, {"search", "replacement"});
        const auto search = fields.text("search", PairText, BodyFields::Required);
        const auto replacement = fields.text("replacement", PairText, BodyFields::Required);
        if (fields.refused()) return fields.refusal();
        // A pair with an empty search is refused with 422; an empty replacement is accepted.
        if (search->empty()) return ConsoleResponse::error(422, "\"search\" must not be empty");
        // When MaxPairs pairs are already stored, another add is refused with 409 before the
        // translator is called.
        if (translator.pairCount() >= translation_table::MaxPairs)
            return ConsoleResponse::error(409, "the table holds " + std::to_string(translation_table::MaxPairs) +
                                                   " pairs");
        // If add reports false, the answer is 422.
        if (!translator.add(*search, *replacement))
            return ConsoleResponse::error(422, "the pair was not added (see the error log)");
    } else if (action == "select" || action == "remove") {
        BodyFields fields(body, {"index"});
        // The bound passed is the current pair count, so the index is checked against the table as
        // it is now.
        const auto index = fields.index("index", translator.pairCount(), BodyFields::Required);
        if (fields.refused()) return fields.refusal();
        if (action == "select") {
            translator.selectPair(*index);
        } else {
            // The pair the operator saw selected, not one another page selected since.
            if (translator.selectedPair() != index)
                return ConsoleResponse::error(409, "pair " + std::to_string(*index) + " is not the selected pair");
            // Reached only when the selection equals index. With nothing selected, the two
            // optionals differ and the request has already been refused with 409.
            translator.removeSelected();
        }
    } else if (action == "recording") {
        BodyFields fields(body, {"on"});
        const auto on = fields.flag("on", BodyFields::Required);
        if (fields.refused()) return fields.refusal();
        // on is dereferenced only after the refusal check, as with the other required fields.
        translator.setRecording(*on);
    } else if (action == "recorded/select") {
        BodyFields fields(body, {"index"});
        // The bound is the number of recorded lines at the time of the call.
        const auto index = fields.index("index", translator.recordedLines().size(), BodyFields::Required);
        if (fields.refused()) return fields.refusal();
        translator.selectRecordedLine(*index);
    } else if (action == "recorded/clear" || action == "open" || action == "close") {
        // No fields are named for these three actions.
        BodyFields fields(body, {});
        if (fields.refused()) return fields.refusal();
        // open and close set the window's visibility, to true only for open.
        if (action == "recorded/clear") translator.clearRecorded();
        else library_.op().setVisible(Window::Translator, action == "open");
    } else {
        // An unknown action returns nullopt, which handle passes on.
        return std::nullopt;
    }
    // Every accepted action answers with the full table.
    return ConsoleResponse::json(200, json::serialize(table()));
}

std::optional<ConsoleResponse> TranslatorWindow::handle(const ApiCall& call) {
    const std::vector<std::string>& path = call.path;
    if (path.size() == 1) {
        if (call.method != "GET" && call.method != "HEAD") return ConsoleResponse::error(405, "method not allowed");
        return ConsoleResponse::json(200, json::serialize(table()));
    }
    // No action has more than two segments after the module's own segment.
    if (path.size() > 3) return std::nullopt;
    // Two trailing segments are joined with a slash, so /recorded/clear becomes "recorded/clear".
    const std::string action = path.size() == 2 ? path[1] : path[1] + "/" + path[2];
    if (call.method != "POST") {
        // A known action asked with a method other than POST gets 405; an unknown one gets
        // nullopt.
        static const std::vector<std::string> actions = {"pairs", "select", "remove", "recording",
                                                         "recorded/select", "recorded/clear", "open", "close"};
        if (std::find(actions.begin(), actions.end(), action) == actions.end()) return std::nullopt;
        return ConsoleResponse::error(405, "method not allowed");
    }
    // act can still return nullopt for an unknown POST action.
    return act(action, *call.body);
}

// Small enough to push every time it changes: the counts, the selection, the switch and
// the recorded lines cut short.
json::value TranslatorWindow::liveState() {
    Translator& translator = library_.translator();
    json::array recorded;
    // A line longer than LiveLineBytes keeps its first LiveLineBytes bytes, cut before display
    // conversion and followed by an ellipsis. Shorter lines are sent whole.
    for (const std::string& line : translator.recordedLines())
        recorded.emplace_back(line.size() > LiveLineBytes ? text_.toDisplay(line.substr(0, LiveLineBytes)) + "\u2026"
                                                          : text_.toDisplay(line));
    // Only the pair count is pushed; the pairs themselves are sent only in table().
    return json::object{{"pairCount", translator.pairCount()},
                        {"selected", selection(translator.selectedPair())},
                        {"recording", translator.recording()},
                        {"recorded", std::move(recorded)},
                        {"visible", library_.op().visible(Window::Translator)}};
}

// Returns a copy of the translator window's script.
std::string TranslatorWindow::fragment() const { return std::string(translatorWindowFragment()); }

}  // namespace iplib::console
