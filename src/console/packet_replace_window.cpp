/*
 * Exposes the packet search-and-replace list held by the library. state builds the window's JSON,
 * with the pairs for API answers and without them for the live state. handle passes both routes to
 * answerWindowCall with a single action, synchronize.
 */
#include "console/packet_replace_window.h"

#include "console/window_actions.h"

#include <boost/json.hpp>

namespace iplib::console {
namespace json = boost::json;

PacketReplaceWindow::PacketReplaceWindow(Library& library) : list_(library.packetReplaceList()) {}

json::object PacketReplaceWindow::state(bool withPairs) {
    json::object answer{{"file", text_.toDisplay(list_.path())},
                        {"path", text_.toDisplay(list_.shownPath())},
                        {"lastLoad", text_.toDisplay(list_.synchronizeHint())},
                        {"reloading", list_.reloading()},
                        {"count", list_.shownList().size()}};
    if (withPairs) {
        json::array pairs;
        pairs.reserve(list_.shownList().size());
        for (const std::string& line : list_.shownList()) pairs.emplace_back(text_.toDisplay(line));
        answer["pairs"] = std::move(pairs);
    }
    return answer;
}

std::optional<ConsoleResponse> PacketReplaceWindow::handle(const ApiCall& call) {
    return answerWindowCall(
        call, {"synchronize"}, [this] { return json::serialize(state(true)); },
        [this](const std::string&, const json::value* body) {
            // The synchronize body may hold no fields. A refused body returns before the list is
            // read again, and the answer is the state after synchronizeNow.
            if (BodyFields fields(body, {}); fields.refused()) return fields.refusal();
            list_.synchronizeNow();
            return ConsoleResponse::json(200, json::serialize(state(true)));
        });
}

std::string PacketReplaceWindow::fragment() const { return std::string(packetReplaceWindowFragment()); }

}  // namespace iplib::console
