/*
 * Answers GET or HEAD /api/devices with the registry's line for each terminal, turned into display
 * lines by deviceList and converted to UTF-8. The page's script fetches the list once each time
 * the window opens and clears it when the window closes.
 */
#include "console/device_list_window.h"

#include "network/operator_lists.h"

#include <boost/json.hpp>

namespace iplib::console {
namespace json = boost::json;

std::optional<ConsoleResponse> DeviceListWindow::handle(const ApiCall& call) {
    // Only the bare path is this window's; a longer one gets nullopt, and any method but GET or
    // HEAD on the bare path gets 405.
    if (call.path.size() != 1) return std::nullopt;
    if (call.method != "GET" && call.method != "HEAD") return ConsoleResponse::error(405, "method not allowed");
    std::vector<std::string> lines;
    lines.reserve(registry_.count());
    // Slots run from 0 to count() minus 1, in slot order; the int index is cast to compare with
    // the size_t count.
    for (int slot = 0; static_cast<std::size_t>(slot) < registry_.count(); ++slot) lines.push_back(registry_.line(slot));
    json::array devices;
    for (const std::string& device : deviceList(lines)) devices.emplace_back(text_.toDisplay(device));
    // Three terminals give {"count":3,"devices":[three lines]}; an empty registry gives count 0
    // and an empty array.
    return ConsoleResponse::json(200, json::serialize(json::object{{"count", devices.size()}, {"devices", devices}}));
}

// Built when the window opens, dropped when it closes, as the list window of the
// terminals' network boards always was: it shows the list as it was when opened.
std::string DeviceListWindow::fragment() const {
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  let count, list;
  function build(section) {
    count = c.element('div', 'count');
    count.id = 'device-count';
    list = c.element('pre', 'queue');
    list.id = 'device-list';
    const close = c.button('CLOSE', async () => c.close('devices'));
    close.id = 'devices-close';
    section.append(count, list, close);
  }
  async function opened() {
    try {
      const answer = await c.api('devices');
      count.textContent = answer.count + ' terminal(s)';
      list.textContent = answer.devices.join('\n');
    } catch (e) { count.textContent = e.message; }
  }
  function closed() { count.textContent = ''; list.textContent = ''; }
  c.register({name: 'devices', title: 'LIST QBX-IP DEVICES', secondary: true, build, update() {}, opened, closed});
})();
)js";
}

}  // namespace iplib::console
