/*
 * Serves the TTL outputs window's API over the shared TtlOutputs. GET gives the state; each POST
 * action checks its body with BodyFields, changes the outputs, and answers the new state. The same
 * state() feeds the live feed through liveState().
 */
#include "console/ttl_window.h"

#include "console/body_fields.h"

#include <boost/json.hpp>

namespace iplib::console {
namespace json = boost::json;

json::object TtlWindow::state() const {
    json::array flags;
    for (int output = 0; output < TtlOutputs::Outputs; ++output) flags.emplace_back(outputs_.ttl(output));
    // chaserPosition() is zero-based; the +1 gives the output number the page shows, so position 0
    // reports "next": 1.
    return {{"ttl", std::move(flags)},
            {"auto", outputs_.chaserOn()},
            {"next", outputs_.chaserPosition() + 1},
            {"expanderStep", outputs_.expanderStepCaption()},
            {"expanderAll", outputs_.expanderAll()}};
}

ConsoleResponse TtlWindow::act(const std::string& action, const json::value& rawBody) {
    if (action == "output") {
        BodyFields body(rawBody, {"output", "on"});
        const auto output = body.number("output", 1, TtlOutputs::Outputs, BodyFields::Required);
        const auto on = body.flag("on", BodyFields::Required);
        // A missing or out-of-range number is refused before anything changes; a valid 4 becomes
        // index 3 below.
        if (body.refused()) return body.refusal();
        outputs_.setTtl(static_cast<int>(*output) - 1, *on);
    } else if (action == "auto" || action == "expander-all") {
        BodyFields body(rawBody, {"on"});
        const auto on = body.flag("on", BodyFields::Required);
        if (body.refused()) return body.refusal();
        // The chaser is started at the clock's current steady time, which its 300 ms steps count
        // from.
        if (action == "auto") outputs_.setChaser(*on, clock_.steadyMilliseconds());
        else outputs_.setExpanderAll(*on);
    } else if (action == "expander-step" || action == "expander-frame") {
        BodyFields body(rawBody, {});
        if (body.refused()) return body.refusal();
        if (action == "expander-step") outputs_.pressExpanderStep();
        else outputs_.clickExpanderFrame();
    } else {
        // An unknown action on a two-part POST path answers 404 here rather than nullopt.
        return ConsoleResponse::error(404, "no such action");
    }
    return ConsoleResponse::json(200, json::serialize(state()));
}

std::optional<ConsoleResponse> TtlWindow::handle(const ApiCall& call) {
    // HEAD counts as GET; any other method on the root gets 405, and longer paths or non-POST
    // actions return nullopt.
    const bool get = call.method == "GET" || call.method == "HEAD";
    if (call.path.size() == 1) {
        if (get) return ConsoleResponse::json(200, json::serialize(state()));
        return ConsoleResponse::error(405, "method not allowed");
    }
    if (call.path.size() == 2 && call.method == "POST") return act(call.path[1], *call.body);
    return std::nullopt;
}

std::string TtlWindow::fragment() const { return std::string(ttlWindowFragment()); }

}  // namespace iplib::console
