#include "console/packet_replace_window.h"

#include "console/body_fields.h"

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
    const bool get = call.method == "GET" || call.method == "HEAD";
    if (call.path.size() == 1) {
        if (get) return ConsoleResponse::json(200, json::serialize(state(true)));
        return ConsoleResponse::error(405, "method not allowed");
    }
    if (call.path.size() != 2 || call.path[1] != "synchronize") return std::nullopt;
    if (call.method != "POST") return ConsoleResponse::error(405, "method not allowed");
    if (auto refused = BodyFields(call.body).refusal()) return refused;
    list_.synchronizeNow();
    return ConsoleResponse::json(200, json::serialize(state(true)));
}

std::string PacketReplaceWindow::fragment() const { return std::string(packetReplaceWindowFragment()); }

}  // namespace iplib::console
