// The outputs test of the main window, as a window of its own: the flags "TTL 1" to
// "TTL 4" and "TTL AUTO" (the chaser), the expander's step button with its caption "01"
// to "24", a click on the expander frame (the caption back to "01") and the expander's
// "All" flag. Each switch sends its command line to every terminal; the state is live
// (the chaser moves the flags every 300 ms).
//
// API (JSON; every answer is the state {"ttl": [4 flags], "auto", "next" (the output the
// chaser switches on next, 1-4), "expanderStep" ("01".."24"), "expanderAll"}):
//   GET  /api/ttl
//   POST /api/ttl/output           {"output": 1..4, "on"}
//   POST /api/ttl/auto             {"on"}
//   POST /api/ttl/expander-step    {}: all expander outputs off, then the caption's one on
//   POST /api/ttl/expander-frame   {}: the caption back to "01"
//   POST /api/ttl/expander-all     {"on"}
#pragma once

#include "console/console_module.h"
#include "network/ttl_outputs.h"
#include "platform/clock.h"

namespace iplib::console {

class TtlWindow final : public ConsoleModule {
public:
    // The chaser runs on the steady time of this clock.
    TtlWindow(TtlOutputs& outputs, const Clock& clock) : outputs_(outputs), clock_(clock) {}

    std::string name() const override { return "ttl"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override { return state(); }
    std::string fragment() const override;

private:
    boost::json::object state() const;
    ConsoleResponse act(const std::string& action, const boost::json::value& body);

    TtlOutputs& outputs_;
    const Clock& clock_;
};

// The window's page fragment (ttl_window_page.cpp).
std::string_view ttlWindowFragment();

}  // namespace iplib::console
