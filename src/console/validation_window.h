// The card validation window: the list the library validates punches against, as read
// from VeskalLibVal.txt (its first line tells when it was last read and how many records
// it holds, the second names the file), whether validation is on, bridge mode, the door
// delay and the punch log; "Synchronize now" and the double click on the list read it.
//
// API (JSON; every answer is the window's state, as GET gives it):
//   GET  /api/validation                   {"on", "file", "path", "bridgeMode", "doorDelay",
//                                           "punchLog", "lastSync", "list": [...]}
//   POST /api/validation/synchronize {}    "Synchronize now": read even when unchanged
//   POST /api/validation/load {}           the double click: read when the file changed
// The live state is the same without the list (lastSync changes with every read).
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "console/display_text.h"

namespace iplib::console {

class ValidationWindow final : public ConsoleModule {
public:
    explicit ValidationWindow(Library& library);

    std::string name() const override { return "validation"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override { return state(false); }
    std::string fragment() const override;

private:
    boost::json::object state(bool withList);

    CardValidation& validation_;
    DisplayText text_;
};

// The window's page fragment (validation_window_page.cpp).
std::string_view validationWindowFragment();

}  // namespace iplib::console
