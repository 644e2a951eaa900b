// The bells window: the weekly schedule of alarm bells, one table a day. It shows the day
// shown (and today), the bells of that day with their five fields, the selected bell, the
// next bell, edit mode and the break (LIB_PAUSE.TXT) with its countdown. The table can be
// changed only in edit mode; every change is written to the day file at once by the bells
// themselves (automation/bells.h).
//
// API (JSON; every answer is the window's state, as GET gives it):
//   GET  /api/bells                 {"visible", "today", "day", "editMode", "selected",
//                                    "next", "bells": [{"time","reserved","terminal","output","delay"}],
//                                    "pause": {"present","terminal","bell","length","countdown"}}
//   POST /api/bells/open  {}        the window is shown
//   POST /api/bells/close {}        "CLOSE": edit mode is left and the window hidden
//   POST /api/bells/edit  {"on": true/false}   the "EDIT" switch (off: as "APPLY")
//   POST /api/bells/apply {}        "APPLY"
//   POST /api/bells/day   {"day": 1..7}        the day selector (1 Sunday), edit mode only
//   POST /api/bells/select {"row": n}          the bell the fields and "REMOVE" act on
//   POST /api/bells/add   {}        "ADD", edit mode only
//   POST /api/bells/remove {}       "REMOVE" the selected bell, edit mode only
//   POST /api/bells/copy  {}        "Copy this day to every day", edit mode only
//   POST /api/bells/field {"field": "time"|"reserved"|"terminal"|"output"|"delay", "value": text}
//                                   an edit field of the selected bell, as it is left
//   POST /api/bells/test  {}        "TEST NOW": the next bell rings at once
//   POST /api/bells/pause {}        the break's "Test": first ring and countdown
// A body with a field out of range, of the wrong type or unknown is refused (422), an
// action the window's state does not allow (no edit mode, no bell selected, no next bell,
// no pause terminal) is refused (409); either changes nothing.
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "console/display_text.h"
#include "platform/clock.h"

namespace iplib::console {

class BellsWindow final : public ConsoleModule {
public:
    BellsWindow(Library& library, const Clock& clock);

    std::string name() const override { return "bells"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    // The state; the table only while the window is shown.
    boost::json::value liveState() override;
    std::string fragment() const override;

private:
    boost::json::object state(bool withTable);
    boost::json::object bell(const Bell& bell);
    ConsoleResponse act(const std::string& action, const boost::json::value* body);

    Library& library_;
    Bells& bells_;
    const Clock& clock_;
    DisplayText text_;
};

// The window's page fragment (bells_window_page.cpp).
std::string_view bellsWindowFragment();

}  // namespace iplib::console
