'use strict';
// What every browser test of the console needs: a temporary drive root, simulated
// terminals (qbxsim) on loopback addresses of the test's own, the real program with its
// console on a free port, and headless Chromium on the console's address. Everything is
// on 127.0.0.0/8 with IPLIB_LOOPBACK_ONLY=1.
const {spawn} = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const [iplibProgram, qbxsimProgram, outputFolder] = process.argv.slice(2);
const patienceMs = 10000;  // only reached when something is broken

function skip(reason) {
  console.log('SKIPPED: ' + reason);
  process.exit(77);
}

function loadPlaywright() {
  try { return require('playwright-core'); } catch (e) { skip('playwright-core is not installed (scripts/setup.sh)'); }
}

function chromiumPath() {
  for (const candidate of ['/usr/bin/chromium', '/usr/bin/chromium-browser'])
    if (fs.existsSync(candidate)) return candidate;
  skip('chromium is not installed (scripts/setup.sh)');
}

function freePort(address) {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, address, () => { const {port} = server.address(); server.close(() => resolve(port)); });
  });
}

function terminalList(terminals) {
  let list = 'VIDE\r\n 10 \r\n' + ' 0 \r\n'.repeat(13);
  for (const t of terminals) list += `${t.number},${t.address},${t.port},=WAIT FOR THE ANSWER,0,Ethernet\r\n`;
  return list;
}

class Site {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'iplib-browser-'));
    this.config = path.join(this.root, 'VESKAL.CFG', 'TCP_LIB_IP');
    fs.mkdirSync(this.config, {recursive: true});
    this.children = [];
    this.output = '';
  }

  // One simulated terminal per entry ({number, address}); each gets a free port.
  async startTerminals(terminals) {
    await this.spawnTerminals(terminals, []);
  }

  // As startTerminals, and each simulator prints the command frames it receives: their
  // texts collect in t.commands, in order, with bytes outside 32..126 as "%N%" ("%193%").
  // An entry's `options` go to its simulator (['--delay', '100'] for a slow terminal).
  async startTerminalsSeeingCommands(terminals) {
    await this.spawnTerminals(terminals, ['--print-commands']);
    for (const t of terminals) {
      t.commands = [];
      let partial = '';
      t.process.stdout.on('data', (chunk) => {
        const lines = (partial + chunk).split('\n');
        partial = lines.pop();
        for (const line of lines) {
          const command = / command (.*)$/.exec(line);
          if (command) t.commands.push(command[1]);
        }
      });
    }
  }

  // Resolves with the first command text a terminal of startTerminalsSeeingCommands
  // received from index `from` on that `matches` (a function of the text) accepts.
  async commandReceived(terminal, matches, from = 0) {
    const until = Date.now() + patienceMs;
    for (;;) {
      const found = terminal.commands.slice(from).find(matches);
      if (found !== undefined) return found;
      if (Date.now() > until) throw new Error('no such command; received: ' + terminal.commands.join(' | '));
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  async spawnTerminals(terminals, options) {
    for (const t of terminals) {
      t.port = await freePort(t.address);
      t.process = this.spawn(qbxsimProgram,
                             ['--count', '1', '--first', t.address, '--port', String(t.port), '--quiet', ...options,
                              ...(t.options || [])]);
    }
    fs.writeFileSync(path.join(this.config, 'TCPIP.CFG'), terminalList(terminals));
    this.terminals = terminals;
  }

  // A simulated terminal that is not in the terminal list (one the test adds later);
  // {address} gets a free port and its process.
  async startUnlistedTerminal(t) {
    t.port = await freePort(t.address);
    t.process = this.spawn(qbxsimProgram, ['--count', '1', '--first', t.address, '--port', String(t.port), '--quiet']);
    return t;
  }

  // The terminal list file as the program last wrote it.
  readTerminalList() {
    return fs.readFileSync(path.join(this.config, 'TCPIP.CFG'), 'latin1');
  }

  // Resolves once the terminal (started by startTerminalsSeeingCommands) has received
  // commands matching each of `expected` in that order (a text is matched whole, a RegExp
  // as a pattern); the commands matched.
  async waitForCommands(terminal, expected, timeoutMs = patienceMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const matched = [];
      let at = 0;
      for (const want of expected) {
        const test = (c) => (want instanceof RegExp ? want.test(c) : c === want);
        while (at < terminal.commands.length && !test(terminal.commands[at])) ++at;
        if (at === terminal.commands.length) break;
        matched.push(terminal.commands[at++]);
      }
      if (matched.length === expected.length) return matched;
      if (Date.now() > deadline)
        throw new Error('terminal ' + terminal.number + ' received:\n' + terminal.commands.join('\n'));
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  // Starts the program; resolves with the console's address once it is printed.
  startLibrary() {
    const program = this.spawn(iplibProgram, ['-MUL'], {IPLIB_ROOT: this.root + '/', IPLIB_CONSOLE_PORT: '0'});
    this.library = program;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no console address in:\n' + this.output)), patienceMs);
      const look = (chunk) => {
        this.output += chunk;
        const match = /CONSOLE: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/.exec(this.output);
        if (match) { clearTimeout(timer); resolve(match[1]); }
      };
      program.stdout.on('data', look);
      program.stderr.on('data', look);
    });
  }

  spawn(program, args, environment = {}) {
    const child = spawn(program, args, {env: {...process.env, IPLIB_LOOPBACK_ONLY: '1', ...environment}});
    child.on('error', (e) => { this.output += String(e); });
    this.children.push(child);
    return child;
  }

  async openBrowser(url) {
    const {chromium} = loadPlaywright();
    this.browser = await chromium.launch({executablePath: chromiumPath(), headless: true,
                                          args: ['--no-sandbox', '--disable-gpu']});
    const page = await this.browser.newPage({viewport: {width: 1280, height: 900}});
    page.on('pageerror', (e) => { this.pageErrors = (this.pageErrors || '') + e.message + '\n'; });
    await page.goto(url);
    return page;
  }

  // A picture of the page, kept as test output for a person to look at.
  async screenshot(page, name) {
    const folder = outputFolder || this.root;
    fs.mkdirSync(folder, {recursive: true});
    const file = path.join(folder, name + '.png');
    await page.screenshot({path: file, fullPage: true});
    console.log('screenshot: ' + file);
  }

  // A picture of one element (a window), kept beside the page's.
  async screenshotOf(locator, name) {
    const folder = outputFolder || this.root;
    fs.mkdirSync(folder, {recursive: true});
    const file = path.join(folder, name + '.png');
    await locator.screenshot({path: file});
    console.log('screenshot: ' + file);
  }

  async close() {
    if (this.browser) await this.browser.close();
    // The program ends about 2 seconds after SIGTERM (its shutdown); its files go after it.
    const ended = this.children.filter((child) => child.exitCode === null && child.signalCode === null)
      .map((child) => new Promise((resolve) => {
        const timer = setTimeout(() => { child.kill('SIGKILL'); resolve(); }, patienceMs);
        child.once('exit', () => { clearTimeout(timer); resolve(); });
        child.kill('SIGTERM');
      }));
    await Promise.all(ended);
    fs.rmSync(this.root, {recursive: true, force: true});
  }
}

// Resolves once the condition (a function, may be async) holds; fails after patienceMs
// with the description. For what the page cannot be asked by a script of its own (the
// console's policy refuses evaluated code) and for files.
async function waitUntil(condition, description) {
  for (const started = Date.now(); !(await condition());) {
    if (Date.now() - started > patienceMs) throw new Error('never true: ' + description);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Runs a test body on a new site; the exit code says how it went.
async function run(body) {
  const site = new Site();
  try {
    await body(site);
    if (site.pageErrors) throw new Error('errors on the page:\n' + site.pageErrors);
    console.log('PASSED');
    await site.close();
    process.exit(0);
  } catch (e) {
    console.log('FAILED: ' + (e.stack || e) + '\nprogram output:\n' + site.output.slice(-4000));
    await site.close();
    process.exit(1);
  }
}

module.exports = {run, patienceMs, waitUntil};
