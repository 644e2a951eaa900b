/*
 * Holds the console's static web assets as compile-time strings: the HTML page, the frame script
 * and the stylesheet. findAsset() maps a request path to one of them by exact match. The script
 * opens a WebSocket at /ws and stores each window's part of every "state" message before passing
 * it to that window's update. It then asks /api/windows for the names and loads each
 * /windows/<name>.js. Because the parts are stored, a window registering after a message arrived
 * still gets its state at once. A closed socket is retried after one second.
 */
#include "console/console_assets.h"

#include <array>

namespace iplib::console {
namespace {

// Provides the fixed elements the script finds by id: the title, the live badge, the window
// buttons, the windows container and the one shared dialog. The script is loaded last in the body,
// so those elements exist when console_.start() runs. The dialog's form uses method="dialog", so a
// click on a menu button closes the dialog with that button's value as returnValue. The script
// clears returnValue before showModal, so a dialog dismissed with Escape resolves with an empty
// button and confirm() counts it as not the first button. Dialogs are chained on one promise, so
// they appear one at a time in call order.
constexpr std::string_view Page = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>IP library</title>
<link rel="stylesheet" href="/console.css">
</head>
<body>
<header><h1 id="window-title">IP library</h1><span id="live" class="live off">connecting</span></header>
<nav id="window-buttons"></nav>
<main id="windows"></main>
<dialog id="dialog"><form method="dialog"><h3 id="dialog-title"></h3><p id="dialog-text"></p>
<input id="dialog-input" type="text" autocomplete="off"><menu id="dialog-buttons"></menu></form></dialog>
<script src="/console.js"></script>
</body>
</html>
)html";

// The page's frame: the live connection, the windows' registry, the buttons that open the
// secondary windows, and the dialogs and beeps every window uses.
//
// A window's fragment calls iplibConsole.register({name, title, build(section), update(state)}),
// with `secondary: true` for a window opened from its button (shown with a close button;
// `opened()` and `closed()` are called as that happens), or `hidden: true` for one without
// a section. Each live update hands every window its own part of the state.
constexpr std::string_view Script = R"js('use strict';
const console_ = {
  windows: new Map(),
  state: {},
  dialogs: Promise.resolve(),
  register(view) {
    this.windows.set(view.name, view);
    if (!view.hidden) {
      const section = document.createElement('section');
      section.id = 'window-' + view.name;
      section.className = 'window';
      const heading = this.element('h2', '', view.title);
      section.appendChild(heading);
      if (view.secondary) {
        section.hidden = true;
        const close = this.element('button', 'close', '\u2715');
        close.title = 'Close';
        close.onclick = () => this.close(view.name);
        heading.appendChild(close);
        const button = this.element('button', '', view.title);
        button.id = 'open-' + view.name;
        button.onclick = () => this.open(view.name);
        document.getElementById('window-buttons').appendChild(button);
      }
      document.getElementById('windows').appendChild(section);
      view.section = section;
      view.build(section);
    } else {
      view.build();
    }
    if (this.state[view.name] !== undefined) view.update(this.state[view.name]);
  },
  open(name) {
    const view = this.windows.get(name);
    if (!view || !view.section) return;
    const wasHidden = view.section.hidden;
    view.section.hidden = false;
    view.section.scrollIntoView({block: 'start'});
    if (wasHidden && view.opened) view.opened();
  },
  close(name) {
    const view = this.windows.get(name);
    if (!view || !view.section || view.section.hidden) return;
    view.section.hidden = true;
    if (view.closed) view.closed();
  },
  async api(path, body) {
    const options = body === undefined ? {} :
      {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)};
    const response = await fetch('/api/' + path, options);
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(answer.error || response.statusText);
    return answer;
  },
  element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  },
  // A button that calls the API; a refusal is shown in `answer` (an element) or as a dialog.
  button(text, action, answer) {
    const b = this.element('button', '', text);
    b.type = 'button';
    b.onclick = async () => {
      try {
        await action();
        if (answer) { answer.className = 'answer'; answer.textContent = ''; }
      } catch (e) {
        if (answer) { answer.className = 'answer refused'; answer.textContent = e.message; }
        else this.message('IP library', e.message);
      }
    };
    return b;
  },
  // One dialog at a time, in order: {title, text, input (a proposed answer, or undefined for
  // none), buttons}. Resolves with {button, value}.
  dialog({title, text, input, buttons = ['OK']}) {
    const shown = this.dialogs.then(() => new Promise((resolve) => {
      const dialog = document.getElementById('dialog');
      document.getElementById('dialog-title').textContent = title;
      document.getElementById('dialog-text').textContent = text;
      const field = document.getElementById('dialog-input');
      field.hidden = input === undefined;
      field.value = input === undefined ? '' : input;
      const menu = document.getElementById('dialog-buttons');
      menu.replaceChildren(...buttons.map((label) => {
        const b = this.element('button', '', label);
        b.value = label;
        return b;
      }));
      dialog.onclose = () => resolve({button: dialog.returnValue, value: field.value});
      dialog.returnValue = '';
      dialog.showModal();
      if (!field.hidden) field.select();
    }));
    this.dialogs = shown.catch(() => {});
    return shown;
  },
  message(title, text) { return this.dialog({title, text}); },
  async confirm(title, text, buttons = ['YES', 'NO']) {
    return (await this.dialog({title, text, buttons})).button === buttons[0];
  },
  // The answer typed, or null when cancelled.
  async prompt(title, text, proposed = '') {
    const answer = await this.dialog({title, text, input: proposed, buttons: ['OK', 'Cancel']});
    return answer.button === 'OK' ? answer.value : null;
  },
  // A window's own styles (the page's policy refuses inline <style> elements).
  styles(css) {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  },
  // A short tone and a flash of the page.
  beep() {
    try {
      this.audio = this.audio || new AudioContext();
      const tone = this.audio.createOscillator();
      tone.frequency.value = 880;
      tone.connect(this.audio.destination);
      tone.start();
      tone.stop(this.audio.currentTime + 0.12);
    } catch (e) { /* no sound on this machine: the flash still shows */ }
    document.body.classList.remove('flash');
    void document.body.offsetWidth;
    document.body.classList.add('flash');
    this.beeps = (this.beeps || 0) + 1;
  },
  connect() {
    const live = document.getElementById('live');
    const socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
    socket.onopen = () => { live.textContent = 'live'; live.className = 'live on'; };
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.type !== 'state') return;
      for (const [name, part] of Object.entries(message.windows)) {
        this.state[name] = part;
        const view = this.windows.get(name);
        if (view) view.update(part);
      }
    };
    socket.onclose = () => {
      live.textContent = 'disconnected, retrying'; live.className = 'live off';
      setTimeout(() => this.connect(), 1000);
    };
  },
  async start() {
    this.connect();
    const {windows} = await this.api('windows');
    for (const name of windows) {
      const script = document.createElement('script');
      script.src = '/windows/' + encodeURIComponent(name) + '.js';
      script.async = false;  // run in the order listed: the window buttons keep one order
      document.body.appendChild(script);
    }
  },
};
window.iplibConsole = console_;
console_.start();
)js";

// Supplies the classes the script toggles: live on or off for the connection badge, refused for an
// answer, selected for list rows, and flash on the body. beep() removes flash, reads offsetWidth
// to force a layout, then adds it back, so the 0.4 s animation restarts on every beep. Forms are
// flex boxes here, so a window hides a form through its display style rather than the hidden
// attribute. The close button added to a secondary window's heading floats right of the title.
constexpr std::string_view Styles = R"css(
body { font-family: system-ui, sans-serif; margin: 0; background: #f3f4f6; color: #111827; }
header { display: flex; align-items: center; gap: 1em; padding: 0.5em 1em; background: #1f2937; color: #f9fafb; }
header h1 { font-size: 1.1em; margin: 0; }
.live { font-size: 0.8em; padding: 0.1em 0.6em; border-radius: 1em; }
.live.on { background: #065f46; } .live.off { background: #92400e; }
main { padding: 1em; display: grid; gap: 1em; }
.window { background: #fff; border: 1px solid #d1d5db; border-radius: 6px; padding: 0.5em 1em 1em; }
.window h2 { font-size: 1em; margin: 0.3em 0 0.6em; }
.columns { display: grid; grid-template-columns: minmax(36em, 1fr) 1fr; gap: 1em; }
ul.tree { list-style: none; margin: 0; padding: 0; font-family: monospace; max-height: 60vh; overflow: auto; }
ul.tree li { padding: 0.15em 0.3em; cursor: pointer; white-space: pre; overflow: hidden; text-overflow: ellipsis; }
ul.tree li.selected { background: #dbeafe; }
.icon { display: inline-block; width: 1.4em; text-align: center; font-weight: bold; }
.icon.state-connected { color: #059669; } .icon.state-loaded { color: #6b7280; }
.icon.state-closing { color: #d97706; } .icon.state-down { color: #dc2626; }
.field { margin: 0.3em 0; } .field b { display: inline-block; min-width: 20em; }
pre.queue { background: #f9fafb; border: 1px solid #e5e7eb; min-height: 2em; max-height: 12em; overflow: auto; margin: 0.2em 0 0.6em; padding: 0.3em; }
.errors { margin-top: 0.3em; font-family: monospace; max-height: 12em; overflow: auto; background: #fef2f2; border: 1px solid #fecaca; padding: 0.3em; white-space: pre; }
form { display: flex; flex-wrap: wrap; gap: 0.6em; align-items: center; margin: 0.5em 0; }
input[type=text] { font-family: monospace; min-width: 20em; }
.answer { font-size: 0.9em; color: #374151; }
.answer.refused { color: #b91c1c; }
nav#window-buttons { display: flex; flex-wrap: wrap; gap: 0.4em; padding: 0.5em 1em 0; }
.window h2 button.close { float: right; border: none; background: none; cursor: pointer; font-size: 1em; }
dialog { border: 1px solid #6b7280; border-radius: 6px; min-width: 24em; max-width: 48em; }
dialog form { display: block; }
dialog h3 { margin: 0 0 0.5em; font-size: 1em; }
dialog p { white-space: pre-wrap; font-family: monospace; }
dialog menu { display: flex; gap: 0.5em; justify-content: flex-end; padding: 0; margin: 0.8em 0 0; }
dialog input { width: 100%; box-sizing: border-box; }
body.flash { animation: flash 0.4s; }
@keyframes flash { from { background: #fde68a; } to { background: #f3f4f6; } }
.buttons { display: flex; flex-wrap: wrap; gap: 0.4em; align-items: center; margin: 0.4em 0; }
.action-bar { border: 1px solid #e5e7eb; background: #f9fafb; border-radius: 4px; padding: 0.2em 0.6em; margin-bottom: 0.6em; }
.action-bar form { margin: 0 0 0 1em; gap: 0.3em; }
.action-bar input[type=text] { min-width: 6em; width: 8em; }
.selected-number { font-family: monospace; font-size: 1.1em; }
.messages { margin-top: 0.3em; font-family: monospace; max-height: 10em; min-height: 1.5em; overflow: auto; background: #f9fafb; border: 1px solid #e5e7eb; padding: 0.3em; white-space: pre; }
.flags { display: flex; gap: 1.2em; align-items: center; margin: 0.4em 0; }
fieldset.expander { display: flex; gap: 1.2em; align-items: center; border: 1px solid #d1d5db; }
fieldset.expander button.step { font-family: monospace; font-size: 1.1em; min-width: 3em; }
form.settings { display: block; }
dialog form { display: block; }
form.settings .field b { min-width: 18em; }
)css";

// The array's type and size of three are deduced from the entries. The three paths are the ones
// the page itself references: "/", "/console.js" and "/console.css".
constexpr std::array Assets{
    Asset{"/", "text/html; charset=utf-8", Page},
    Asset{"/console.js", "text/javascript; charset=utf-8", Script},
    Asset{"/console.css", "text/css; charset=utf-8", Styles},
};

}  // namespace

// A linear, exact comparison over the three entries: "/index.html" or "/console.js/" gives
// nullptr. The returned pointer is to static storage and stays valid for the program's life.
const Asset* findAsset(std::string_view path) {
    for (const Asset& asset : Assets)
        if (asset.path == path) return &asset;
    return nullptr;
}

}  // namespace iplib::console
