/*
 * Returns the card validation window's browser script as a raw string literal. The script shows a
 * status line, a Synchronize now button and the list. The status follows every live update while
 * the window is shown. The list is left out of the live state, so it is fetched with a GET only
 * when the window opens or the live lastSync differs from the one the shown list was drawn with.
 */
#include "console/validation_window.h"

namespace iplib::console {

// The state of validation, the list as the library read it (double click: read it again
// when the file changed) and "Synchronize now". The list is fetched when the window opens
// and whenever a read changed its first line.
std::string_view validationWindowFragment() {
    // listed keeps the lastSync of the list on screen, so each read that changes it brings one
    // refresh. While the section is hidden, update() does nothing and opened() catches up. An
    // empty list reads "(not read yet)" when validation is on and names the file when it is off.
    // The door delay is padded to two digits, so 5 shows as "05 s". Errors of the live refresh are
    // dropped, while the double click shows its own in the answer span.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  let section, status, list, answer;
  let listed = null;  // the first line of the list shown

  // The page allows no inline style elements: the window's rules go in through the CSSOM.
  c.styles(`
ul.validation-list { list-style: none; margin: 0.5em 0; padding: 0.3em; font-family: monospace; white-space: pre;
  max-height: 50vh; overflow: auto; background: #f9fafb; border: 1px solid #e5e7eb; cursor: default; user-select: none; }
ul.validation-list li:nth-child(-n+2) { color: #1d4ed8; }
.validation-status { margin: 0.3em 0; }`);

  function showList(state) {
    listed = state.lastSync;
    list.replaceChildren(...state.list.map((entry) => c.element('li', '', entry)));
    if (!state.list.length) list.appendChild(c.element('li', '', state.on ? '(not read yet)' :
      '(no ' + state.file + ': validation is off)'));
  }

  function showStatus(state) {
    status.textContent = (state.on ? 'Validation on' : 'Validation off') +
      ' \u2014 bridge mode ' + (state.bridgeMode ? 'on' : 'off') +
      ', door delay ' + String(state.doorDelay).padStart(2, '0') + ' s' +
      ', punch log ' + (state.punchLog ? 'on' : 'off');
  }

  async function act(action) {
    const state = await c.api('validation/' + action, {});
    showStatus(state);
    showList(state);
  }

  async function refresh() {
    const state = await c.api('validation');
    showStatus(state);
    showList(state);
  }

  function build(s) {
    section = s;
    status = c.element('div', 'validation-status');
    status.id = 'validation-status';
    const buttons = c.element('form');
    buttons.onsubmit = (event) => event.preventDefault();
    answer = c.element('span', 'answer');
    const sync = c.button('Synchronize now', () => act('synchronize'), answer);
    sync.id = 'validation-sync';
    buttons.append(sync, answer);
    list = c.element('ul', 'validation-list');
    list.id = 'validation-list';
    list.title = 'Double click: read the file again when it changed';
    list.ondblclick = () => act('load').catch((e) => { answer.className = 'answer refused'; answer.textContent = e.message; });
    section.append(status, buttons, list);
  }

  function update(state) {
    if (section.hidden) return;
    showStatus(state);
    if (state.lastSync !== listed) refresh().catch(() => {});
  }

  c.register({name: 'validation', title: 'Card validation', secondary: true, build, update,
              opened() { refresh().catch((e) => c.message('Card validation', e.message)); }});
})();
)js";
}

}  // namespace iplib::console
