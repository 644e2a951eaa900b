'use strict';
// The macros window on the real program with a simulated terminal: a macro added through
// the window's "Macro name:" dialog, given its terminal and commands in the editor, is
// saved to its file, and "TEST" sends its commands (not its comment) to the terminal,
// which prints what it received. Pictures of the three data exchange windows.
const fs = require('fs');
const path = require('path');
const {run, patienceMs, waitUntil} = require('./support');

run(async (site) => {
  const address = '127.73.' + (process.pid % 200 + 1) + '.' + (process.pid % 250 + 2);
  await site.startTerminalsSeeingCommands([{number: '0073', address}]);
  const terminal = site.terminals[0];
  const url = await site.startLibrary();
  const page = await site.openBrowser(url);
  await page.waitForSelector('#terminal-tree li[data-slot="0"][data-state="connected"]', {timeout: patienceMs});

  await page.click('#open-macros');
  await page.waitForSelector('#window-macros:not([hidden])');
  await page.click('#macro-add');
  await page.waitForSelector('#dialog[open]');
  const title = await page.textContent('#dialog-title');
  const question = await page.textContent('#dialog-text');
  if (title !== 'Add a new Macro command' || question !== 'Macro name:')
    throw new Error('the add dialog reads: ' + title + ' / ' + question);
  await page.fill('#dialog-input', 'Welcome');
  await page.click('#dialog-buttons button[value="OK"]');
  await page.waitForSelector('#macro-list li[data-name="Welcome"].selected', {timeout: patienceMs});
  await page.waitForSelector('#macro-editor:not([hidden])');
  if (await page.inputValue('#macro-description') !== 'Macro description ...')
    throw new Error('a new macro\'s description: ' + await page.inputValue('#macro-description'));

  await page.fill('#macro-terminals', '73');
  await page.fill('#macro-description', 'Screens of the entrance');
  await page.fill('#macro-commands', '\' the greeting\nHELLO FROM MACRO\n\n%7%BEEP \u00e9t\u00e9');
  // Saved by the library at its next tick; the list shows the terminal it goes to.
  await page.locator('#macro-list li[data-name="Welcome"] .associations', {hasText: '0073,'})
    .waitFor({timeout: patienceMs});
  const expected = '73\r\nScreens of the entrance\r\n\r\n\r\n\r\n\' the greeting\r\nHELLO FROM MACRO\r\n\r\n%7%BEEP \u00e9t\u00e9\r\n';
  const macroFile = path.join(site.config, 'Welcome.MAC');
  await waitUntil(() => fs.readFileSync(macroFile, 'latin1') === expected,
                  'Welcome.MAC holding ' + JSON.stringify(expected));

  await page.click('#macro-test');
  await site.commandReceived(terminal, (c) => /HELLO FROM MACRO/.test(c));
  const beep = await site.commandReceived(terminal, (c) => /BEEP/.test(c));
  if (!beep.includes('%7%BEEP %233%t%233%')) throw new Error('byte 7 and "\u00e9" did not arrive as bytes: ' + beep);
  if (terminal.commands.some((c) => c.includes('greeting'))) throw new Error('the comment was sent: ' + terminal.commands.join(' | '));
  await site.screenshot(page, 'macros_window');

  await page.click('#open-translator');
  await page.fill('#translator-search', 'MENU');
  await page.fill('#translator-replacement', 'PAQ:MS');
  await page.click('#translator-add');
  await page.locator('#translator-pairs tr', {hasText: 'PAQ:MS'}).waitFor({timeout: patienceMs});
  await page.check('#translator-recording');
  await page.fill('#command-form input[name="line"]', '0073,SHOW MENU');
  await page.click('#command-form button');
  await page.locator('#translator-recorded li', {hasText: '0073,SHOW MENU%3%'}).waitFor({timeout: patienceMs});
  await site.screenshotOf(page.locator('#window-translator'), 'translator_window');

  await page.click('#open-linkfiles');
  await page.locator('#linkfiles-files li.exists', {hasText: 'FILE_PAQ'}).first().waitFor({timeout: patienceMs});
  await site.screenshotOf(page.locator('#window-linkfiles'), 'link_files_window');
  await site.screenshot(page, 'data_exchange_windows');
});
