/*
 * Turns the Operator's event record into the operator module's JSON and page script. recent picks
 * the newest message and beep events, and both the GET answer and the live state are that object.
 * The script keeps the highest sequence it has acted on and only beeps or opens dialogs for events
 * above it.
 */
#include "console/operator_events.h"

#include <boost/json.hpp>

namespace iplib::console {
namespace json = boost::json;

// The newest message boxes and beeps, oldest first; a message box's text without the
// title its event line starts with.
json::object OperatorEvents::recent() {
    json::array events;
    std::vector<const Operator::Event*> picked;
    // Walks back from the newest event, skipping other kinds, until LiveEvents are picked. The
    // next loop restores oldest-first order.
    for (auto it = op_.events().rbegin(); it != op_.events().rend() && picked.size() < LiveEvents; ++it)
        if (it->kind == "message" || it->kind == "beep") picked.push_back(&*it);
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
        const Operator::Event& event = **it;
        std::string body = event.text;
        // A message whose text is "Title: body" for its own title sends just "body"; other texts
        // are kept whole.
        if (event.kind == "message" && body.starts_with(event.title + ": ")) body.erase(0, event.title.size() + 2);
        events.emplace_back(json::object{{"sequence", event.sequence},
                                         {"kind", event.kind},
                                         {"title", text_.toDisplay(event.title)},
                                         {"text", text_.toDisplay(body)}});
    }
    // "last" comes from eventsRecorded rather than from the picked events, so it is set even when
    // none are picked.
    return {{"last", op_.eventsRecorded()}, {"events", std::move(events)}};
}

std::optional<ConsoleResponse> OperatorEvents::handle(const ApiCall& call) {
    // Only /api/operator itself is answered; longer paths are left unhandled.
    if (call.path.size() != 1) return std::nullopt;
    if (call.method != "GET" && call.method != "HEAD") return ConsoleResponse::error(405, "method not allowed");
    return ConsoleResponse::json(200, json::serialize(recent()));
}

json::value OperatorEvents::liveState() { return recent(); }

std::string OperatorEvents::fragment() const {
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  let seen = null;
  c.register({name: 'operator', hidden: true, build() {}, update(state) {
    // A page opened now shows what happens from now on, not the boxes of the past.
    if (seen === null) { seen = state.last; return; }
    for (const event of state.events) {
      if (event.sequence <= seen) continue;
      if (event.kind === 'beep') c.beep();
      else c.message(event.title, event.text);
    }
    seen = Math.max(seen, state.last);
  }});
})();
)js";
}

}  // namespace iplib::console
