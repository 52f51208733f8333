// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// How much memory the whole browser takes for the page's conversion and for saving its
// table, on realistic listings: Chromium with a profile as a user runs it, Chromium's
// off-the-record context (which keeps every Blob in memory), Firefox, Firefox in a
// private window (no private file system, Blobs in memory), and WebKitGTK's MiniBrowser
// (Blob parts in memory; in an X server, and converting only: WebDriver cannot save).
// Each listing is converted and saved once per browser, and the saved table is compared
// with the console tool's by hash.
// Usage: node page_memory.js PAGE CONSOLE_TOOL [MiB...]   (default 256 1024)
//        ENTRYTABLE_BROWSERS=chromium,chromium-off-the-record,firefox,firefox-private,webkit
//        selects the browsers
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const url = require('url');
const { sampleGrowth, startedBrowser } = require('./browser_memory.js');
const { scratchFolder, sha256 } = require('./checks.js');
const { writeListing } = require('./console_tool.js');

const [pagePath, tool, ...sizes] = process.argv.slice(2);
const browsers = (process.env.ENTRYTABLE_BROWSERS || 'chromium,chromium-off-the-record,firefox,firefox-private,webkit')
  .split(',');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.FIREFOX || '/usr/bin/firefox-esr';
const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
// Listings in memory, as they are not the browser's; profiles and saved files on disk,
// where a browser keeps what it moves out of memory.
const listings = scratchFolder('memory');
const disk = fs.mkdtempSync(path.join(os.tmpdir(), 'entrytable-memory-'));
const MiB = (bytes) => (bytes / 1048576).toFixed(0);

function consoleToolHash(listing) {
  const folder = fs.mkdtempSync(path.join(disk, 'console-'));
  fs.symlinkSync(listing, path.join(folder, 'input.txt'));
  spawnSync(path.resolve(tool), [], { cwd: folder });
  const hash = sha256(path.join(folder, 'output.txt'));
  fs.rmSync(folder, { recursive: true, force: true });
  return hash;
}

const outcome = () => document.body.dataset.outcome !== undefined;

// Each browser as the same few steps: open the page, choose a file, save the table.
async function launch(name) {
  const downloads = fs.mkdtempSync(path.join(disk, 'downloads-'));
  if (name === 'webkit') {
    const driver = await require('./drivers.js').webkit();
    return {
      pid: driver.browserPid,
      page: { goto: driver.open, evaluate: driver.evaluate },
      close: driver.close,
      async choose(file) {
        await driver.evaluate(() => delete document.body.dataset.outcome);
        await driver.choose(file);
        while (!await driver.evaluate(outcome)) await new Promise((resolve) => setTimeout(resolve, 100));
      },
      save: null,
    };
  }
  if (name.startsWith('chromium')) {
    const { chromium } = require('playwright-core');
    let context, close;
    if (name === 'chromium') {
      context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(disk, 'profile-')),
        { executablePath: CHROMIUM, args: FLAGS, acceptDownloads: true });
      close = () => context.close();
    } else {
      const browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS });
      context = await browser.newContext({ acceptDownloads: true });
      close = () => browser.close();
    }
    const page = context.pages()[0] || await context.newPage();
    return {
      pid: startedBrowser('chrom'),
      page,
      close,
      async choose(file) {
        await page.evaluate(() => delete document.body.dataset.outcome);
        await page.setInputFiles('#file', file);
        await page.waitForFunction(outcome, null, { timeout: 1200000 });
      },
      async save() {
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
        const saved = path.join(downloads, 'output.txt');
        await download.saveAs(saved);
        await download.delete();
        return saved;
      },
    };
  }
  const puppeteer = require('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    headless: true,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.privatebrowsing.autostart': name === 'firefox-private',
    },
  });
  const page = await browser.newPage();
  return {
    pid: startedBrowser('firefox'),
    page,
    close: () => browser.close(),
    async choose(file) {
      await page.evaluate(() => delete document.body.dataset.outcome);
      await (await page.$('#file')).uploadFile(file);
      await page.waitForFunction(outcome, { timeout: 1200000, polling: 100 });
    },
    async save() {
      await page.click('#save');
      const saved = path.join(downloads, 'output.txt');
      // Firefox writes a download beside it as a .part file and renames it when done.
      for (;;) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        const names = fs.readdirSync(downloads);
        if (names.includes('output.txt') && !names.some((file) => file.endsWith('.part'))) return saved;
      }
    },
  };
}

async function main() {
  const cases = (sizes.length > 0 ? sizes : ['256', '1024']).map((mib) => {
    const listing = path.join(listings, `${mib}.txt`);
    writeListing(listing, Number(mib) << 20);
    return { mib, listing, hash: consoleToolHash(listing) };
  });
  cases[0].warmUp = path.join(listings, 'small.txt');
  writeListing(cases[0].warmUp, 64 << 10);
  process.stdout.write('whole-browser growth at its peak (proportional set size of anonymous and shared memory, ' +
    'summed over every process of the browser):\n| browser | listing MiB | conversion MiB | saving MiB | s | table |\n' +
    '|---|---:|---:|---:|---:|---|\n');
  let failed = false;
  for (const name of browsers) {
    const browser = await launch(name);
    await browser.page.goto(url.pathToFileURL(path.resolve(pagePath)).href);
    // A small listing first, so that the figures leave out the start of the worker.
    await browser.choose(cases[0].warmUp);
    for (const { mib, listing, hash } of cases) {
      await new Promise((resolve) => setTimeout(resolve, 1000));  // let the browser settle
      let sampler = sampleGrowth(browser.pid);
      const started = process.hrtime.bigint();
      await browser.choose(listing);
      const seconds = Number(process.hrtime.bigint() - started) / 1e9;
      const conversion = sampler.stop();
      const result = await browser.page.evaluate(() => document.body.dataset.outcome);
      let saving = NaN;
      let same = false;
      if (result === 'table' && browser.save === null) {
        same = null;
      } else if (result === 'table') {
        sampler = sampleGrowth(browser.pid);
        const saved = await browser.save();
        saving = sampler.stop();
        same = sha256(saved) === hash;
        fs.rmSync(saved, { force: true });
      }
      failed ||= same === false;
      process.stdout.write(`| ${name} | ${mib} | ${MiB(conversion)} | ${Number.isNaN(saving) ? '–' : MiB(saving)} | ${seconds.toFixed(1)} | ` +
        `${same ? 'same' : same === null ? 'not saved' : `${result}, NOT the console tool's`} |\n`);
    }
    await browser.close();
  }
  return failed;
}

main()
  .then((failed) => {
    process.exitCode = failed ? 1 : 0;
  })
  .catch((error) => {
    process.stdout.write(`FAILED: ${error.stack}\n`);
    process.exitCode = 1;
  })
  .finally(() => {
    fs.rmSync(listings, { recursive: true, force: true });
    fs.rmSync(disk, { recursive: true, force: true });
    process.exit();
  });
