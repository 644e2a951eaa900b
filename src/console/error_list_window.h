// "ERROR DETECTED": the error list (the error log's latest lines, at most 51) with its
// count, in the order the operator last chose: as the lines came, "SORT BY TIME" or
// "SORT BY TERMINAL NUMBER". "CLEAR", or a double click on the list, empties it.
//
// API (JSON; every answer, and the live state, is {"count", "lines"} in the list's order):
//   GET  /api/errorlist
//   POST /api/errorlist/sort    {"order": "time" or "terminal"}
//   POST /api/errorlist/clear   {}
#pragma once

#include "console/console_module.h"
#include "console/display_text.h"
#include "core/logs.h"

namespace iplib::console {

class ErrorListWindow final : public ConsoleModule {
public:
    explicit ErrorListWindow(Logs& logs) : logs_(logs) {}

    std::string name() const override { return "errorlist"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override { return state(); }
    std::string fragment() const override;

private:
    boost::json::object state() const;

    Logs& logs_;
    DisplayText text_;
};

}  // namespace iplib::console
