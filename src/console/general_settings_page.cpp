/*
 * Holds the general settings window's script, which that window's fragment() returns. The form
 * sends only the fields the operator changed to POST /api/general and redraws from the answer; the
 * reset button posts resetTiming alone, and the help button fetches the log files text and shows
 * it in a message. Between applies, the live state redraws the editable fields only while nothing
 * is edited, but always redraws the total reconnect delay, the error and delay log switches and
 * the stored settings.
 */
#include "console/general_settings_window.h"

namespace iplib::console {

// The settings an operator changes here (answer timeout, connection timing, the log
// switch) as a form applied at once, all or nothing; the rest of the settings file as it
// stands; and the log files' help.
std::string_view generalSettingsFragment() {
    // The slider holds tenths of a second from 4 to 20, and its label divides by 10, so 15 shows
    // 1.5 sec. A field joins the edited set on any input, even when it is set back to its old
    // value. The set is emptied only by a successful apply or by opening the window, so a refused
    // apply keeps the typed values and sends them again. Submitting with nothing edited posts {},
    // which changes nothing and just redraws. A successful reset empties the set, and shown()
    // overwrites any unsent edits.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  let form, timeout, timeoutShown, interval, reconnect, total, log, logErrors, logDelays, stored, answer;
  // The fields the operator changed since the last apply: only they are sent, so that an
  // answer timeout of 3 read from the file stays 3 until the slider is moved.
  const edited = new Set();

  function row(parent, label, ...items) {
    const r = c.element('div', 'field');
    r.appendChild(c.element('b', '', label));
    for (const item of items) r.appendChild(typeof item === 'string' ? c.element('span', '', ' ' + item + ' ') : item);
    parent.appendChild(r);
    return r;
  }
  function number(id, min, max) {
    const input = c.element('input'); input.type = 'number'; input.id = id; input.min = min; input.max = max;
    input.oninput = () => { edited.add(id); };
    return input;
  }
  function shown(state) {
    timeout.value = state.answerTimeout;
    timeoutShown.textContent = state.answerTimeoutSeconds.toFixed(1) + ' sec.';
    interval.value = state.connectInterval;
    reconnect.value = state.reconnectDelay;
    log.checked = state.logActivity;
  }
  async function apply(body) {
    try {
      shown(await c.api('general', body));
      edited.clear();
      answer.className = 'answer'; answer.textContent = 'applied';
    } catch (e) { answer.className = 'answer refused'; answer.textContent = e.message; }
  }

  function build(section) {
    answer = c.element('span', 'answer');
    answer.id = 'general-answer';
    form = c.element('form', 'settings');
    form.id = 'general-form';
    const fields = c.element('div');
    timeout = number('answer-timeout', 4, 20); timeout.type = 'range';
    timeoutShown = c.element('span', 'answer');
    timeout.oninput = () => { edited.add('answer-timeout'); timeoutShown.textContent = (timeout.value / 10).toFixed(1) + ' sec.'; };
    row(fields, 'Answer timeout:', timeout, timeoutShown);
    interval = number('connect-interval', 0, 65535);
    row(fields, 'Delay between 2 QBX:', interval, 'ml sec');
    reconnect = number('reconnect-delay', 1, 32766);
    row(fields, 'Delay before reconnect:', reconnect, 'X interval');
    total = c.element('span'); total.id = 'total-delay';
    row(fields, 'Total delay to recconect a QBX:', total, 'sec.');
    log = c.element('input'); log.type = 'checkbox'; log.id = 'log-activity';
    log.onchange = () => { edited.add('log-activity'); };
    logErrors = c.element('span', 'answer'); logDelays = c.element('span', 'answer');
    row(fields, 'LOG ACTIVITY, ERROR AND DELAY', log, logErrors, logDelays);
    const apply_ = c.element('button', '', 'Apply'); apply_.id = 'general-apply';
    const reset = c.button('Reset to default', () => apply({resetTiming: true}), answer);
    reset.id = 'timing-reset';
    const help = c.button('LOG FILES INFORMATION', async () => {
      const info = await c.api('general/log-files');
      await c.message(info.title, info.text);
    }, answer);
    help.id = 'log-files-information';
    const buttons = c.element('div', 'buttons');
    buttons.append(apply_, reset, help, answer);
    form.append(fields, buttons);
    form.onsubmit = (event) => {
      event.preventDefault();
      const body = {};
      if (edited.has('answer-timeout')) body.answerTimeout = Number(timeout.value);
      if (edited.has('connect-interval')) body.connectInterval = Number(interval.value);
      if (edited.has('reconnect-delay')) body.reconnectDelay = Number(reconnect.value);
      if (edited.has('log-activity')) body.logActivity = log.checked;
      apply(body);
    };
    section.appendChild(form);
    section.appendChild(c.element('b', '', 'SETUP.CFG (changed in their own windows)'));
    stored = c.element('pre', 'queue');
    stored.id = 'stored-settings';
    section.appendChild(stored);
  }

  function update(state) {
    // What the operator is typing stays until applied; the rest follows the library.
    if (!edited.size) shown(state);
    total.textContent = ' ' + state.totalReconnectSeconds + ' ';
    logErrors.textContent = ' (error log ' + (state.logErrors ? 'on' : 'off') + ',';
    logDelays.textContent = ' delay log ' + (state.logDelays ? 'on' : 'off') + ')';
    stored.textContent = 'Call-in port: ' + state.callInPort + '\nInternet Cloud: ' + (state.internetCloud ? 'on' : 'off') +
      '\nFingerprint synchronisation: ' + (state.fingerprintSync ? 'on' : 'off') +
      '\nFingerprint template folder: ' + (state.templateFolder || '(the configuration folder)');
  }

  c.register({name: 'general', title: 'General settings and logs', secondary: true, build, update,
              opened() { edited.clear(); if (c.state.general) shown(c.state.general); }});
})();
)js";
}

}  // namespace iplib::console
