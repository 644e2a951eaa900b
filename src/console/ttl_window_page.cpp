/*
 * Returns the TTL window's browser script as a raw string literal. The script builds four output
 * flags, TTL AUTO and the expander frame, and posts each click to ttl/<action>. update() then sets
 * every control from the live state, so the chaser's moves show without a reload.
 */
#include "console/ttl_window.h"

namespace iplib::console {

// Four flags, "TTL AUTO", and the expander frame with its step button and "All"; every
// flag shows the library's state (the chaser moves them), a click asks for the change.
std::string_view ttlWindowFragment() {
    // flag() puts a checkbox back when its call fails and shows the refusal in the shared answer
    // span. The step button's caption comes only from the live state. A click on the frame counts
    // only when it lands on the fieldset itself or its legend, so clicks on the step button or the
    // All flag do not also send expander-frame.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  const flags = [];
  let chaser, step, all, answer;

  function flag(parent, id, text, change) {
    const box = c.element('label', 'flag');
    const input = c.element('input'); input.type = 'checkbox'; input.id = id;
    input.onchange = async () => {
      try { await change(input.checked); answer.className = 'answer'; answer.textContent = ''; }
      catch (e) { input.checked = !input.checked; answer.className = 'answer refused'; answer.textContent = e.message; }
    };
    box.append(input, c.element('span', '', ' ' + text));
    parent.appendChild(box);
    return input;
  }

  function build(section) {
    answer = c.element('span', 'answer');
    const outputs = c.element('div', 'flags');
    for (let output = 1; output <= 4; ++output)
      flags.push(flag(outputs, 'ttl-' + output, 'TTL ' + output, (on) => c.api('ttl/output', {output, on})));
    chaser = flag(outputs, 'ttl-auto', 'TTL AUTO', (on) => c.api('ttl/auto', {on}));

    const expander = c.element('fieldset', 'expander');
    expander.id = 'expander';
    expander.title = 'Click on the frame: back to output 01';
    expander.appendChild(c.element('legend', '', 'Output expander'));
    step = c.button('01', () => c.api('ttl/expander-step', {}), answer);
    step.id = 'expander-step';
    step.classList.add('step');
    expander.appendChild(step);
    all = flag(expander, 'expander-all', 'All', (on) => c.api('ttl/expander-all', {on}));
    expander.onclick = (event) => {
      if (event.target === expander || event.target.tagName === 'LEGEND')
        c.api('ttl/expander-frame', {}).catch((e) => { answer.className = 'answer refused'; answer.textContent = e.message; });
    };
    section.append(outputs, expander, answer);
  }

  function update(state) {
    state.ttl.forEach((on, i) => { flags[i].checked = on; });
    chaser.checked = state.auto;
    step.textContent = state.expanderStep;
    all.checked = state.expanderAll;
  }

  c.register({name: 'ttl', title: 'TTL outputs', secondary: true, build, update});
})();
)js";
}

}  // namespace iplib::console
