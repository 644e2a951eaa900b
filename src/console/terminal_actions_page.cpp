/*
 * Supplies the script of a hidden console window that adds the terminal action bar and the message
 * list to the main window, and that wires keys and double clicks in the tree and the packet list
 * to the actions API. build() creates the elements, then polls every 50 ms until the main window,
 * the tree and the packet list each exist before attaching to them. update() stores every live
 * state in current, whose selected slot, number and label the buttons and keys read later, and
 * rewrites the number, test field, search text and messages, scrolling the list to its newest
 * line.
 */
#include "console/terminal_actions_window.h"

namespace iplib::console {

// The action bar and the message list of the main window, placed into its section once
// that is built. The tree's selection is the library's: a click, or the arrow keys in the
// tree, ask the library to select, and the live state moves the tree (the go-to search
// moves it too). Enter in the tree reconnects; a double click on the packet list empties
// it, one on the message list empties that. Digits and dots typed in the tree are the
// go-to search: the main cycle selects what they name once they rest for a second.
std::string_view terminalActionsFragment() {
    // The actions on the selected terminal send the slot from the last live state, so the library
    // can refuse them when the selection has moved. In a tree of 5 children, ArrowDown from slot 4
    // stays at 4 through Math.min(5, 4), and ArrowUp from 0 stays at 0. In an empty tree, count -
    // 1 is -1, so no select is sent. Enter, Backspace, Escape and single characters are also
    // posted as typed keys, so Enter both feeds the search and reconnects. Edit opens the editor
    // window only when the answer says it is open, and Remove asks for confirmation first.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  let current = {selected: 0, number: '', label: '', editorOpen: false};
  let bar, number, numberField, search, answer, messageTitle, messageList;

  function whenPresent(id, then) {
    const found = document.getElementById(id);
    if (found) then(found); else setTimeout(() => whenPresent(id, then), 50);
  }

  // On the terminal the page showed when the operator chose: the library refuses it when
  // the selection has moved since.
  function onSelected(action) {
    return c.api('actions/' + action, {slot: current.selected});
  }

  function actionButton(id, text, action) {
    const b = c.button(text, action, answer);
    b.id = id;
    return b;
  }

  function build() {
    bar = c.element('div', 'action-bar');
    bar.id = 'terminal-actions';
    answer = c.element('span', 'answer');
    const who = c.element('span');
    number = c.element('b', 'selected-number'); number.id = 'selected-number';
    who.append(c.element('span', '', 'Selected terminal: '), number);

    const onTerminal = c.element('div', 'buttons');
    onTerminal.appendChild(who);
    onTerminal.append(
      actionButton('action-edit', 'Edit', async () => {
        const state = await onSelected('edit');
        if (state.editorOpen) c.open('editor');
      }),
      actionButton('action-remove', 'Remove', async () => {
        const text = 'Remove terminal ' + current.number + ' from the terminal list?\n' + current.label;
        if (await c.confirm('Remove a terminal', text)) await onSelected('remove');
      }),
      actionButton('action-reset', 'Reset', () => onSelected('reset')),
      actionButton('action-reconnect', 'Reconnect', () => onSelected('reconnect')),
      actionButton('action-clear-packets', 'Clear packets', () => onSelected('clear-packets')));

    const go = c.element('form', 'go');
    const goField = c.element('input'); goField.type = 'text'; goField.id = 'go-field'; goField.size = 12;
    goField.placeholder = '12 or .45';
    const goButton = c.element('button', '', 'GO'); goButton.id = 'action-go';
    search = c.element('span', 'answer'); search.id = 'go-search';
    go.append(goField, goButton, search);
    go.onsubmit = async (event) => {
      event.preventDefault();
      try { await c.api('actions/jump', {go: goField.value}); answer.className = 'answer'; answer.textContent = ''; }
      catch (e) { answer.className = 'answer refused'; answer.textContent = e.message; }
    };

    const onAll = c.element('div', 'buttons');
    numberField = c.element('span', 'answer'); numberField.id = 'number-field';
    numberField.title = 'Terminal number * = all';
    onAll.append(actionButton('action-clear-out', 'Clear OUT commands', () => c.api('actions/clear-out-commands', {})),
                 actionButton('action-save', 'Save configuration', () => c.api('actions/save-configuration', {})),
                 numberField);
    onTerminal.append(go);
    bar.append(onTerminal, onAll, answer);

    const messages = c.element('div');
    messageTitle = c.element('b', '', 'Messages');
    messageList = c.element('div', 'messages');
    messageList.id = 'message-list';
    messageList.title = 'Double click: empty the list';
    messageList.ondblclick = () => c.api('actions/clear-messages', {}).catch((e) => c.message('IP library', e.message));
    messages.append(messageTitle, messageList);

    whenPresent('window-main', (main) => {
      main.querySelector('h2').after(bar);
      main.appendChild(messages);
    });
    whenPresent('terminal-tree', (tree) => {
      tree.tabIndex = 0;
      tree.onkeydown = (event) => {
        // Typed characters feed the library's go-to search (digits and "." extend it,
        // anything else empties it), as do Enter, Backspace and Escape.
        if (event.key.length === 1 || ['Enter', 'Backspace', 'Escape'].includes(event.key))
          c.api('actions/type', {key: event.key}).catch((e) => c.message('IP library', e.message));
        const count = tree.children.length;
        let slot = null;
        if (event.key === 'ArrowDown') slot = Math.min(current.selected + 1, count - 1);
        else if (event.key === 'ArrowUp') slot = Math.max(current.selected - 1, 0);
        else if (event.key === 'Enter') { event.preventDefault(); onSelected('reconnect').catch((e) => c.message('IP library', e.message)); return; }
        if (slot === null || slot < 0) return;
        event.preventDefault();
        c.api('actions/select', {slot}).catch((e) => c.message('IP library', e.message));
      };
    });
    whenPresent('packet-list', (packets) => {
      packets.title = 'Double click: empty the packet list';
      packets.ondblclick = () => onSelected('clear-packets').catch((e) => c.message('IP library', e.message));
    });
  }

  function update(state) {
    current = state;
    number.textContent = state.number;
    numberField.textContent = 'Test terminal field: ' + state.numberField;
    search.textContent = state.search ? 'search: ' + state.search : '';
    messageTitle.textContent = 'Messages (' + state.messageCount + ')';
    messageList.textContent = state.messages.join('\n');
    messageList.scrollTop = messageList.scrollHeight;
  }

  c.register({name: 'actions', hidden: true, build, update});
})();
)js";
}

}  // namespace iplib::console
