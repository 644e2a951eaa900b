/*
 * Supplies the "MACRO COMMANDS" window's browser script as one raw string literal, which
 * fragment() returns as a copy. The script keeps the last list and selection in shown and the
 * fields typed but not yet sent in pending. edited() restarts a 300 ms timer, and flush() sends
 * all pending fields as one edit for the shown selection. act() and add() await flush() first, so
 * typed fields reach the library before the next action, and each action's answer redraws the
 * whole window.
 */
#include "console/macros_window.h"

namespace iplib::console {

// The macro list with each macro's terminals, the selected macro's three fields (sent a
// moment after the operator stops typing, and before any other action), "ADD", "REMOVE",
// "TEST", "Initialise all terminals", the help and "CLOSE".
std::string_view macrosWindowFragment() {
    // flush() redraws only the list, not the fields, so typing during an edit in flight is kept;
    // it narrows the terminals field to '*' only when the library stored '*'. update() reloads the
    // window when the names or the selection changed and nothing is pending; otherwise it redraws
    // just the list. At the limit, add() posts an empty name without the prompt so the library
    // shows its message, and a cancelled prompt also sends ''. Closing runs flush().
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  const name = 'macros';
  const title = 'MACRO COMMANDS';
  // The window's own styles (the console's policy allows no style element).
  c.styles(
    '#macro-editor input, #macro-commands { width: 100%; box-sizing: border-box; font-family: monospace; }' +
    '#macro-list .associations { color: #6b7280; } #window-macros .buttons { display: flex; flex-wrap: wrap; gap: 0.4em; margin: 0.6em 0; }');
  let list, editor, terminals, description, commands, answer;
  let shown = {names: null, selected: undefined, maxCreated: 30, help: []};
  let pending = {};
  let pendingTimer = null;

  function refused(e) { answer.className = 'answer refused'; answer.textContent = e.message; }
  function done(text) { answer.className = 'answer'; answer.textContent = text || ''; }

  function showList(state) {
    shown.names = state.names;
    shown.selected = state.selected;
    list.replaceChildren(...state.names.map((n, i) => {
      const li = c.element('li', i === state.selected ? 'selected' : '');
      li.dataset.index = i;
      li.dataset.name = n;
      li.append(c.element('span', 'label', n), c.element('span', 'associations', '  ' + (state.associations[i] || '')));
      li.onclick = () => act('select', {index: i});
      return li;
    }));
  }

  function showWindow(w) {
    showList(w);
    shown.maxCreated = w.maxCreated;
    shown.help = w.help;
    editor.hidden = w.selected === null;
    terminals.value = w.editor.terminals;
    description.value = w.editor.description;
    commands.value = w.editor.commands.join('\n');
  }

  // The fields typed since the last send, sent as one edit.
  async function flush() {
    clearTimeout(pendingTimer);
    pendingTimer = null;
    if (!Object.keys(pending).length || shown.selected === null || shown.selected === undefined) return;
    const body = {index: shown.selected, ...pending};
    pending = {};
    try {
      const w = await c.api(name + '/edit', body);
      if (w.editor.terminals === '*' && terminals.value.includes('*')) terminals.value = '*';
      showList(w);
      done('saved');
    } catch (e) { refused(e); }
  }

  function edited(field, value) {
    pending[field] = value;
    clearTimeout(pendingTimer);
    pendingTimer = setTimeout(flush, 300);
  }

  async function act(action, body) {
    await flush();
    try {
      const w = await c.api(name + '/' + action, body);
      showWindow(w);
      done();
      return w;
    } catch (e) { refused(e); return null; }
  }

  function selectedIndex() {
    if (shown.selected === null || shown.selected === undefined) throw new Error('select a macro first');
    return shown.selected;
  }

  async function add() {
    await flush();
    if (shown.names && shown.names.length >= shown.maxCreated) {
      // The library refuses and shows its own message box.
      try { await c.api(name + '/add', {name: ''}); } catch (e) { /* shown by the library */ }
      return;
    }
    const typed = await c.prompt('Add a new Macro command', 'Macro name:', '');
    const w = await act('add', {name: typed === null ? '' : typed});
    if (w && typed && !w.added) refused(new Error('not added: a macro of that name exists'));
  }

  async function remove() {
    const index = selectedIndex();
    if (!await c.confirm(title, 'REMOVE ' + shown.names[index] + ' ?', ['YES', 'NO'])) return;
    await act('remove', {index});
  }

  function button(text, id, action) {
    const b = c.button(text, action, answer);
    b.id = id;
    return b;
  }

  function build(section) {
    answer = c.element('span', 'answer');
    const columns = c.element('div', 'columns');
    const left = c.element('div');
    list = c.element('ul', 'tree');
    list.id = 'macro-list';
    left.appendChild(list);
    const buttons = c.element('div', 'buttons');
    buttons.append(button('ADD', 'macro-add', add), button('REMOVE', 'macro-remove', remove),
                   button('TEST', 'macro-test', async () => { await act('test', {index: selectedIndex()}); done('sent'); }),
                   button('Initialise all terminals', 'macro-initialise', async () => { await act('initialise', {}); done('sent'); }),
                   button('?', 'macro-help', async () => c.message('Help', shown.help.join('\n'))),
                   button('CLOSE', 'macro-close', async () => { await flush(); c.close(name); }));
    left.append(buttons, answer);

    editor = c.element('div', 'editor');
    editor.id = 'macro-editor';
    editor.hidden = true;
    editor.appendChild(c.element('div', 'field', 'Send this macro automatically to terminal(s):'));
    terminals = c.element('input'); terminals.type = 'text'; terminals.id = 'macro-terminals';
    terminals.oninput = () => {
      if (terminals.value.includes('*')) terminals.value = '*';
      edited('terminals', terminals.value);
    };
    description = c.element('input'); description.type = 'text'; description.id = 'macro-description';
    description.oninput = () => edited('description', description.value);
    commands = c.element('textarea'); commands.id = 'macro-commands'; commands.rows = 14; commands.spellcheck = false;
    commands.oninput = () => edited('commands', commands.value);
    for (const field of [terminals, description, commands]) field.addEventListener('blur', flush);
    editor.append(terminals, c.element('div', 'field', 'Description:'), description,
                  c.element('div', 'field', 'Commands:'), commands);
    columns.append(left, editor);
    section.appendChild(columns);
    c.api(name).then(showWindow).catch(refused);
  }

  // Another page (or the library) changed the list or the selection: the fields follow.
  function update(state) {
    const changed = JSON.stringify(state.names) !== JSON.stringify(shown.names) || state.selected !== shown.selected;
    if (changed && !Object.keys(pending).length) c.api(name).then(showWindow).catch(refused);
    else showList(state);
  }

  c.register({name, title, secondary: true, build, update, closed: flush});
})();
)js";
}

}  // namespace iplib::console
