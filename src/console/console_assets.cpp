#include "console/console_assets.h"

#include <array>

namespace iplib::console {
namespace {

constexpr std::string_view Page = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>IP library</title>
<link rel="stylesheet" href="/console.css">
</head>
<body>
<header><h1 id="window-title">IP library</h1><span id="live" class="live off">connecting</span></header>
<main id="windows"></main>
<script src="/console.js"></script>
</body>
</html>
)html";

// The page's frame: the live connection and the windows' registry. A window's fragment
// calls iplibConsole.register({name, title, build(section), update(state)}); each live update
// hands every window its own part of the state.
constexpr std::string_view Script = R"js('use strict';
const console_ = {
  windows: new Map(),
  state: {},
  register(view) {
    const section = document.createElement('section');
    section.id = 'window-' + view.name;
    section.className = 'window';
    const heading = document.createElement('h2');
    heading.textContent = view.title;
    section.appendChild(heading);
    document.getElementById('windows').appendChild(section);
    view.build(section);
    this.windows.set(view.name, view);
    if (this.state[view.name] !== undefined) view.update(this.state[view.name]);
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
      document.body.appendChild(script);
    }
  },
};
window.iplibConsole = console_;
console_.start();
)js";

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
)css";

constexpr std::array Assets{
    Asset{"/", "text/html; charset=utf-8", Page},
    Asset{"/console.js", "text/javascript; charset=utf-8", Script},
    Asset{"/console.css", "text/css; charset=utf-8", Styles},
};

}  // namespace

const Asset* findAsset(std::string_view path) {
    for (const Asset& asset : Assets)
        if (asset.path == path) return &asset;
    return nullptr;
}

}  // namespace iplib::console
