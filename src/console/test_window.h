// The test window ("TEST"): the installers' one-click tests of the test tools. The target
// field ("Terminal number * = all"), every button and flag, the automatic answers given,
// the periodic test's count, the keys each terminal still has to report in the keyboard
// test, and whether "Show MAC" is shown (it is hidden while its requests go out). Opening
// and closing the window go to the test tools; the repeating tests keep running while it
// is hidden.
//
// API (JSON):
//   GET  /api/test                   the window's state (as pushed live)
//   POST /api/test/target            {"target": text}: the target field as typed
//   POST /api/test/buttons/<button>  {} or {"target": text} (the field as typed, set first);
//                                    <button>: allThreeBeeps, automatic, tenLeds, sendCommand,
//                                    resetQuestions, allTimeAndDate, cameraTest, bridgeTest,
//                                    showMac (409 while a series is under way)
//   POST /api/test/flags             any of {"answerAuto", "answerBeep", "keyboardTest",
//                                    "periodicTest", "ledRepeat", "bridgeRepeat"}: true/false
//   POST /api/test/open, /api/test/close   the window shown or hidden
// A refused body (4xx with {"error"}) changes nothing.
#pragma once

#include "app/library.h"
#include "console/body_fields.h"
#include "console/console_module.h"
#include "console/display_text.h"

#include <optional>
#include <string>

namespace iplib::console {

class TestWindow final : public ConsoleModule {
public:
    // The target field holds a terminal number or "*"; longer input is refused.
    static constexpr std::size_t MaxTargetBytes = 32;

    explicit TestWindow(Library& library);

    std::string name() const override { return "test"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override;
    std::string fragment() const override;

private:
    ConsoleResponse changeTarget(const boost::json::value& body);
    ConsoleResponse press(const std::string& button, const boost::json::value& body);
    ConsoleResponse changeFlags(const boost::json::value& body);
    // The typed target as bytes, or the refusal.
    // The "target" field of a body (a terminal number or "*"), checked.
    std::optional<std::string> target(BodyFields& body, BodyFields::Presence presence) const;
    boost::json::array keyboardState();

    Library& library_;
    TestTools& tools_;
    DisplayText text_;
};

// The window's page fragment (test_window_page.cpp).
std::string_view testWindowFragment();

}  // namespace iplib::console
