/*
 * Serves the error list window: GET returns the log's error list converted for display, and two
 * POST actions sort or empty that list through Logs and then answer with the list as it now
 * stands. The same state object is the window's live state, so the page's update() draws both from
 * one shape. The script sends a double click on the list to the same clear action as the CLEAR
 * button.
 */
#include "console/error_list_window.h"

#include "console/body_fields.h"
#include "network/operator_lists.h"

#include <boost/json.hpp>

namespace iplib::console {
namespace json = boost::json;

json::object ErrorListWindow::state() const {
    json::array lines;
    // Each line is converted on its own, so count equals the number of entries errorList()
    // returned.
    for (const std::string& line : logs_.errorList()) lines.emplace_back(text_.toDisplay(line));
    return {{"count", lines.size()}, {"lines", std::move(lines)}};
}

std::optional<ConsoleResponse> ErrorListWindow::handle(const ApiCall& call) {
    const bool get = call.method == "GET" || call.method == "HEAD";
    if (call.path.size() == 1)
        return get ? ConsoleResponse::json(200, json::serialize(state()))
                   : ConsoleResponse::error(405, "method not allowed");
    // Only POST on a two-part path is an action here; three parts, or GET on a sub-path, gets
    // nullopt.
    if (call.path.size() != 2 || call.method != "POST") return std::nullopt;
    if (call.path[1] == "sort") {
        BodyFields body(*call.body, {"order"});
        // BodyFields is told the body may hold only "order"; the field is required and given 16 as
        // its limit.
        const auto order = body.text("order", 16, BodyFields::Required);
        if (order && *order != "time" && *order != "terminal")
            body.refuse(422, "\"order\" is \"time\" or \"terminal\"");
        if (body.refused()) return body.refusal();
        // Reached only when nothing was refused, so order is set and is "time" or "terminal";
        // anything but "time" sorts by terminal number.
        sortErrorView(logs_, *order == "time" ? ErrorViewOrder::ByTime : ErrorViewOrder::ByTerminalNumber);
    } else if (call.path[1] == "clear") {
        // Clear takes no fields, so BodyFields gets an empty list of allowed names.
        BodyFields body(*call.body, {});
        if (body.refused()) return body.refusal();
        logs_.clearErrorList();
    } else {
        // An unknown action gets 404 instead of nullopt, because every two-part POST path is this
        // window's.
        return ConsoleResponse::error(404, "no such action");
    }
    return ConsoleResponse::json(200, json::serialize(state()));
}

std::string ErrorListWindow::fragment() const {
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  let count, list, answer;
  function build(section) {
    answer = c.element('span', 'answer');
    count = c.element('div', 'count');
    count.id = 'error-count';
    list = c.element('div', 'errors');
    list.id = 'error-list';
    list.title = 'Double click: empty the list';
    list.ondblclick = () => c.api('errorlist/clear', {}).catch((e) => { answer.textContent = e.message; });
    const buttons = c.element('div', 'buttons');
    const byTime = c.button('SORT BY TIME', () => c.api('errorlist/sort', {order: 'time'}), answer);
    byTime.id = 'errors-sort-time';
    const byTerminal = c.button('SORT BY TERMINAL NUMBER', () => c.api('errorlist/sort', {order: 'terminal'}), answer);
    byTerminal.id = 'errors-sort-terminal';
    const clear = c.button('CLEAR', () => c.api('errorlist/clear', {}), answer);
    clear.id = 'errors-clear';
    const close = c.button('CLOSE', async () => c.close('errorlist'));
    buttons.append(byTime, byTerminal, clear, close, answer);
    section.append(count, list, buttons);
  }
  function update(state) {
    count.textContent = state.count + ' error(s)';
    list.textContent = state.lines.join('\n');
  }
  c.register({name: 'errorlist', title: 'ERROR DETECTED', secondary: true, build, update});
})();
)js";
}

}  // namespace iplib::console
