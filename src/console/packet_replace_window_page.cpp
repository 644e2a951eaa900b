/*
 * Supplies the page script of the packet search and replace window as a raw string. The script
 * registers a secondary console window that shows the replace file's path, the time of its last
 * load and a two-column table of search and replacement pairs, all read from the packet-replace
 * API. Each live update redraws the path and load lines, but it fetches the pairs again only when
 * the load has changed. The Synchronize button posts to packet-replace/synchronize and redraws
 * both parts from that answer.
 */
#include "console/packet_replace_window.h"

namespace iplib::console {

// The file's path, "Synchronize now" with the time and date of the last read beside it
// (and as its hint), and the pairs in file order. The pairs are fetched when the window
// opens and whenever a read happened.
std::string_view packetReplaceWindowFragment() {
    // read() keys a load by its time joined with its pair count, so update() asks for the pairs
    // again only when that key differs from the one stored in listed when the table was last
    // drawn. While the section is hidden, update() does nothing, and opened() fetches again when
    // the window is shown. A failed fetch from update() is swallowed, while one from opened()
    // shows a message box. Each pair line is cut at its first comma, and the replacement stops at
    // the next one: "abc,xyz,9" shows "abc" and "xyz".
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  let section, path, sync, lastLoad, pairs, answer;
  let listed = null;  // the read whose pairs are shown

  // The page allows no inline style elements: the window's rules go in through the CSSOM.
  c.styles(`
table.replace-pairs { border-collapse: collapse; font-family: monospace; margin: 0.5em 0; min-width: 30em; }
table.replace-pairs th, table.replace-pairs td { border: 1px solid #e5e7eb; padding: 0.15em 0.8em; text-align: left; white-space: pre; }
table.replace-pairs th { background: #f3f4f6; font-family: system-ui, sans-serif; }
.replace-pairs-box { max-height: 50vh; overflow: auto; }`);

  function read(state) { return state.lastLoad + '|' + state.count; }

  function show(state) {
    path.textContent = 'File: ' + (state.path || state.file + ' (not found)') +
      (state.reloading ? '' : ' \u2014 not read every 15 s any more: the file was missing');
    lastLoad.textContent = state.lastLoad ? 'Last load: ' + state.lastLoad : 'Not loaded';
    sync.title = state.lastLoad;
  }

  function showPairs(state) {
    listed = read(state);
    const body = pairs.tBodies[0];
    body.replaceChildren(...state.pairs.map((line) => {
      const row = c.element('tr');
      const comma = line.indexOf(',');
      const replacement = line.slice(comma + 1);
      const end = replacement.indexOf(',');
      row.append(c.element('td', '', line.slice(0, comma)),
                 c.element('td', '', end < 0 ? replacement : replacement.slice(0, end)));
      return row;
    }));
  }

  async function refresh(action) {
    const state = action ? await c.api('packet-replace/' + action, {}) : await c.api('packet-replace');
    show(state);
    showPairs(state);
  }

  function build(s) {
    section = s;
    path = c.element('div', 'field');
    path.id = 'packet-replace-path';
    const buttons = c.element('form');
    buttons.onsubmit = (event) => event.preventDefault();
    answer = c.element('span', 'answer');
    sync = c.button('Synchronize now', () => refresh('synchronize'), answer);
    sync.id = 'packet-replace-sync';
    lastLoad = c.element('span', 'answer');
    lastLoad.id = 'packet-replace-last-load';
    buttons.append(sync, lastLoad, answer);
    pairs = c.element('table', 'replace-pairs');
    pairs.id = 'packet-replace-pairs';
    const head = c.element('tr');
    head.append(c.element('th', '', 'Search'), c.element('th', '', 'Replacement'));
    pairs.appendChild(c.element('thead')).appendChild(head);
    pairs.appendChild(c.element('tbody'));
    const box = c.element('div', 'replace-pairs-box');
    box.appendChild(pairs);
    section.append(path, buttons, box);
  }

  function update(state) {
    if (section.hidden) return;
    show(state);
    if (read(state) !== listed) refresh().catch(() => {});
  }

  c.register({name: 'packet-replace', title: 'Packet search and replace', secondary: true, build, update,
              opened() { refresh().catch((e) => c.message('Packet search and replace', e.message)); }});
})();
)js";
}

}  // namespace iplib::console
