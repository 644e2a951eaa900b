'use strict';
// The main window on the real program with a simulated terminal: the tree shows the
// terminal connected, and its icon turns to closed within a second of the simulator
// dropping the link, pushed over the WebSocket without a reload.
const {run, patienceMs} = require('./support');

run(async (site) => {
  const address = '127.66.' + (process.pid % 200 + 1) + '.' + (process.pid % 250 + 2);
  await site.startTerminals([{number: '0061', address}]);
  const url = await site.startLibrary();
  const page = await site.openBrowser(url);

  const entry = page.locator('#terminal-tree li[data-slot="0"]');
  await entry.waitFor({timeout: patienceMs});
  await page.waitForSelector('#terminal-tree li[data-slot="0"][data-state="connected"]', {timeout: patienceMs});
  const label = await entry.locator('.label').textContent();
  if (!label.startsWith('0061,' + address + ',')) throw new Error('label: ' + label);
  await entry.click();
  await page.locator('#window-main .field', {hasText: /^0061,/}).first().waitFor({timeout: patienceMs});
  await site.screenshot(page, 'main_window');

  const navigations = [];
  page.on('framenavigated', (frame) => navigations.push(frame.url()));
  const droppedAt = Date.now();
  site.terminals[0].process.kill('SIGKILL');
  await page.waitForSelector('#terminal-tree li[data-slot="0"]:not([data-state="connected"]) .icon:not(.state-connected)',
                             {timeout: 1000});
  console.log('icon changed ' + (Date.now() - droppedAt) + ' ms after the link was dropped');
  if (navigations.length) throw new Error('the page reloaded: ' + navigations.join(', '));
  await site.screenshot(page, 'main_window_closed');
});
