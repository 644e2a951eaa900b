'use strict';
// The command translator's window on the real program with a simulated terminal: a pair
// added in the window rewrites the command the customer's software sends before it
// reaches the terminal; with "COMMAND FROM YOUR SOFTWARE" checked the line is listed and a
// click copies it into the search field; "REMOVE" takes the selected pair out of the files.
const fs = require('fs');
const path = require('path');
const {run, patienceMs, waitUntil} = require('./support');

run(async (site) => {
  const address = '127.73.' + (process.pid % 25 + 201) + '.' + (process.pid % 250 + 2);
  await site.startTerminalsSeeingCommands([{number: '0074', address}]);
  const terminal = site.terminals[0];
  const url = await site.startLibrary();
  const page = await site.openBrowser(url);
  await page.waitForSelector('#terminal-tree li[data-slot="0"][data-state="connected"]', {timeout: patienceMs});

  await page.click('#open-translator');
  await page.fill('#translator-search', 'HELLO%7%');
  await page.fill('#translator-replacement', 'BONJOUR %12%\u00e0');
  await page.click('#translator-add');
  await page.locator('#translator-pairs tr', {hasText: 'BONJOUR %12%\u00e0'}).waitFor({timeout: patienceMs});
  const searchFile = path.join(site.config, 'SEARCH_AND_REPLACE_INPUT.CFG');
  const replacementFile = path.join(site.config, 'SEARCH_AND_REPLACE_OUTPUT.CFG');
  if (fs.readFileSync(replacementFile, 'latin1') !== 'BONJOUR %12%\u00e0\r\n')
    throw new Error('the replacement file holds ' + JSON.stringify(fs.readFileSync(replacementFile, 'latin1')));
  await page.check('#translator-recording');

  // The customer's software writes its command file, then renames it to the ready name.
  const work = path.join(site.config, 'FILE_COM.TMP');
  fs.writeFileSync(work, Buffer.from('0074,SAY HELLO\x07 NOW\r\n', 'latin1'));
  fs.renameSync(work, path.join(site.config, 'FILE_COM.OK'));
  await site.commandReceived(terminal, (c) => /SAY BONJOUR %12%%224% NOW/.test(c));

  const recorded = page.locator('#translator-recorded li', {hasText: 'SAY BONJOUR %12%%224% NOW'});
  await recorded.waitFor({timeout: patienceMs});
  const line = await recorded.textContent();
  await recorded.click();
  await waitUntil(async () => await page.inputValue('#translator-search') === line, 'the line in the search field');
  if (await page.inputValue('#translator-replacement') !== 'BONJOUR %12%\u00e0')
    throw new Error('the replacement typed was lost: ' + await page.inputValue('#translator-replacement'));
  await site.screenshotOf(page.locator('#window-translator'), 'translator_window_recorded');

  await page.click('#translator-pairs tr[data-index="0"]');
  await page.waitForSelector('#translator-pairs tr.selected[data-index="0"]', {timeout: patienceMs});
  if (await page.inputValue('#translator-search') !== 'HELLO%7%') throw new Error('the selected pair is not shown');
  await page.click('#translator-remove');
  await page.waitForSelector('#translator-pairs tr', {state: 'detached', timeout: patienceMs});
  if (fs.readFileSync(searchFile, 'latin1') !== '') throw new Error('the pair is still in ' + searchFile);
});
