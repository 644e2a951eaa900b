/*
 * Returns the translator window's browser script as one raw string literal. The script builds the
 * pair table, the ADD/REMOVE form, the recording switch and the list of recorded lines. Each
 * operator action goes as a POST to translator/<action>, and every answer is the whole table,
 * which showTable redraws. The live feed redraws only the switch, the count and the recorded
 * lines; it fetches the table again with a GET when the live pair count or selection differs from
 * the last one drawn. The window opens and closes as the library's "visible" flag changes, and an
 * operator's open or close is posted back.
 */
#include "console/translator_window.h"

namespace iplib::console {

// The pair table (a click on either column selects the row and shows it in the edit
// fields), "ADD", "REMOVE", the help, and the last commands with "COMMAND FROM YOUR
// SOFTWARE", "CLEAR" (or a double click on the list) and a click that copies a line into
// the search field.
std::string_view translatorWindowFragment() {
    // Answers overwrite the edit fields only for select (both fields) and recorded/select (the
    // search field only). ADD, REMOVE, the switch and the live reloads leave what was typed, and
    // only the first load in build fills both fields. REMOVE with no drawn selection is refused in
    // the page with "select a pair first"; otherwise it sends the index last drawn as selected. A
    // refused call shows its message in the answer span, and a successful one clears it.
    // closingForLibrary is raised around c.close so that closed() posts no /close for a hide the
    // library reported itself.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  const name = 'translator';
  // The window's own styles (the console's policy allows no style element).
  c.styles(
    'table.pairs { border-collapse: collapse; font-family: monospace; width: 100%; }' +
    'table.pairs td, table.pairs th { border: 1px solid #e5e7eb; padding: 0.1em 0.4em; text-align: left; white-space: pre; }' +
    'table.pairs tbody tr { cursor: pointer; } table.pairs tr.selected { background: #dbeafe; }' +
    '#window-translator .scroller { max-height: 20em; overflow: auto; } #translator-recorded { max-height: 16em; }');
  let pairs, search, replacement, answer, recording, recorded, recordedCount, help;
  let shown = {pairCount: -1, selected: undefined};
  let wasVisible = false;
  let closingForLibrary = false;

  // The edit fields follow the library's only when a pair is selected (both fields) or a
  // recorded line (the search field): what the operator typed stays otherwise.
  function showTable(t, fill) {
    shown = {pairCount: t.pairs.length, selected: t.selected};
    help = t.help;
    pairs.replaceChildren(...t.pairs.map((p, i) => {
      const row = c.element('tr', i === t.selected ? 'selected' : '');
      row.dataset.index = i;
      row.append(c.element('td', '', p.search), c.element('td', '', p.replacement));
      row.onclick = () => act('select', {index: i});
      return row;
    }));
    if (fill) search.value = t.edit.search;
    if (fill === 'both') replacement.value = t.edit.replacement;
  }

  async function act(action, body) {
    try {
      showTable(await c.api(name + '/' + action, body), {select: 'both', 'recorded/select': 'search'}[action]);
      answer.className = 'answer'; answer.textContent = '';
    } catch (e) { answer.className = 'answer refused'; answer.textContent = e.message; }
  }

  async function load(fill) {
    try { showTable(await c.api(name), fill); } catch (e) { answer.className = 'answer refused'; answer.textContent = e.message; }
  }

  function build(section) {
    const table = c.element('table', 'pairs');
    const head = c.element('tr');
    head.append(c.element('th', '', 'Search'), c.element('th', '', 'Replace by'));
    pairs = c.element('tbody');
    pairs.id = 'translator-pairs';
    table.append(c.element('thead'), pairs);
    table.firstChild.appendChild(head);
    const scroller = c.element('div', 'scroller');
    scroller.appendChild(table);
    section.appendChild(scroller);

    const form = c.element('form');
    search = c.element('input'); search.type = 'text'; search.id = 'translator-search'; search.placeholder = 'search';
    replacement = c.element('input'); replacement.type = 'text'; replacement.id = 'translator-replacement';
    replacement.placeholder = 'replace by';
    const add = c.element('button', '', 'ADD'); add.id = 'translator-add';
    const remove = c.element('button', '', 'REMOVE'); remove.type = 'button'; remove.id = 'translator-remove';
    remove.onclick = () => {
      if (shown.selected === null || shown.selected === undefined) {
        answer.className = 'answer refused'; answer.textContent = 'select a pair first';
        return;
      }
      act('remove', {index: shown.selected});
    };
    const helpButton = c.element('button', '', '?'); helpButton.type = 'button'; helpButton.title = 'Help';
    helpButton.onclick = () => c.message('Help', (help || []).join('\n'));
    answer = c.element('span', 'answer');
    form.append(search, replacement, add, remove, helpButton, answer);
    form.onsubmit = (event) => {
      event.preventDefault();
      act('pairs', {search: search.value, replacement: replacement.value});
    };
    section.appendChild(form);

    const switchRow = c.element('form');
    recording = c.element('input'); recording.type = 'checkbox'; recording.id = 'translator-recording';
    recording.onchange = () => act('recording', {on: recording.checked});
    recordedCount = c.element('span', 'count');
    const clear = c.element('button', '', 'CLEAR'); clear.type = 'button'; clear.id = 'translator-clear';
    clear.onclick = () => act('recorded/clear', {});
    const label = c.element('label', '', 'COMMAND FROM YOUR SOFTWARE');
    label.htmlFor = 'translator-recording';
    switchRow.append(recording, label, recordedCount, clear);
    section.appendChild(switchRow);

    recorded = c.element('ul', 'tree');
    recorded.id = 'translator-recorded';
    recorded.title = 'A click copies the line into the search field; a double click empties the list';
    recorded.ondblclick = () => act('recorded/clear', {});
    section.appendChild(recorded);
    load('both');
  }

  function update(state) {
    recording.checked = state.recording;
    recordedCount.textContent = '(' + state.recorded.length + ')';
    recorded.replaceChildren(...state.recorded.map((line, i) => {
      const li = c.element('li', '', line);
      li.dataset.index = i;
      li.onclick = () => act('recorded/select', {index: i});
      return li;
    }));
    if (state.pairCount !== shown.pairCount || state.selected !== shown.selected) load();
    if (wasVisible && !state.visible) { closingForLibrary = true; c.close(name); closingForLibrary = false; }
    else if (!wasVisible && state.visible) c.open(name);
    wasVisible = state.visible;
  }

  c.register({name, title: 'COMMAND TRANSLATOR', secondary: true, build, update,
              opened() { c.api(name + '/open', {}).then((t) => showTable(t)).catch((e) => c.message('COMMAND TRANSLATOR', e.message)); },
              closed() {
                if (!closingForLibrary) c.api(name + '/close', {}).catch((e) => c.message('COMMAND TRANSLATOR', e.message));
              }});
})();
)js";
}

}  // namespace iplib::console
