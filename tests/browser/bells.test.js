'use strict';
// The automation windows on the real program with a simulated terminal: a bell added and
// filled in the bells window in edit mode is written to today's day file and, with
// TEST NOW, its ringing command reaches the terminal; the card validation and packet
// search-and-replace windows show their lists. A screenshot of each window.
const fs = require('fs');
const path = require('path');
const {run, patienceMs} = require('./support');

run(async (site) => {
  const address = '127.74.' + (process.pid % 200 + 1) + '.' + (process.pid % 250 + 2);
  await site.startTerminalsSeeingCommands([{number: '0074', address}]);
  fs.writeFileSync(path.join(site.config, 'VeskalLibVal.txt'),
                   "' cards of the site\r\n$DOOR_DELAY$,5\r\n$MSG_FOUND$,Bonjour $USRNAME$\r\n" +
                   '1234,\xC9mile Zola,\r\n5678,Zo\xE9 Martin,\r\n', 'latin1');
  // The break: terminal 0074, bell 3, 2 s, a pause of 30 s, then 4 s.
  fs.writeFileSync(path.join(site.config, 'LIB_PAUSE.TXT'), '0074\r\n3\r\n2\r\n30\r\n4\r\n');
  fs.writeFileSync(path.join(site.config, 'SEARCH_REPLACE_PAQ.TXT'), "' old badges\r\n4711,9\r\n0815,1002\r\n");
  const url = await site.startLibrary();
  const page = await site.openBrowser(url);
  await page.waitForSelector('#terminal-tree li[data-slot="0"][data-state="connected"]', {timeout: patienceMs});

  // The bells: edit mode, a new bell filled field by field (each rule applies as the
  // field is left), written at once, then APPLY and TEST NOW.
  await page.click('#open-bells');
  const bells = page.locator('#window-bells');
  await bells.waitFor({state: 'visible', timeout: patienceMs});
  await page.locator('#bells-next', {hasText: /bell/}).waitFor({timeout: patienceMs});
  if (!(await page.isDisabled('#bells-add'))) throw new Error('ADD is enabled outside edit mode');
  await page.check('#bells-edit');
  await page.waitForSelector('#window-bells.editing', {timeout: patienceMs});
  await page.click('#bells-add');
  const row = page.locator('#bell-list tbody tr.selected');
  await row.waitFor({timeout: patienceMs});
  const typed = [['#bell-time', '235959', '23:59:59'], ['#bell-terminal', '74', '0074'],
                 ['#bell-output', '2', '2'], ['#bell-delay', '7', '07']];
  for (const [input, value, shown] of typed) {
    await page.fill(input, value);
    await page.press(input, 'Tab');
    const column = {'#bell-time': 1, '#bell-terminal': 3, '#bell-output': 4, '#bell-delay': 5}[input];
    await row.locator(`td:nth-child(${column})`, {hasText: shown}).waitFor({timeout: patienceMs});
  }
  const day = await page.inputValue('#bells-day');
  const dayFile = fs.readFileSync(path.join(site.config, 'CLOCHE.' + day), 'latin1');
  if (!/^235959\r$/m.test(dayFile) || !/^0074\r$/m.test(dayFile)) throw new Error('CLOCHE.' + day + ':\n' + dayFile);
  await site.screenshot(page, 'bells_edit_mode');

  await page.click('#bells-apply');
  await page.waitForSelector('#window-bells:not(.editing)', {timeout: patienceMs});
  await page.locator('#bells-next', {hasText: '23:59:59'}).waitFor({timeout: patienceMs});
  if (!(await page.isDisabled('#bell-time'))) throw new Error('the fields are editable outside edit mode');
  const pressedAt = Date.now();
  await page.click('#bells-test');
  const rung = await site.commandReceived(site.terminals[0], (c) => /%221%07><T2T07/.test(c));
  console.log('TEST NOW reached the terminal after ' + (Date.now() - pressedAt) + ' ms: ' + rung);
  // The break's test rings its first part and shows the countdown.
  await page.click('#bells-pause-test');
  await site.commandReceived(site.terminals[0], (c) => /%222%02><T3T02/.test(c));
  await page.locator('#bells-pause-countdown', {hasText: /\d+ s left/}).waitFor({timeout: patienceMs});
  await site.screenshot(page, 'bells');
  await bells.locator('button.close').click();
  await bells.waitFor({state: 'hidden', timeout: patienceMs});

  // Card validation: the list as read, with its first two lines.
  await page.click('#open-validation');
  const entries = page.locator('#validation-list li');
  await entries.nth(3).waitFor({timeout: patienceMs});
  const first = await entries.first().textContent();
  if (!/^\*Last sync: Date:\d\d-\d\d-\d{4} Time:\d\d:\d\d:\d\d Records:3$/.test(first)) throw new Error('first line: ' + first);
  await page.locator('#validation-list li', {hasText: '1234,\u00c9mile Zola,'}).waitFor({timeout: patienceMs});
  await page.locator('#validation-status', {hasText: 'door delay 05 s'}).waitFor({timeout: patienceMs});
  await page.click('#validation-sync');
  await site.screenshot(page, 'validation');
  await page.locator('#window-validation button.close').click();

  // Packet search and replace: the pairs and the time of the last load.
  await page.click('#open-packet-replace');
  await page.locator('#packet-replace-pairs tbody tr').nth(1).waitFor({timeout: patienceMs});
  await page.locator('#packet-replace-last-load', {hasText: /Last load: \d\d:\d\d:\d\d \d\d-\d\d-\d{4}/})
    .waitFor({timeout: patienceMs});
  await site.screenshot(page, 'packet_replace');
});
