// The main window: the terminal tree (one entry per slot, labelled with its terminal line,
// with its link state and the count), the selected terminal's queues, the error display,
// the connection timing settings, the log switch and the window title; and the command
// line an operator or a script sends as the customer's software would.
//
// API (JSON):
//   GET  /api/terminals          {"count", "terminals": [{"slot","number","label","state","commands","packets"}]}
//   GET  /api/terminals/<slot>   one slot's command queue, current command, retries, packets
//   POST /api/commands           {"line": "0012,TEXT"}: the path of a FILE_COM.OK line (ETX added when missing)
//   GET  /api/errors             {"display": [...], "errorLog": [...]}, latest first
//   GET  /api/settings           connection timing, folders, log switch, title
//   POST /api/settings           {"connectInterval", "reconnectDelay", "logActivity"}: any of them
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "console/display_text.h"

namespace iplib::console {

class MainWindow final : public ConsoleModule {
public:
    explicit MainWindow(Library& library);

    std::string name() const override { return "main"; }
    std::vector<std::string> apiRoots() const override { return {"terminals", "commands", "errors", "settings"}; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override;
    std::string fragment() const override;

    // "loaded", "connected", "closing" or "down".
    static const char* stateName(LinkState state);

private:
    boost::json::object terminalList();
    std::optional<ConsoleResponse> terminal(const std::string& slotText);
    ConsoleResponse sendCommand(const boost::json::value& body);
    boost::json::object errors();
    boost::json::object settings();
    ConsoleResponse changeSettings(const boost::json::value& body);
    boost::json::array shown(const std::vector<std::string>& lines, bool latestFirst);

    Library& library_;
    DisplayText text_;
};

// The window's page fragment (main_window_page.cpp).
std::string_view mainWindowFragment();

}  // namespace iplib::console
