/*
 * Answers /api/general: GET returns the settings, the connection timing and the log switches as
 * one JSON state, POST changes them all or nothing through change(), and /api/general/log-files
 * returns the log help as display text. The state is read from the library on every call, so each
 * answer shows what change() has just written.
 */
#include "console/general_settings_window.h"

#include "console/body_fields.h"

#include <boost/json.hpp>

#include <algorithm>

namespace iplib::console {
namespace json = boost::json;

json::object GeneralSettingsWindow::state() {
    const GeneralSettings& settings = library_.settings();
    const ConnectionTiming& timing = library_.timing();
    const Logs& logs = library_.logs();
    return {{"answerTimeout", settings.answerTimeout},
            {"answerTimeoutSeconds", settings.answerTimeout / 10.0},
            {"connectInterval", timing.connectInterval()},
            {"reconnectDelay", timing.reconnectDelay()},
            {"totalReconnectSeconds", timing.totalSeconds()},
            {"callInPort", text_.toDisplay(settings.callInPort)},
            {"internetCloud", settings.internetCloud},
            {"fingerprintSync", settings.fingerprintSync},
            {"templateFolder", text_.toDisplay(settings.templateFolder)},
            {"logActivity", logs.activityOn()},
            {"logErrors", logs.errorOn()},
            {"logDelays", logs.delayOn()}};
}

// Every field is read and checked before any is applied.
ConsoleResponse GeneralSettingsWindow::change(const json::value& rawBody) {
    // Each setting is optional, and an absent one keeps its current value; BodyFields is told
    // which names the body may hold.
    BodyFields body(rawBody, {"answerTimeout", "connectInterval", "reconnectDelay", "resetTiming", "logActivity"});
    const auto answerTimeout = body.number("answerTimeout", MinAnswerTimeout, MaxAnswerTimeout);
    const auto interval = body.number("connectInterval", 0, 65535);
    const auto reconnectDelay = body.number("reconnectDelay", 1, 32766);
    const auto resetTiming = body.flag("resetTiming");
    const auto logActivity = body.flag("logActivity");
    // resetTiming false is refused, not ignored. It is also refused together with either timing
    // field, because the reset below would overwrite the values they set.
    if (resetTiming && !*resetTiming) body.refuse(422, "\"resetTiming\" is only ever true");
    if (resetTiming && (interval || reconnectDelay))
        body.refuse(422, "\"resetTiming\" goes without \"connectInterval\" and \"reconnectDelay\"");
    // The timing is changed on a copy, since its text setters can still refuse; the library's
    // timing is replaced only after every check has passed.
    ConnectionTiming timing = library_.timing();
    if (interval && !timing.setIntervalText(std::to_string(*interval)))
        body.refuse(422, "\"connectInterval\" is 0 to 65535 ms");
    if (reconnectDelay && !timing.setReconnectDelayText(std::to_string(*reconnectDelay)))
        body.refuse(422, "\"reconnectDelay\" is 1 to 32766 ticks");
    if (body.refused()) return body.refusal();

    if (resetTiming) timing.resetToDefault();
    // Assigned even when no timing field was sent; the copy then equals the current timing.
    library_.timing() = timing;
    if (answerTimeout) library_.settings().answerTimeout = static_cast<int>(*answerTimeout);
    // The operator switch is called only when the value differs, so posting the current value does
    // nothing.
    if (logActivity && *logActivity != library_.logs().activityOn()) library_.logs().operatorSwitch(*logActivity);
    return ConsoleResponse::json(200, json::serialize(state()));
}

std::optional<ConsoleResponse> GeneralSettingsWindow::handle(const ApiCall& call) {
    const bool get = call.method == "GET" || call.method == "HEAD";
    if (call.path.size() == 1) {
        if (get) return ConsoleResponse::json(200, json::serialize(state()));
        if (call.method == "POST") return change(*call.body);
        return ConsoleResponse::error(405, "method not allowed");
    }
    if (call.path.size() == 2 && call.path[1] == "log-files") {
        if (!get) return ConsoleResponse::error(405, "method not allowed");
        // One line at a time: the line ends are the text's own, not bytes to show.
        const std::string help = library_.logs().helpText();
        std::string shown;
        // Splits on CRLF and converts each piece alone, joining with \n so the line ends are not
        // shown as escapes. "a\r\nb" gives "a", then "b", and start ends at 6. Because the loop
        // runs while start <= size, "a\r\n" gives "a\n" and an empty text gives "".
        for (std::size_t start = 0; start <= help.size();) {
            const std::size_t end = std::min(help.find("\r\n", start), help.size());
            shown += (start ? "\n" : "") + text_.toDisplay(std::string_view(help).substr(start, end - start));
            start = end + 2;
        }
        return ConsoleResponse::json(200, json::serialize(json::object{{"title", "LOG FILES INFORMATION"},
                                                                       {"text", shown}}));
    }
    // Any other sub-path is not this window's: nullopt.
    return std::nullopt;
}

std::string GeneralSettingsWindow::fragment() const { return std::string(generalSettingsFragment()); }

}  // namespace iplib::console
