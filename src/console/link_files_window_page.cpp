/*
 * Supplies the "DATA EXCHANGE FOLDER" window's browser script as one raw string literal, which
 * fragment() returns as a copy. The script registers the window with window.iplibConsole and
 * reaches the library only through the /api/linkfiles calls. build() creates the controls once,
 * and show() redraws them from each state it gets. update() follows the live state and the
 * library's visibility, while opened() and closed() report the window as shown or hidden.
 */
#include "console/link_files_window.h"

namespace iplib::console {

// The link folder (typed, confirmed with Enter or by leaving the field), the six link
// files with a mark for each one that exists, the folder error, "SAVE CONFIGURATION" and
// "CLOSE" (which asks "SAVE CONFIG ?" when the choice is not saved), and the pending
// delay measurements, emptied by a click on their table.
std::string_view linkFilesWindowFragment() {
    // show() leaves the folder field alone while it has focus, so a live update never overwrites
    // typing. confirmFolder() posts nothing when the field still holds the last shown folder.
    // update() sets closingForLibrary around c.close(), so closed() skips both its "SAVE CONFIG ?"
    // question and its close call when the library hid the window. Otherwise, closed() asks the
    // question only when the last state was unsaved, saves on "Yes", then posts close. An empty
    // delays table gets one cell spanning 5 columns.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  const name = 'linkfiles';
  // The window's own styles (the console's policy allows no style element).
  c.styles(
    'ul.link-files { list-style: none; padding: 0; margin: 0.5em 0; font-family: monospace; columns: 3; max-width: 40em; }' +
    'ul.link-files li.exists .mark { color: #059669; } #linkfiles-folder { flex: 1; max-width: 60em; }' +
    '#window-linkfiles .buttons { display: flex; gap: 0.4em; align-items: center; margin: 0.4em 0 0.8em; }' +
    '#delays-table { cursor: pointer; border-collapse: collapse; font-family: monospace; margin-top: 0.3em; }' +
    '#delays-table th, #delays-table td { border: 1px solid #e5e7eb; padding: 0.1em 0.5em; text-align: left; font-size: 0.9em; }');
  let folder, answer, files, folderError, delays, configFolder;
  let last = null;
  let wasVisible = false;
  let closingForLibrary = false;

  function show(state) {
    last = state;
    if (document.activeElement !== folder) folder.value = state.folder;
    configFolder.textContent = 'Default Directory: ' + state.configFolder;
    folderError.hidden = !state.folderError;
    files.replaceChildren(...state.files.map((f) => {
      const li = c.element('li', f.exists ? 'exists' : '');
      li.dataset.name = f.name;
      li.append(c.element('span', 'mark', f.exists ? '\u25A0' : '\u25A1'), c.element('span', '', ' ' + f.name));
      return li;
    }));
    const head = c.element('tr');
    head.append(...state.delaysHeader.split(', ').map((column) => c.element('th', '', column)));
    const rows = state.delays.map((fields) => {
      const row = c.element('tr');
      row.append(...fields.map((field) => c.element('td', '', field)));
      return row;
    });
    if (!rows.length) {
      const none = c.element('td', 'answer', '(no measurement pending)');
      none.colSpan = 5;
      rows.push(c.element('tr'));
      rows[0].appendChild(none);
    }
    delays.replaceChildren(head, ...rows);
  }

  async function confirmFolder() {
    if (last && folder.value === last.folder) return;
    try {
      const state = await c.api(name + '/folder', {folder: folder.value});
      answer.className = state.written ? 'answer' : 'answer refused';
      answer.textContent = state.written ? 'folder changed (not saved yet)'
                                         : 'this folder cannot be written: the drive root is used';
      folder.value = state.folder;  // as the library took it
      show(state);
    } catch (e) { answer.className = 'answer refused'; answer.textContent = e.message; }
  }

  function build(section) {
    const form = c.element('form');
    form.append(c.element('label', '', 'USE THIS FOLDER:'));
    folder = c.element('input'); folder.type = 'text'; folder.id = 'linkfiles-folder'; folder.name = 'folder';
    answer = c.element('span', 'answer');
    form.append(folder, answer);
    form.onsubmit = (event) => { event.preventDefault(); confirmFolder(); };
    folder.addEventListener('change', confirmFolder);
    section.append(form, c.element('div', 'answer', 'Must be a local disk (not a network drive)'));
    configFolder = c.element('div', 'answer');
    section.appendChild(configFolder);
    folderError = c.element('div', 'answer refused', 'Error: Can not write to this folder !');
    folderError.id = 'linkfiles-folder-error';
    folderError.hidden = true;
    section.appendChild(folderError);

    files = c.element('ul', 'link-files');
    files.id = 'linkfiles-files';
    section.append(files, c.element('div', 'answer', '\u25A0 = Mean file exist'));

    const buttons = c.element('div', 'buttons');
    const saved = c.element('span', 'answer');
    const save = c.button('SAVE CONFIGURATION', async () => {
      show(await c.api(name + '/save', {}));
      saved.textContent = 'saved';
    }, saved);
    save.id = 'linkfiles-save';
    const close = c.element('button', '', 'CLOSE');
    close.type = 'button';
    close.onclick = () => c.close(name);
    buttons.append(save, close, saved);
    section.appendChild(buttons);

    section.appendChild(c.element('b', '', 'Delays being measured (a click on the table empties it)'));
    delays = c.element('table');
    delays.id = 'delays-table';
    delays.title = 'Click to empty';
    delays.onclick = async () => {
      try { show(await c.api(name + '/delays/clear', {})); } catch (e) { c.message('DATA EXCHANGE FOLDER', e.message); }
    };
    section.appendChild(delays);
  }

  // The library hides the window too (the control commands): the page follows it.
  function update(state) {
    show(state);
    if (wasVisible && !state.visible) { closingForLibrary = true; c.close(name); closingForLibrary = false; }
    else if (!wasVisible && state.visible) c.open(name);
    wasVisible = state.visible;
  }

  async function opened() {
    try { show(await c.api(name + '/open', {})); } catch (e) { c.message('DATA EXCHANGE FOLDER', e.message); }
  }

  async function closed() {
    if (closingForLibrary) return;
    try {
      if (last && last.unsaved && await c.confirm('SAVE CONFIG', 'SAVE CONFIG ?', ['Yes', 'No']))
        await c.api(name + '/save', {});
      show(await c.api(name + '/close', {}));
    } catch (e) { c.message('DATA EXCHANGE FOLDER', e.message); }
  }

  c.register({name, title: 'DATA EXCHANGE FOLDER', secondary: true, build, update, opened, closed});
})();
)js";
}

}  // namespace iplib::console
