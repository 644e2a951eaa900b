'use strict';
// The "DATA EXCHANGE FOLDER" window on the real program: a folder typed in the window
// becomes the link folder at once (a command file written there reaches the simulated
// terminal), and closing the window with the choice unsaved asks "SAVE CONFIG ?", whose
// "Yes" writes LINK.CFG.
const fs = require('fs');
const path = require('path');
const {run, patienceMs, waitUntil} = require('./support');

run(async (site) => {
  const address = '127.73.' + (process.pid % 25 + 226) + '.' + (process.pid % 250 + 2);
  await site.startTerminalsSeeingCommands([{number: '0075', address}]);
  const url = await site.startLibrary();
  const page = await site.openBrowser(url);
  await page.waitForSelector('#terminal-tree li[data-slot="0"][data-state="connected"]', {timeout: patienceMs});

  await page.click('#open-linkfiles');
  const folder = path.join(site.root, 'exchange');
  fs.mkdirSync(folder);
  await page.fill('#linkfiles-folder', folder);
  await page.press('#linkfiles-folder', 'Enter');
  await waitUntil(async () => await page.inputValue('#linkfiles-folder') === folder + '/', 'the folder shown');
  if (!fs.existsSync(path.join(folder, 'TST.TST'))) throw new Error('the folder was not tested with TST.TST');

  const work = path.join(folder, 'FILE_COM.TMP');
  fs.writeFileSync(work, '0075,FROM THE NEW FOLDER\r\n');
  fs.renameSync(work, path.join(folder, 'FILE_COM.OK'));
  await site.commandReceived(site.terminals[0], (c) => /FROM THE NEW FOLDER/.test(c));
  await site.screenshotOf(page.locator('#window-linkfiles'), 'link_files_window_new_folder');

  await page.click('#window-linkfiles h2 button.close');
  await page.waitForSelector('#dialog[open]', {timeout: patienceMs});
  const question = (await page.textContent('#dialog-title')) + ' / ' + (await page.textContent('#dialog-text'));
  if (question !== 'SAVE CONFIG / SAVE CONFIG ?') throw new Error('closing asked: ' + question);
  await page.click('#dialog-buttons button[value="Yes"]');
  const linkCfg = path.join(site.config, 'LINK.CFG');
  await waitUntil(() => fs.existsSync(linkCfg), 'LINK.CFG written');
  const lines = fs.readFileSync(linkCfg, 'latin1').split('\r\n');
  if (lines[3] !== folder + '/') throw new Error('LINK.CFG holds ' + JSON.stringify(lines));
});
