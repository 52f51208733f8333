// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The three browsers the page test drives, each behind the same few calls: open a
// page, run a function in it, choose a file in its input, click, close. Chromium
// through Playwright, Firefox through Puppeteer over WebDriver BiDi, WebKitGTK's
// MiniBrowser through WebKitWebDriver over plain WebDriver.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { startedBrowser } = require('./browser_memory.js');

// Without the background-networking flags, Chromium itself tries to reach the network.
const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Chromium with a profile, as a user runs it: Chromium keeps large Blobs on disk only
// where it has one, never off the record (launch() and newContext()). The profile is on
// disk, not in /dev/shm, where what the browser moves out of memory would still take
// memory. `noWasm` turns its JIT off, which takes WebAssembly with it; `clipboard` lets
// the page read and write the clipboard.
async function chromium({ noWasm, clipboard } = {}) {
  const { chromium: playwright } = require('playwright-core');
  const args = [...CHROMIUM_FLAGS, ...(noWasm ? ['--js-flags=--jitless'] : [])];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'entrytable-profile-'));
  const context = await playwright.launchPersistentContext(profile,
    { executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args, acceptDownloads: true,
      permissions: clipboard ? ['clipboard-read', 'clipboard-write'] : [] });
  const browserPid = startedBrowser('chrom');
  const page = context.pages()[0] || await context.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(error.message));
  return {
    name: 'Chromium',
    page,
    browserPid,
    open: (url) => page.goto(url),
    evaluate: (fn, ...args) => page.evaluate(fn, args).catch((error) => { throw new Error(error.message); }),
    choose: (file) => page.setInputFiles('#file', file),
    click: (selector) => page.click(selector),
    requests: () => requests,
    errors: () => errors,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Firefox ESR; `noWasm` turns WebAssembly off; `clipboard` lets the page read the
// clipboard without asking, as Firefox's own tests do.
async function firefox({ noWasm, clipboard } = {}) {
  const puppeteer = require('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox', protocol: 'webDriverBiDi', headless: true,
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    extraPrefsFirefox: { 'javascript.options.wasm': !noWasm, 'network.captive-portal-service.enabled': false,
      ...(clipboard ? { 'dom.events.testing.asyncClipboard': true } : {}) },
  });
  const browserPid = startedBrowser('firefox');
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(error.message));
  return {
    name: 'Firefox',
    browserPid,
    open: (url) => page.goto(url),
    evaluate: (fn, ...args) => page.evaluate(fn, args),
    choose: async (file) => (await page.$('#file')).uploadFile(file),
    click: (selector) => page.$eval(selector, (element) => element.click()),
    requests: () => requests,
    errors: () => errors,
    close: () => browser.close(),
  };
}

const freePort = () => new Promise((resolve) => {
  const server = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

// WebKitGTK's MiniBrowser under WebKitWebDriver; runs inside an X server (xvfb-run).
async function webkit() {
  const libs = fs.readdirSync('/usr/lib/x86_64-linux-gnu').filter((name) => /^webkit2?gtk-[46]\.\d+$/.test(name));
  const binary = libs.map((name) => `/usr/lib/x86_64-linux-gnu/${name}/MiniBrowser`).find((file) => fs.existsSync(file));
  const port = await freePort();
  const driver = spawn(process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const response = await fetch(base + path, { method, headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body) });
    const { value } = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${path}: ${value.error}: ${value.message}`);
    return value;
  };
  let session = null;
  for (let attempt = 0; session === null; ++attempt) {
    try {
      session = (await call('POST', '/session', { capabilities: { alwaysMatch: {
        'webkitgtk:browserOptions': { binary, args: ['--automation'] } } } })).sessionId;
    } catch (error) {
      if (attempt === 50) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  const at = (path) => `/session/${session}${path}`;
  const element = async (selector) => Object.values(await call('POST', at('/element'), { using: 'css selector', value: selector }))[0];
  await call('POST', at('/timeouts'), { script: 3600000 });
  return {
    name: 'WebKit',
    // The driver, under which MiniBrowser runs its web and network processes.
    browserPid: driver.pid,
    open: async (url) => {
      await call('POST', at('/url'), { url });
      // WebDriver does not report page errors: the page keeps them.
      await call('POST', at('/execute/sync'), { script: "window.pageErrors = []; addEventListener('error', (e) => pageErrors.push(e.message));", args: [] });
    },
    evaluate: async (fn, ...args) => {
      const script = `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn})(${JSON.stringify(args)}))
          .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
      const result = await call('POST', at('/execute/async'), { script, args: [] });
      if (result.error) throw new Error(result.error);
      return result.value;
    },
    choose: async (file) => call('POST', at(`/element/${await element('#file')}/value`), { text: file }),
    click: async (selector) => call('POST', at(`/element/${await element(selector)}/click`), {}),
    // The page's own record of what it loaded: WebDriver does not show requests.
    requests: null,
    errors: null,
    close: async () => {
      await call('DELETE', at('')).catch(() => {});
      driver.kill();
    },
  };
}

module.exports = { chromium, firefox, webkit };
