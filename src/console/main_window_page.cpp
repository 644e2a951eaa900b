/*
 * Holds the main window's browser script as one raw string. The script registers a 'main' module
 * that builds the terminal tree, the selected terminal's details, the command and settings forms
 * and the error display. It then redraws them from each live state. The tree is kept in step with
 * state.terminals by reusing, adding or removing list items, and the selection follows
 * state.selected. A click on an entry asks the library through actions/select. The details pane
 * and the forms fetch terminals/<slot>, commands and settings from the API the C++ side serves.
 */
#include "console/main_window.h"

namespace iplib::console {

// The terminal tree with one entry per slot (an icon per link state, the terminal line as
// label), the count, the selected terminal's queues, the command line, the connection
// timing and log switch, and the error display; the window title follows the library's.
std::string_view mainWindowFragment() {
    // The raw-string delimiter keeps the script's quotes and backslashes as typed, so each icon
    // escape reaches the browser as a JavaScript escape. update calls showDetails on every live
    // state, so a selected terminal's queues are fetched again each time. Settings are loaded once
    // at build and again after each Apply, saved or refused, so the form shows what the library
    // kept. A state missing from the icon map shows '?'.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  const icons = {connected: '\u25CF', loaded: '\u25CB', closing: '\u25D0', down: '\u2716'};
  let selected = null;
  let tree, count, details, errors, settingsForm, commandAnswer;

  function field(parent, label) {
    const row = c.element('div', 'field');
    row.appendChild(c.element('b', '', label));
    const value = c.element('span');
    row.appendChild(value);
    parent.appendChild(row);
    return value;
  }

  async function showDetails() {
    if (selected === null) return;
    let t;
    try { t = await c.api('terminals/' + selected); } catch (e) { details.title.textContent = e.message; return; }
    details.title.textContent = t.label;
    details.commandCount.textContent = t.commandCount;
    details.commands.textContent = t.commandQueue.join('\n');
    details.current.textContent = t.currentCommand;
    details.retry.textContent = t.retryCount;
    details.packetCount.textContent = t.packetCount;
    details.packets.textContent = t.packetQueue.join('\n');
    details.last.textContent = t.lastPacket;
    details.last.title = t.lastPacket;
  }

  function select(slot) {
    selected = slot;
    for (const li of tree.children) li.classList.toggle('selected', Number(li.dataset.slot) === slot);
    showDetails();
  }

  // The selection is the library's: the page asks for it and follows the live state.
  async function choose(slot) {
    select(slot);
    try { await c.api('actions/select', {slot}); } catch (e) { c.message('IP library', e.message); }
  }

  function build(section) {
    const columns = c.element('div', 'columns');
    const left = c.element('div');
    count = c.element('div', 'count');
    tree = c.element('ul', 'tree');
    tree.id = 'terminal-tree';
    left.append(count, tree);
    const right = c.element('div');
    details = {title: c.element('div', 'field')};
    right.appendChild(details.title);
    details.commandCount = field(right, 'CommandQueue, count:');
    details.commands = c.element('pre', 'queue'); right.appendChild(details.commands);
    details.current = field(right, 'LAST COMMAND SEND TO THE TERMINAL');
    details.retry = field(right, 'NB. RETRY:');
    details.packetCount = field(right, 'PacketQueue, count:');
    details.packets = c.element('pre', 'queue'); details.packets.id = 'packet-list'; right.appendChild(details.packets);
    details.last = field(right, 'Last packet:');
    details.last.id = 'last-packet';
    columns.append(left, right);
    section.appendChild(columns);

    const commandForm = c.element('form');
    commandForm.id = 'command-form';
    const line = c.element('input'); line.type = 'text'; line.name = 'line'; line.placeholder = '0012,command';
    commandAnswer = c.element('span', 'answer');
    commandForm.append(c.element('label', '', 'Command line'), line, c.element('button', '', 'Send'), commandAnswer);
    commandForm.onsubmit = async (event) => {
      event.preventDefault();
      try {
        const answer = await c.api('commands', {line: line.value});
        commandAnswer.className = 'answer'; commandAnswer.textContent = 'sent: ' + answer.accepted;
      } catch (e) { commandAnswer.className = 'answer refused'; commandAnswer.textContent = e.message; }
    };
    section.appendChild(commandForm);

    settingsForm = c.element('form');
    const interval = c.element('input'); interval.type = 'number'; interval.min = 0; interval.max = 65535;
    const reconnect = c.element('input'); reconnect.type = 'number'; reconnect.min = 1; reconnect.max = 32766;
    const log = c.element('input'); log.type = 'checkbox';
    const settingsAnswer = c.element('span', 'answer');
    settingsForm.append(c.element('label', '', 'Delay between 2 QBX (ms)'), interval,
                        c.element('label', '', 'Delay before reconnect'), reconnect,
                        log, c.element('label', '', 'LOG ACTIVITY, ERROR AND DELAY'),
                        c.element('button', '', 'Apply'), settingsAnswer);
    const folders = c.element('div', 'answer');
    // A double click on the configuration folder copies it (the clipboard of a page served
    // from 127.0.0.1 is open to it).
    const configFolder = c.element('span'); configFolder.id = 'config-folder';
    configFolder.title = 'Double click: copy the folder';
    configFolder.ondblclick = () => navigator.clipboard.writeText(configFolder.textContent)
      .catch((e) => c.message('IP library', 'The folder could not be copied: ' + e.message));
    const linkFolder = c.element('span');
    folders.append('Default Directory: ', configFolder, '    link folder: ', linkFolder);
    async function loadSettings() {
      const s = await c.api('settings');
      interval.value = s.connectInterval; reconnect.value = s.reconnectDelay; log.checked = s.logActivity;
      configFolder.textContent = s.configFolder;
      linkFolder.textContent = s.linkFolder;
    }
    settingsForm.onsubmit = async (event) => {
      event.preventDefault();
      try {
        await c.api('settings', {connectInterval: Number(interval.value), reconnectDelay: Number(reconnect.value),
                                 logActivity: log.checked});
        settingsAnswer.className = 'answer'; settingsAnswer.textContent = 'saved';
      } catch (e) { settingsAnswer.className = 'answer refused'; settingsAnswer.textContent = e.message; }
      loadSettings();
    };
    section.append(settingsForm, folders);
    loadSettings();

    section.appendChild(c.element('b', '', 'Errors (latest first)'));
    errors = c.element('div', 'errors');
    errors.id = 'error-display';
    section.appendChild(errors);
  }

  function update(state) {
    document.title = state.title;
    document.getElementById('window-title').textContent = state.title;
    count.textContent = '(' + state.count + ')';
    if (state.selected !== undefined && state.selected !== selected) select(state.selected);
    const items = tree.children;
    while (items.length > state.terminals.length) tree.lastChild.remove();
    state.terminals.forEach((t, i) => {
      let li = items[i];
      if (!li) {
        li = c.element('li');
        li.append(c.element('span', 'icon'), c.element('span', 'label'));
        li.onclick = () => choose(Number(li.dataset.slot));
        tree.appendChild(li);
      }
      li.dataset.slot = t.slot;
      li.dataset.state = t.state;
      li.title = t.state + ': ' + t.label;
      li.classList.toggle('selected', t.slot === selected);
      const [icon, label] = li.children;
      icon.className = 'icon state-' + t.state;
      icon.textContent = icons[t.state] || '?';
      label.textContent = t.label;
    });
    errors.textContent = state.errors.length ? state.errors.join('\n') : 'NO ERROR';
    showDetails();
  }

  c.register({name: 'main', title: 'Terminals', build, update});
})();
)js";
}

}  // namespace iplib::console
