/*
 * Holds the Bells window's browser script as one raw string. The script registers a secondary
 * window named bells with the page frame's iplibConsole object. build() creates the controls once.
 * update() takes each pushed state and opens or closes the section to follow the library's visible
 * flag, and show() redraws every control from a state. Each operator action posts to
 * /api/bells/<action> through post(), which shows the returned state at once instead of waiting
 * for the next push. act() adds the refusal text and a fresh read of the state.
 */
#include "console/bells_window.h"

namespace iplib::console {

// The day selector with today marked, the "EDIT" switch and "APPLY", the next bell, the
// bells of the day shown (a click selects one), the five fields of the selected bell,
// "ADD", "REMOVE", "Copy this day to every day", "TEST NOW", and the break with its
// countdown. Fields and table buttons are enabled only in edit mode. Leaving the page
// while editing leaves edit mode, as a window that loses focus does.
std::string_view bellsWindowFragment() {
    // show() reuses the table's rows and only adds or removes the difference, so a row's click
    // reads its current position from dataset.row rather than one fixed when the row was made. An
    // input that has focus keeps what is being typed while pushes arrive. Days are numbered from 1
    // on Sunday: state.day 2 gives days[1], Monday. A row is marked next only when the day shown
    // is today and its time equals the next bell's. The hidden-page handler posts apply with a
    // keepalive fetch, which can still complete as the page goes away.
    return R"js('use strict';
(() => {
  const c = window.iplibConsole;
  const days = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
  const fields = [['time', 'Time (HHMMSS)'], ['reserved', 'Reserved'], ['terminal', 'Terminal'],
                  ['output', 'Bell (1-4)'], ['delay', 'Delay (s)']];
  let section, daySelect, editSwitch, nextLine, list, answer, pauseLine, pauseText, countdown;
  const inputs = {};
  const editButtons = [];
  let shown = null;        // the last state shown
  let wasVisible = false;

  // The page allows no inline style elements: the window's rules go in through the CSSOM.
  c.styles(`
#window-bells.editing { border-color: #d97706; box-shadow: 0 0 0 2px #fde68a; }
#window-bells .edit-flag { font-weight: bold; color: #b45309; }
#window-bells:not(.editing) .edit-flag { display: none; }
table.bells { border-collapse: collapse; font-family: monospace; margin: 0.5em 0; min-width: 36em; }
table.bells th, table.bells td { border: 1px solid #e5e7eb; padding: 0.15em 0.8em; text-align: left; }
table.bells th { background: #f3f4f6; font-family: system-ui, sans-serif; }
table.bells tbody tr { cursor: pointer; }
table.bells tbody tr.selected { background: #dbeafe; }
table.bells tbody tr.next td:first-child::after { content: ' \u25C0 next'; color: #047857; }
.bell-fields input { min-width: 7em; width: 8em; font-family: monospace; }
.bells-next { font-weight: bold; margin: 0.3em 0; }`);

  function timeShown(time) {
    return /^\d{6}$/.test(time) ? time.slice(0, 2) + ':' + time.slice(2, 4) + ':' + time.slice(4) : time;
  }

  async function post(action, body = {}) {
    const state = await c.api('bells/' + action, body);
    show(state);
    return state;
  }

  function labelled(parent, text, control) {
    const label = c.element('label', '', text + ' ');
    label.appendChild(control);
    parent.appendChild(label);
    return control;
  }

  function build(s) {
    section = s;
    answer = c.element('span', 'answer');
    answer.id = 'bells-answer';
    const top = c.element('form');
    top.onsubmit = (event) => event.preventDefault();
    daySelect = c.element('select');
    daySelect.id = 'bells-day';
    days.forEach((name, i) => { const o = c.element('option', '', name); o.value = i + 1; daySelect.appendChild(o); });
    daySelect.onchange = () => act('day', {day: Number(daySelect.value)});
    labelled(top, 'Day', daySelect);
    editSwitch = c.element('input');
    editSwitch.type = 'checkbox';
    editSwitch.id = 'bells-edit';
    editSwitch.onchange = () => act('edit', {on: editSwitch.checked});
    labelled(top, 'EDIT', editSwitch);
    const apply = c.button('APPLY', () => post('apply'), answer);
    apply.id = 'bells-apply';
    top.append(apply, c.element('span', 'edit-flag', 'Edit mode: every change is written at once; APPLY ends it'));
    section.appendChild(top);

    nextLine = c.element('div', 'bells-next');
    nextLine.id = 'bells-next';
    section.appendChild(nextLine);

    list = c.element('table', 'bells');
    list.id = 'bell-list';
    const head = c.element('tr');
    for (const [, title] of fields) head.appendChild(c.element('th', '', title));
    list.appendChild(c.element('thead')).appendChild(head);
    list.appendChild(c.element('tbody'));
    section.appendChild(list);

    const edit = c.element('form', 'bell-fields');
    edit.onsubmit = (event) => event.preventDefault();
    for (const [name, title] of fields) {
      const input = c.element('input');
      input.type = 'text';
      input.id = 'bell-' + name;
      input.autocomplete = 'off';
      input.disabled = true;
      // Sent as the field is left, when its rule applies (a time typed 8 becomes 800000).
      input.onchange = () => act('field', {field: name, value: input.value});
      inputs[name] = labelled(edit, title, input);
    }
    section.appendChild(edit);

    const buttons = c.element('form');
    buttons.onsubmit = (event) => event.preventDefault();
    const add = c.button('ADD', () => post('add'), answer);
    add.id = 'bells-add';
    const remove = c.button('REMOVE', () => post('remove'), answer);
    remove.id = 'bells-remove';
    const copy = c.button('Copy this day to every day', async () => {
      const day = days[shown.day - 1];
      if (await c.confirm('Copy this day to every day',
                          'The bells of ' + day + ' replace the bells of every other day.')) await post('copy');
    }, answer);
    copy.id = 'bells-copy';
    editButtons.push(add, remove, copy);
    editButtons.forEach((b) => { b.disabled = true; });  // until the state says edit mode
    const test = c.button('TEST NOW', () => post('test'), answer);
    test.id = 'bells-test';
    const close = c.button('CLOSE', async () => c.close('bells'));
    buttons.append(add, remove, copy, test, close, answer);
    section.appendChild(buttons);

    pauseLine = c.element('form');
    pauseLine.id = 'bells-pause';
    pauseLine.onsubmit = (event) => event.preventDefault();
    pauseText = c.element('span');
    countdown = c.element('b');
    countdown.id = 'bells-pause-countdown';
    const pauseTest = c.button('Test', () => post('pause'), answer);
    pauseTest.id = 'bells-pause-test';
    pauseLine.append(pauseText, pauseTest, countdown);
    section.appendChild(pauseLine);

    // A window that is left while editing leaves edit mode.
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden' && shown && shown.editMode && !section.hidden)
        fetch('/api/bells/apply', {method: 'POST', keepalive: true,
                                   headers: {'Content-Type': 'application/json'}, body: '{}'});
    });
  }

  // An action whose refusal is shown beside the buttons; the window then shows the
  // library's state again, so a refused change does not stay on the screen.
  async function act(action, body) {
    try {
      await post(action, body);
      answer.className = 'answer'; answer.textContent = '';
    } catch (e) {
      answer.className = 'answer refused'; answer.textContent = e.message;
      const again = await c.api('bells').catch(() => null);
      if (again) show(again);
    }
  }

  function show(state) {
    shown = state;
    const editing = state.editMode;
    section.classList.toggle('editing', editing);
    daySelect.value = String(state.day);
    daySelect.disabled = !editing;
    for (const o of daySelect.options) o.textContent = days[o.value - 1] + (Number(o.value) === state.today ? ' (today)' : '');
    editSwitch.checked = editing;
    editButtons.forEach((b) => { b.disabled = !editing; });
    const n = state.next;
    nextLine.textContent = n ? 'Next bell: ' + timeShown(n.time) + ', terminal ' + n.terminal + ', bell ' + n.output +
                               ', ' + n.delay + ' s' : 'No bell left today';
    if (state.bells) {
      const body = list.tBodies[0];
      const rows = body.rows;
      while (rows.length > state.bells.length) body.lastChild.remove();
      state.bells.forEach((bell, i) => {
        let row = rows[i];
        if (!row) {
          row = c.element('tr');
          for (let k = 0; k < fields.length; ++k) row.appendChild(c.element('td'));
          row.onclick = () => act('select', {row: Number(row.dataset.row)});
          body.appendChild(row);
        }
        row.dataset.row = i;
        row.classList.toggle('selected', i === state.selected);
        row.classList.toggle('next', !!n && state.day === state.today && bell.time === n.time);
        fields.forEach(([name], k) => { row.cells[k].textContent = name === 'time' ? timeShown(bell.time) : bell[name]; });
      });
      const picked = state.selected === null ? null : state.bells[state.selected];
      for (const [name] of fields) {
        const input = inputs[name];
        input.disabled = !editing || !picked;
        if (document.activeElement !== input) input.value = picked ? picked[name] : '';
      }
    }
    const p = state.pause;
    pauseLine.style.display = p.present ? '' : 'none';  // forms are flex boxes: `hidden` would not hide it
    pauseText.textContent = 'Break: terminal ' + p.terminal + ', bell ' + p.bell + ', ' + p.length + ' s ';
    countdown.textContent = p.countdown === null ? '' : ' ' + p.countdown + ' s left';
  }

  function update(state) {
    // The library shows and hides this window too (a hidden library hides it).
    if (state.visible && !wasVisible) c.open('bells');
    else if (!state.visible && wasVisible) c.close('bells');
    wasVisible = state.visible;
    if (!section.hidden) show(state);
  }

  c.register({name: 'bells', title: 'Bells', secondary: true, build, update,
              opened() { wasVisible = true; post('open').catch((e) => c.message('Bells', e.message)); },
              closed() { wasVisible = false; post('close').catch(() => {}); }});
})();
)js";
}

}  // namespace iplib::console
