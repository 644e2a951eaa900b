// What the library shows its operator outside any window: message boxes, which the page
// opens as dialogs with their titles, and beeps, which it plays as a short tone and a
// flash of the page. Every open page gets the newest events live; a page shows only the
// events recorded after it was opened.
//
// API (JSON):
//   GET /api/operator   {"last": <sequence of the newest event>, "events": [{"sequence","kind","title","text"}]}
#pragma once

#include "console/console_module.h"
#include "console/display_text.h"
#include "core/operator.h"

namespace iplib::console {

class OperatorEvents final : public ConsoleModule {
public:
    // Live updates carry this many of the newest message boxes and beeps.
    static constexpr std::size_t LiveEvents = 20;

    explicit OperatorEvents(const Operator& op) : op_(op) {}

    std::string name() const override { return "operator"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override;
    std::string fragment() const override;

private:
    boost::json::object recent();

    const Operator& op_;
    DisplayText text_;
};

}  // namespace iplib::console
