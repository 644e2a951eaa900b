/*
 * Builds the test window's browser script. build lays out rows of buttons and checkboxes whose
 * names match the server's button and flag names. Each button posts to "test/buttons/<name>" and
 * passes the answer to update. Each checkbox posts only its own flag to "test/flags". The target
 * field is sent on change, echoed as it is typed, and sent again with the buttons that act on it.
 * update writes the returned state into the page.
 */
#include "console/test_window.h"

namespace iplib::console {

// The test window: the target field with the label beside "RESET QST QBX-" repeating it,
// the buttons, the flags (each switched at once on the server), the automatic answers
// given, the periodic test's count and, while "KB" is on, the keys each terminal still has
// to press. Opening and closing the window tell the library; the repeating tests go on
// while it is hidden.
std::string_view testWindowFragment() {
    // A refused flag puts its checkbox back and shows the error. update leaves the target field
    // alone while it has focus, so what is being typed is not overwritten. In the keyboard list,
    // each terminal number is padded to four digits. Further key lines are indented by six spaces,
    // the width of the number plus two spaces. For example, terminal 7 with two lines shows "0007
    // " and the first line, then six spaces and the second line. Failures of test/open and
    // test/close are ignored.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  const flags = {};
  let target, targetEcho, answerCount, periodicCount, keyboard, showMac, answer;

  function row(parent) {
    const r = c.element('div', 'test-row');
    r.style.cssText = 'display:flex;flex-wrap:wrap;gap:0.6em;align-items:center;margin:0.4em 0;';
    parent.appendChild(r);
    return r;
  }

  // A button of the window; those that use the target send the field as typed.
  const usesTarget = new Set(['sendCommand', 'resetQuestions', 'tenLeds']);
  function button(parent, id, caption, name, tooltip) {
    const b = c.button(caption, async () => {
      update(await c.api('test/buttons/' + name, usesTarget.has(name) ? {target: target.value} : {}));
    }, answer);
    b.id = id;
    b.style.whiteSpace = 'pre';
    if (tooltip) b.title = tooltip;
    parent.appendChild(b);
    return b;
  }

  function flag(parent, id, name, caption, tooltip) {
    const label = c.element('label');
    const box = c.element('input');
    box.type = 'checkbox';
    box.id = id;
    if (tooltip) { box.title = tooltip; label.title = tooltip; }
    box.onchange = async () => {
      try {
        update(await c.api('test/flags', {[name]: box.checked}));
        answer.className = 'answer'; answer.textContent = '';
      } catch (e) {
        box.checked = !box.checked;
        answer.className = 'answer refused'; answer.textContent = e.message;
      }
    };
    label.appendChild(box);
    if (caption) label.appendChild(document.createTextNode(' ' + caption));
    parent.appendChild(label);
    flags[name] = box;
    return label;
  }

  function build(section) {
    answer = c.element('span', 'answer');
    answer.id = 'test-answer';

    const targetRow = row(section);
    target = c.element('input');
    target.type = 'text';
    target.id = 'test-target';
    target.title = 'Terminal number * = all';
    target.placeholder = 'Terminal number * = all';
    target.style.minWidth = '8em';
    target.value = '01';
    target.oninput = () => { targetEcho.textContent = target.value; };
    target.onchange = async () => {
      try {
        await c.api('test/target', {target: target.value});
        answer.className = 'answer'; answer.textContent = '';
      } catch (e) { answer.className = 'answer refused'; answer.textContent = e.message; }
    };
    targetRow.append(c.element('label', '', 'Terminal number * = all'), target);
    button(targetRow, 'test-send-command', 'Send Command QBX-', 'sendCommand');
    button(targetRow, 'test-reset-questions', 'RESET QST QBX-', 'resetQuestions');
    targetEcho = c.element('b', '', '01');
    targetEcho.id = 'test-target-echo';
    targetRow.appendChild(targetEcho);
    button(targetRow, 'test-ten-leds', '10 LED', 'tenLeds');
    flag(targetRow, 'test-led-repeat', 'ledRepeat', 'repeat', '10 LED every 2 s');

    const allRow = row(section);
    button(allRow, 'test-all-beeps', 'ALL 3 BEEPS', 'allThreeBeeps', 'ALL QBX =  *');
    button(allRow, 'test-automatic', 'AUTOMATIC', 'automatic');
    button(allRow, 'test-time-date', 'All Time & Date', 'allTimeAndDate');
    button(allRow, 'test-camera', 'Cam\u00e9ra Zavio test', 'cameraTest');
    button(allRow, 'test-bridge', 'Tst Bridge     ', 'bridgeTest', 'Vous devez brancher le LOOP sur le port s\u00e9rie');
    flag(allRow, 'test-bridge-repeat', 'bridgeRepeat', 'repeat', 'Tst Bridge every 3 s');
    showMac = button(allRow, 'test-show-mac', 'Show MAC', 'showMac');

    const flagRow = row(section);
    flag(flagRow, 'test-answer-auto', 'answerAuto', 'ANSWER AUTO.');
    flag(flagRow, 'test-answer-beep', 'answerBeep', '', 'BIP ON OR OFF');
    flag(flagRow, 'test-kb', 'keyboardTest', 'KB');
    flag(flagRow, 'test-periodic', 'periodicTest', 'AUTOMATIC');
    periodicCount = c.element('span', 'answer');
    periodicCount.id = 'test-periodic-count';
    flagRow.appendChild(periodicCount);

    const countRow = row(section);
    answerCount = c.element('span');
    answerCount.id = 'test-answer-count';
    countRow.append(c.element('b', '', 'Automatic answers:'), answerCount);

    keyboard = c.element('pre', 'queue');
    keyboard.id = 'test-keyboard';
    keyboard.hidden = true;
    section.appendChild(keyboard);

    const closeRow = row(section);
    const close = c.element('button', '', 'CLOSE');
    close.type = 'button';
    close.id = 'test-close';
    close.onclick = () => c.close('test');
    closeRow.append(close, answer);
  }

  function update(state) {
    if (document.activeElement !== target && target.value !== state.target) {
      target.value = state.target;
      targetEcho.textContent = state.target;
    }
    for (const [name, box] of Object.entries(flags)) box.checked = state[name];
    periodicCount.textContent = 'count ' + state.periodicCount;
    answerCount.textContent = String(state.answerCount);
    showMac.hidden = !state.showMacVisible;
    keyboard.hidden = !state.keyboardTest;
    if (state.keyboardTest) {
      const lines = ['Keys still to press (KB):'];
      for (const t of state.keyboard) lines.push(String(t.number).padStart(4, '0') + '  ' + t.remaining.join('\n      '));
      lines.push('every other terminal: ' + state.keyList.join(' / '));
      keyboard.textContent = lines.join('\n');
    }
  }

  c.register({name: 'test', title: 'TEST', secondary: true, build, update,
              opened() { c.api('test/open', {}).catch(() => {}); },
              closed() { c.api('test/close', {}).catch(() => {}); }});
})();
)js";
}

}  // namespace iplib::console
