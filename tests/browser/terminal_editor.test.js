'use strict';
// The terminal editor's window on the real program with simulated terminals: a terminal
// added in the editor (with a zone name) is written to TCPIP.CFG and its link connects;
// the same number again gets the library's "ERROR DOUBLE QBX ID NUMBER !" dialog; editing
// it to an offset zone saves that form; the connection test shows its live answer.
const {run, patienceMs} = require('./support');

// Waits until the input shows the value (the page's policy allows no evaluated predicates).
async function untilValue(page, selector, value) {
  const end = Date.now() + patienceMs;
  let shown;
  while ((shown = await page.inputValue(selector)) !== value) {
    if (Date.now() > end) throw new Error(`${selector} shows "${shown}", not "${value}"`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

run(async (site) => {
  const second = process.pid % 200 + 1;
  const listed = {number: '0071', address: `127.72.${second}.${process.pid % 250 + 2}`};
  const added = {address: `127.72.${second}.${(process.pid + 100) % 250 + 2}`};
  await site.startTerminals([listed]);
  await site.startUnlistedTerminal(added);
  const url = await site.startLibrary();
  const page = await site.openBrowser(url);
  await page.waitForSelector('#terminal-tree li[data-slot="0"][data-state="connected"]', {timeout: patienceMs});

  const editor = page.locator('#window-editor');
  const heading = editor.locator('h2');
  const dialog = page.locator('#dialog');

  // Add mode from the window's own button: the defaults, then a terminal with a zone name.
  await page.click('#open-editor');
  await editor.waitFor({state: 'visible', timeout: patienceMs});
  await untilValue(page, '#editor-port', '1024');
  if (!(await heading.textContent()).startsWith('ADD A NEW TERMINAL')) throw new Error('heading: ' + await heading.textContent());
  if (await page.textContent('#editor-confirm') !== 'ADD') throw new Error('confirm button: ' + await page.textContent('#editor-confirm'));
  if (await page.inputValue('#editor-zone') !== '0') throw new Error('default zone: ' + await page.inputValue('#editor-zone'));
  // The number takes digits only.
  await page.fill('#editor-number', '');
  await page.type('#editor-number', '7x2');
  if (await page.inputValue('#editor-number') !== '72') throw new Error('number field: ' + await page.inputValue('#editor-number'));
  await page.fill('#editor-address', added.address);
  await page.fill('#editor-port', String(added.port));
  await page.selectOption('#editor-type', 'Cellular');
  await page.selectOption('#editor-zone-form', 'name');
  const zoneNames = await page.locator('#editor-zone-names option').count();
  if (zoneNames < 100) throw new Error('zone names offered: ' + zoneNames);
  await page.fill('#editor-zone', 'Europe/Paris');
  await page.click('#editor-status');
  await page.locator('#editor-test', {hasText: /^IP CONNECTTION OK$/}).waitFor({timeout: patienceMs});
  await site.screenshot(page, 'terminal_editor_add');

  await page.click('#editor-confirm');
  await editor.waitFor({state: 'hidden', timeout: patienceMs});
  const addedLine = `0072,${added.address},${added.port},=WAIT FOR THE ANSWER,Europe/Paris,Cellular\r\n`;
  if (!site.readTerminalList().includes(addedLine)) throw new Error('TCPIP.CFG:\n' + site.readTerminalList());
  await page.waitForSelector('#terminal-tree li[data-slot="1"][data-state="connected"]', {timeout: patienceMs});

  // The same number again: the library's dialog; the editor stays open until cancelled.
  await page.click('#open-editor');
  await editor.waitFor({state: 'visible', timeout: patienceMs});
  await page.fill('#editor-number', '72');
  await page.fill('#editor-address', '127.72.0.250');
  await page.click('#editor-confirm');
  await dialog.waitFor({state: 'visible', timeout: patienceMs});
  const title = await page.textContent('#dialog-title');
  const text = await page.textContent('#dialog-text');
  if (title !== 'ADD A NEW TERMINAL' || text !== 'ERROR DOUBLE QBX ID NUMBER !') throw new Error(`dialog: ${title} / ${text}`);
  await site.screenshot(page, 'terminal_editor_double_number');
  await dialog.locator('button', {hasText: 'OK'}).click();
  if (!(await editor.isVisible())) throw new Error('the editor closed on a refusal');
  await page.click('#editor-cancel');
  await editor.waitFor({state: 'hidden', timeout: patienceMs});
  if ((site.readTerminalList().match(/^0072,/gm) || []).length !== 1) throw new Error('TCPIP.CFG:\n' + site.readTerminalList());

  // Edit mode, opened by the library (as the main window's edit does): the window opens
  // by itself with the terminal's fields; the zone goes from its name to an offset.
  await page.evaluate(() => window.iplibConsole.api('editor/edit', {slot: 1}));
  await editor.waitFor({state: 'visible', timeout: patienceMs});
  await untilValue(page, '#editor-zone', 'Europe/Paris');
  if (!(await heading.textContent()).startsWith('EDIT A TERMINAL')) throw new Error('heading: ' + await heading.textContent());
  if (await page.textContent('#editor-confirm') !== 'SAVE') throw new Error('confirm button: ' + await page.textContent('#editor-confirm'));
  if (await page.inputValue('#editor-zone-form') !== 'name') throw new Error('zone form: ' + await page.inputValue('#editor-zone-form'));
  if (await page.inputValue('#editor-number') !== '0072') throw new Error('number: ' + await page.inputValue('#editor-number'));
  await page.selectOption('#editor-zone-form', 'offset');
  await page.fill('#editor-zone', '-05:00');
  await site.screenshot(page, 'terminal_editor_edit');
  await page.click('#editor-confirm');
  await editor.waitFor({state: 'hidden', timeout: patienceMs});
  const editedLine = `0072,${added.address},${added.port},=WAIT FOR THE ANSWER,-05:00,Cellular\r\n`;
  if (!site.readTerminalList().includes(editedLine)) throw new Error('TCPIP.CFG:\n' + site.readTerminalList());
  await page.waitForSelector('#terminal-tree li[data-slot="1"][data-state="connected"]', {timeout: patienceMs});
});
