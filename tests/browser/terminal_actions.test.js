'use strict';
// The main window's operator actions on the real program with two simulated terminals:
// selecting in the tree, "Clear OUT commands", reconnect, a TTL flag whose one-byte code
// reaches the simulators, the list windows, the settings window, and remove with its
// confirmation. Screenshots of each window.
const fs = require('fs');
const path = require('path');
const {run, patienceMs} = require('./support');

run(async (site) => {
  const base = '127.71.' + (process.pid % 200 + 1) + '.';
  const first = base + (process.pid % 120 + 2);
  const second = base + (process.pid % 120 + 130);
  // 0072 answers after 100 ms, so that its queue holds commands for a while.
  await site.startTerminalsSeeingCommands([{number: '0071', address: first},
                                           {number: '0072', address: second, options: ['--delay', '100']}]);
  const [terminal71, terminal72] = site.terminals;
  const url = await site.startLibrary();
  const page = await site.openBrowser(url);
  const api = (call, body) => page.evaluate(([c, b]) => window.iplibConsole.api(c, b), [call, body]);
  const connected = (slot) => page.waitForSelector(`#terminal-tree li[data-slot="${slot}"][data-state="connected"]`,
                                                   {timeout: patienceMs});
  // Polled from here: the console's content security policy forbids the page-side
  // polling of waitForFunction.
  const until = async (what, check) => {
    const end = Date.now() + patienceMs;
    for (let value; !(value = await check());) {
      if (Date.now() > end) throw new Error('waited in vain for ' + (typeof what === 'function' ? what() : what));
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  const textOf = async (selector, pattern) => {
    let text = '';
    await until(() => selector + ' ' + pattern + ' (last seen: ' + text + ')', async () => {
      text = (await page.locator(selector).textContent()) || '';
      return pattern.test(text);
    });
    return text;
  };

  await connected(0);
  await connected(1);

  // The tree's selection is the library's; the test window's terminal field follows it.
  await page.locator('#terminal-tree li[data-slot="1"]').click();
  await textOf('#selected-number', /^0072$/);
  await textOf('#number-field', /0072/);
  if ((await api('actions')).selected !== 1) throw new Error('the library did not select slot 1');

  // "Clear OUT commands": of thirty commands queued at once, the one being sent stays.
  await page.evaluate(async () => {
    for (let i = 1; i <= 30; ++i) await window.iplibConsole.api('commands', {line: '0072,OUTTEST' + i});
  });
  await page.locator('#action-clear-out').click();
  await until('the queue of 0072 cleared', async () => (await api('terminals/1')).commandCount <= 1);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const delivered = terminal72.commands.filter((c) => c.startsWith('OUTTEST'));
  console.log('OUTTEST commands delivered before the clear: ' + delivered.length);
  if (delivered.length >= 30 || delivered.includes('OUTTEST30')) throw new Error('nothing was cleared: ' + delivered);
  await site.screenshot(page, 'terminal_actions_main');

  // Reconnect: the link closes, the error list says why, the terminal is connected again
  // and gets its clock setting anew.
  await page.locator('#open-errorlist').click();
  const before = terminal72.commands.length;
  await page.locator('#action-reconnect').click();
  await textOf('#error-list', new RegExp('Reconnect by request KB' + second.replace(/\./g, '\\.')));
  await site.commandReceived(terminal72, () => true, before);
  await connected(1);
  await site.screenshot(page, 'terminal_actions_error_list');

  // "TTL 1" on every terminal: its one byte, C1, reaches both simulators; off sends C4.
  await page.locator('#open-ttl').click();
  const sent71 = terminal71.commands.length;
  const sent72 = terminal72.commands.length;
  await page.locator('#ttl-1').check();
  await site.commandReceived(terminal71, (c) => c === '%193%', sent71);
  await site.commandReceived(terminal72, (c) => c === '%193%', sent72);
  await page.locator('#expander-step').click();
  await textOf('#expander-step', /^02$/);
  await site.screenshot(page, 'terminal_actions_ttl');
  await page.locator('#ttl-1').uncheck();
  await site.commandReceived(terminal71, (c) => c === '%196%', sent71);

  // The device list, built as its window opens.
  await page.locator('#open-devices').click();
  await textOf('#device-list', new RegExp(second.replace(/\./g, '\\.') + ' += 0072'));
  await textOf('#device-count', /^2 /);
  await site.screenshot(page, 'terminal_actions_lists');

  // The settings window, and the log files' help as a dialog.
  await page.locator('#open-general').click();
  await textOf('#total-delay', /5/);
  await page.locator('#log-files-information').click();
  await page.waitForSelector('#dialog[open]', {timeout: patienceMs});
  if (await page.locator('#dialog-title').textContent() !== 'LOG FILES INFORMATION') throw new Error('no help dialog');
  await site.screenshot(page, 'terminal_actions_settings_help');
  await page.locator('#dialog-buttons button').click();
  await page.locator('#answer-timeout').fill('12');
  await page.locator('#general-apply').click();
  await textOf('#general-answer', /applied/);
  if ((await api('general')).answerTimeout !== 12) throw new Error('the answer timeout was not applied');
  await site.screenshot(page, 'terminal_actions_settings');

  // A double click on the configuration folder copies it.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.locator('#config-folder').dblclick();
  await until('the folder on the clipboard', async () =>
    (await page.evaluate(() => navigator.clipboard.readText())) === site.config + '/');

  // Digits typed in the tree select the terminal they name once they rest.
  await page.locator('#terminal-tree').focus();
  await page.keyboard.type('71');
  await textOf('#selected-number', /^0071$/);

  // Remove, after its confirmation: the terminal leaves the tree and the list file.
  await page.locator('#terminal-tree li[data-slot="1"]').click();
  await textOf('#selected-number', /^0072$/);
  await page.locator('#action-remove').click();
  await page.waitForSelector('#dialog[open]', {timeout: patienceMs});
  const question = await page.locator('#dialog-text').textContent();
  if (!question.includes('0072')) throw new Error('the confirmation does not name the terminal: ' + question);
  await site.screenshot(page, 'terminal_actions_remove_confirmation');
  await page.locator('#dialog-buttons button', {hasText: 'YES'}).click();
  await until('one terminal in the tree', async () => (await page.locator('#terminal-tree li').count()) === 1);
  const list = fs.readFileSync(path.join(site.config, 'TCPIP.CFG'), 'latin1');
  if (list.includes('0072,')) throw new Error('0072 is still in the terminal list:\n' + list);
  await textOf('#selected-number', /^0071$/);
});
