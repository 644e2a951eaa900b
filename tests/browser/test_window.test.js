'use strict';
// The test window on the real program with a simulated terminal 0012: opened from its
// button (the library is told), "Send Command QBX-" with the target "0012" sends the sample
// lines to terminal 0012, seen arriving at the simulator in order, "KB" shows the keyboard
// test's list, and "CLOSE" hides the window (the library is told again).
const {run, patienceMs} = require('./support');

run(async (site) => {
  const address = '127.75.' + (process.pid % 200 + 1) + '.' + (process.pid % 250 + 2);
  await site.startTerminalsSeeingCommands([{number: '0012', address}]);
  const [terminal] = site.terminals;
  const url = await site.startLibrary();
  const page = await site.openBrowser(url);
  await page.waitForSelector('#terminal-tree li[data-slot="0"][data-state="connected"]', {timeout: patienceMs});

  await page.click('#open-test');
  await page.locator('#window-test').waitFor({state: 'visible', timeout: patienceMs});
  await untilLibrarySays(page, true);

  await page.fill('#test-target', '0012');
  const echo = await page.locator('#test-target-echo').textContent();
  if (echo !== '0012') throw new Error('the label beside RESET QST QBX- shows ' + echo);
  terminal.commands.length = 0;
  await page.click('#test-send-command');
  // The bell, outputs 5 on and off, the clock and the date, a beep, screen 01 (its "[" is
  // the terminal's number) and screen 01 shown.
  const received = await site.waitForCommands(terminal, [
    '%7%', '%220%05', '%221%05', /^%177%\d{6}$/, /^%189%\d{6}$/, '%179%',
    /^%187%01%12%NO: \^\|{16} \} {9}\{%13%%10% {35}12%187%01,01,01,01,01,01,01$/, '%200%01']);
  console.log('terminal 0012 received:\n  ' + received.join('\n  '));
  const answer = await page.locator('#test-answer').textContent();
  if (answer) throw new Error('the window shows a refusal: ' + answer);

  await page.check('#test-kb');
  await page.locator('#test-keyboard', {hasText: 'every other terminal'}).waitFor({timeout: patienceMs});
  await site.waitForCommands(terminal, [/^%187%01%12%0123456789\.-ABC/]);
  await site.screenshot(page, 'test_window');

  await page.click('#test-close');
  await page.locator('#window-test').waitFor({state: 'hidden', timeout: patienceMs});
  await untilLibrarySays(page, false);
});

// Waits until the library counts the test window as shown (or hidden).
async function untilLibrarySays(page, visible) {
  const deadline = Date.now() + patienceMs;
  while ((await page.evaluate(() => window.iplibConsole.api('test'))).visible !== visible) {
    if (Date.now() > deadline) throw new Error('the library does not count the window as ' + (visible ? 'shown' : 'hidden'));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
