// The general settings and the log switches, as a window of its own:
//  - the answer timeout (the slider, 4 to 20 tenths of a second, shown in seconds) and
//    the connection timing ("Delay between 2 QBX:" 0 to 65535 ms, 0 taken as 1; "Delay
//    before reconnect:" 1 to 32766 ticks; the total; "Reset to default"): they apply at
//    once and are not saved (the answer timeout is saved with the configuration);
//  - the rest of SETUP.CFG as it stands (call-in port, "Internet Cloud", fingerprint
//    synchronisation and template folder), changed in their own windows;
//  - the switch "LOG ACTIVITY, ERROR AND DELAY", with the error and delay logs that follow
//    it, and "LOG FILES INFORMATION" (where today's files are).
//
// API (JSON):
//   GET  /api/general             the state: {"answerTimeout", "answerTimeoutSeconds", "connectInterval",
//                                 "reconnectDelay", "totalReconnectSeconds", "callInPort", "internetCloud",
//                                 "fingerprintSync", "templateFolder", "logActivity", "logErrors", "logDelays"}
//   POST /api/general             any of {"answerTimeout", "connectInterval", "reconnectDelay",
//                                 "resetTiming": true, "logActivity"}; one refused field (422)
//                                 changes nothing; "resetTiming" goes without the two timing fields
//   GET  /api/general/log-files   {"title": "LOG FILES INFORMATION", "text"}
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "console/display_text.h"

namespace iplib::console {

class GeneralSettingsWindow final : public ConsoleModule {
public:
    static constexpr int MinAnswerTimeout = 4;
    static constexpr int MaxAnswerTimeout = 20;

    explicit GeneralSettingsWindow(Library& library) : library_(library) {}

    std::string name() const override { return "general"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override { return state(); }
    std::string fragment() const override;

private:
    boost::json::object state();
    ConsoleResponse change(const boost::json::value& body);

    Library& library_;
    DisplayText text_;
};

// The window's page fragment (general_settings_page.cpp).
std::string_view generalSettingsFragment();

}  // namespace iplib::console
