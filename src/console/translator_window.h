// The command translator's window: the table of search-and-replace pairs (select, "ADD"
// the two typed texts, "REMOVE" the selected pair), the help lines, and the last command
// lines dispatched ("COMMAND FROM YOUR SOFTWARE" switches their recording, "CLEAR" empties
// them, selecting one copies it into the search field).
//
// Texts are shown as typed ("%7%" stays "%7%"); recorded lines are in their escaped form.
// The live state carries counts, the selections and the recorded lines cut to
// LiveLineBytes (a command line may be 64 KiB); the page asks for the whole table and the
// edit fields when they change.
//
// API (JSON):
//   GET  /api/translator                   {"pairs": [{"search","replacement"}], "selected",
//                                           "edit": {"search","replacement"}, "recording",
//                                           "recorded": [...], "help": [...], "maxPairs", "visible"}
//   POST /api/translator/pairs             {"search", "replacement"}: "ADD"
//   POST /api/translator/select            {"index"}: the pair shown in the edit fields
//   POST /api/translator/remove            {"index"}: "REMOVE" (the selected pair, which must be that one)
//   POST /api/translator/recording         {"on": true/false}: "COMMAND FROM YOUR SOFTWARE"
//   POST /api/translator/recorded/clear    {}: "CLEAR"
//   POST /api/translator/recorded/select   {"index"}: the recorded line into the search field
//   POST /api/translator/open, /close      {}: the window shown or hidden (the library's record)
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "console/display_text.h"

namespace iplib::console {

class TranslatorWindow final : public ConsoleModule {
public:
    static constexpr std::size_t LiveLineBytes = 200;

    explicit TranslatorWindow(Library& library) : library_(library) {}

    std::string name() const override { return "translator"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override;
    std::string fragment() const override;

private:
    boost::json::object table();
    std::optional<ConsoleResponse> act(const std::string& action, const boost::json::value& body);

    Library& library_;
    DisplayText text_;
};

// The window's page fragment (translator_window_page.cpp).
std::string_view translatorWindowFragment();

}  // namespace iplib::console
