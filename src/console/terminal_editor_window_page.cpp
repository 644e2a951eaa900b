/*
 * Builds the terminal editor's browser script, which is served as this window's page fragment. The
 * script builds a grid of fields. Their labels, the type choices, the offset hint and the access
 * keys come from one GET of "editor". Each field is sent to "editor/fields" as it changes. All
 * calls pass through one promise queue, and every answer goes to update. update writes the
 * library's state into the fields, the offered addresses and the test text, and opens or closes
 * the window to follow the library. closed() sends "editor/cancel" only while shownByLibrary is
 * set, and update clears that flag before it closes the window itself.
 */
#include "console/terminal_editor_window.h"

namespace iplib::console {

// The dialog's fields with their labels, the zone's form and value (zone names offered
// from the database), the offered addresses, ADD or SAVE, CANCEL and the connection test
// with its answer. The window opens by itself when the library shows the editor (after
// the main window's edit) and closes when the library closes it; its own button opens it
// in add mode, and closing it is the dialog's cancel.
std::string_view terminalEditorWindowFragment() {
    // In the script, busy counts the calls that have no answer yet. While busy is above zero,
    // update leaves the fields, lastFields, lastShown and the window's open state alone. typed()
    // copies each sent field into lastFields, so the echo of that field is skipped. For example,
    // typing 12 in the number sends {number: "12"} and the echo "12" matches. An answer of ""
    // differs, so the field is emptied. After a reopen, every field is rewritten. Switching the
    // zone form to offset sets "0" and sends it. Switching it to name empties the field and gives
    // it focus.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  const fieldNames = ['number', 'address', 'port', 'zone', 'type'];
  const nameHint = 'A zone name of the time-zone database, for example America/Toronto or Europe/Paris: ' +
                   'daylight saving included';
  const inputs = {};
  const labels = {};
  let heading, zoneForm, zoneHint, zoneNames, offered, confirmButton, testText, answer;
  let offsetHint = '';
  let lastFields = {};
  let lastShown = false;
  let lastFocus = false;
  let shownByLibrary = false;
  let busy = 0;  // calls on their way: until answered, the live state may be behind them

  // "&CANCEL" is CANCEL with C as its access key.
  function accessLabel(button, text) {
    const at = text.indexOf('&');
    button.textContent = text.replace('&', '');
    if (at >= 0 && at + 1 < text.length) button.accessKey = text[at + 1].toLowerCase();
  }

  // Calls leave one after another, in the order they were made: a field sent on leaving
  // it and the confirm that the same click makes must reach the library in that order.
  let queue = Promise.resolve();
  function call(path, body) {
    busy++;
    const made = queue.then(() => c.api(path, body));
    queue = made.catch(() => {});
    return made.then((state) => { busy--; update(state); return state; }, (e) => { busy--; throw e; });
  }

  function refused(e) { answer.className = 'answer refused'; answer.textContent = e.message; }
  function done() { answer.className = 'answer'; answer.textContent = ''; }

  function showZoneForm() {
    const name = zoneForm.value === 'name';
    if (name) inputs.zone.setAttribute('list', 'editor-zone-names'); else inputs.zone.removeAttribute('list');
    inputs.zone.placeholder = name ? 'Europe/Paris' : '02:00';
    zoneHint.textContent = name ? nameHint : offsetHint;
  }

  // One field as typed goes to the library's editor (the zone with its form).
  async function send(name) {
    const body = {[name]: inputs[name].value};
    if (name === 'zone') body.zoneForm = zoneForm.value;
    try { await call('editor/fields', typed(body)); done(); } catch (e) { refused(e); }
  }

  // What is sent is what the fields show already: the library's echo of it must not undo
  // what the operator typed since.
  function typed(body) {
    lastFields = {...lastFields};
    for (const name of fieldNames) if (name in body) lastFields[name] = body[name];
    return body;
  }

  function row(form, name, input) {
    labels[name] = c.element('label', '', '');
    labels[name].htmlFor = input.id = 'editor-' + name;
    form.append(labels[name], input);
  }

  function build(section) {
    heading = section.querySelector('h2');
    // The page allows no inline style element; a constructed style sheet is the script's own.
    c.styles(
      '#editor-form { display: grid; grid-template-columns: max-content minmax(18em, 28em) 1fr; gap: 0.5em 1em; }' +
      '#editor-form label { font-weight: bold; } #editor-zone-row { display: flex; gap: 0.5em; }' +
      '#editor-zone-row input { min-width: 0; flex: 1; } #editor-zone-hint { color: #4b5563; font-size: 0.9em; }' +
      '#editor-buttons { display: flex; gap: 0.6em; align-items: center; margin-top: 0.8em; }' +
      '#editor-test { font-family: monospace; font-weight: bold; }');
    const form = c.element('form');
    form.id = 'editor-form';
    for (const name of ['number', 'address', 'port']) {
      const input = c.element('input');
      input.type = 'text';
      input.autocomplete = 'off';
      inputs[name] = input;
      row(form, name, input);
      form.appendChild(c.element('span'));
      // Esc in the number, address or port field is the dialog's cancel.
      input.addEventListener('keydown', (event) => { if (event.key === 'Escape') c.close('editor'); });
      input.addEventListener('change', () => send(name));
    }
    // The number takes digits only.
    inputs.number.inputMode = 'numeric';
    inputs.number.addEventListener('beforeinput', (event) => {
      if (event.data && /[^0-9]/.test(event.data)) event.preventDefault();
    });
    offered = c.element('datalist');
    offered.id = 'editor-offered';
    inputs.address.setAttribute('list', offered.id);
    form.lastChild.appendChild(offered);

    zoneForm = c.element('select');
    zoneForm.id = 'editor-zone-form';
    for (const [value, text] of [['offset', 'Offset (hh:mm)'], ['name', 'Zone name']]) {
      const option = c.element('option', '', text);
      option.value = value;
      zoneForm.appendChild(option);
    }
    inputs.zone = c.element('input');
    inputs.zone.type = 'text';
    inputs.zone.autocomplete = 'off';
    inputs.zone.addEventListener('change', () => send('zone'));
    zoneForm.onchange = () => {
      inputs.zone.value = zoneForm.value === 'name' ? '' : '0';
      showZoneForm();
      if (zoneForm.value === 'offset') send('zone'); else inputs.zone.focus();
    };
    zoneNames = c.element('datalist');
    zoneNames.id = 'editor-zone-names';
    const zoneRow = c.element('div');
    zoneRow.id = 'editor-zone-row';
    zoneRow.append(zoneForm, inputs.zone, zoneNames);
    labels.zone = c.element('label', '', '');
    labels.zone.htmlFor = inputs.zone.id = 'editor-zone';
    zoneHint = c.element('span');
    zoneHint.id = 'editor-zone-hint';
    form.append(labels.zone, zoneRow, zoneHint);

    inputs.type = c.element('select');
    inputs.type.addEventListener('change', () => send('type'));
    row(form, 'type', inputs.type);
    form.appendChild(c.element('span'));
    form.onsubmit = (event) => { event.preventDefault(); confirmButton.click(); };

    answer = c.element('span', 'answer');
    answer.id = 'editor-answer';
    confirmButton = c.button('ADD', async () => {
      const fields = {zoneForm: zoneForm.value};
      for (const name of fieldNames) fields[name] = inputs[name].value;
      const state = await call('editor/confirm', typed(fields));
      if (state.result === 'refused') throw new Error('NOT SAVED');
    }, answer);
    confirmButton.id = 'editor-confirm';
    const cancelButton = c.button('CANCEL', async () => c.close('editor'), answer);
    cancelButton.id = 'editor-cancel';
    const testButton = c.button('STATUS', async () => {
      await call('editor/test', typed({address: inputs.address.value, port: inputs.port.value}));
    }, answer);
    testButton.id = 'editor-status';
    testText = c.element('span');
    testText.id = 'editor-test';
    const buttons = c.element('div');
    buttons.id = 'editor-buttons';
    buttons.append(confirmButton, cancelButton, testButton, testText, answer);
    section.append(form, buttons);

    c.api('editor').then((fixed) => {
      for (const name of fieldNames) labels[name].textContent = fixed.labels[name];
      offsetHint = fixed.zoneHint;
      for (const type of fixed.types) inputs.type.appendChild(c.element('option', '', type));
      accessLabel(cancelButton, fixed.cancel);
      accessLabel(testButton, fixed.status);
      lastShown = false;
      lastFields = {};
      update(fixed);
    }).catch(refused);
    c.api('editor/zones').then(({zones}) => {
      zoneNames.replaceChildren(...zones.map((zone) => { const o = c.element('option'); o.value = zone; return o; }));
    }).catch(() => { /* no names to offer: a name is still typed */ });
  }

  function update(state) {
    if (!heading) return;
    heading.firstChild.nodeValue = state.title;
    confirmButton.textContent = state.confirm;
    // The fields follow the library when it changes them (opening, an emptied number),
    // not while the operator types, nor while calls are on their way (the state may then
    // be older than what was sent).
    const reopened = state.shown && !lastShown;
    for (const name of busy ? [] : fieldNames) {
      if (!reopened && state.fields[name] === lastFields[name]) continue;
      inputs[name].value = state.fields[name];
      if (name === 'zone') { zoneForm.value = state.zoneForm; showZoneForm(); }
    }
    if (reopened) done();
    if (!busy) {
      lastFields = state.fields;
      lastShown = state.shown;
    }
    if (state.shown && state.numberFocus && (reopened || !lastFocus)) inputs.number.focus();
    lastFocus = state.numberFocus;
    testText.textContent = state.testText;
    if (offered.children.length !== state.offered.length ||
        [...offered.children].some((o, i) => o.value !== state.offered[i])) {
      offered.replaceChildren(...state.offered.map((a) => { const o = c.element('option'); o.value = a; return o; }));
    }
    inputs.address.title = state.offered.length + ' offered addresses';
    if (busy) return;
    if (state.shown && !shownByLibrary) { shownByLibrary = true; c.open('editor'); }
    else if (!state.shown && shownByLibrary) { shownByLibrary = false; c.close('editor'); }
  }

  c.register({
    name: 'editor', title: 'ADD A NEW TERMINAL', secondary: true, build, update,
    // The window's own button: the dialog in add mode (unless the library shows it already).
    opened() { call('editor/open', {}).catch(refused); },
    // Closed by the operator: the dialog's cancel. Closed because the library closed it: nothing.
    closed() {
      if (!shownByLibrary) return;
      shownByLibrary = false;
      call('editor/cancel', {}).catch(() => {});
    },
  });
})();
)js";
}

}  // namespace iplib::console
