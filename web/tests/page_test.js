// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page as a person uses it, opened from disk in headless Chromium: chooses each
// listing through its file input, saves with 「output.txt を保存」 and compares the saved
// file with the console tool's output.txt; checks the message of each outcome, that a
// 1 GiB listing converts and saves with the whole browser growing by less than 256 MiB,
// and that the page made no network request.
// Usage: node page_test.js PAGE CONSOLE_TOOL LISTING_OR_FOLDER...
//        node page_test.js --bench PAGE CONSOLE_TOOL   (the page against the tool, 256 MiB)
'use strict';
const { spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const url = require('url');
const { chromium } = require('playwright-core');
const { sampleGrowth, startedBrowser } = require('./browser_memory.js');
const { runConsoleTool, expectedOutcome, listingsIn, writeListing } = require('./console_tool.js');

const bench = process.argv[2] === '--bench';
const [pagePath, tool, ...places] = process.argv.slice(bench ? 3 : 2);
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// Without the background-networking flags, Chromium itself tries to reach the network.
const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
// The whole browser's growth, every process of it, while it converts the 1 GiB listing
// and while it saves the table: the table must not be held in memory, and the rest
// (the worker's buffers and garbage not yet collected) leaves room on a shared machine.
const MEMORY_LIMIT = 256 << 20;
// The browser's profile is on disk, not in /dev/shm, where what it moves out of memory
// would still take memory.
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'entrytable-profile-'));
const scratch = fs.mkdtempSync(path.join(fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir(), 'entrytable-page-'));

let passed = 0;
let failed = 0;
const check = (ok, what) => {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    process.stdout.write(`FAILED: ${what}\n`);
  }
};

// Chooses `file` in the page and waits for its outcome; returns it with the time taken
// and, when `browserPid` is given, how much the whole browser grew at its peak.
async function choose(page, file, browserPid) {
  await page.evaluate(() => delete document.body.dataset.outcome);
  const sampler = browserPid && sampleGrowth(browserPid);
  const started = process.hrtime.bigint();
  await page.setInputFiles('#file', file);
  await page.waitForFunction(() => document.body.dataset.outcome !== undefined, null, { timeout: 600000 });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const growth = sampler ? sampler.stop() : 0;
  return { outcome: await page.evaluate(() => document.body.dataset.outcome), seconds, growth };
}

async function save(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: /output\.txt を保存/ }).click()]);
  const file = path.join(scratch, 'saved.txt');
  await download.saveAs(file);
  check(download.suggestedFilename() === 'output.txt', `the saved file is called ${download.suggestedFilename()}`);
  return file;
}

const sha256 = (file) => {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(8 << 20);
  for (let n; (n = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0;) hash.update(buffer.subarray(0, n));
  fs.closeSync(fd);
  return hash.digest('hex');
};

// The console tool on a listing too large to hold: the hash of its table and its time.
function consoleToolOnLarge(file) {
  const folder = fs.mkdtempSync(path.join(scratch, 'console-'));
  fs.symlinkSync(file, path.join(folder, 'input.txt'));
  const started = process.hrtime.bigint();
  const run = spawnSync(path.resolve(tool), [], { cwd: folder });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const table = path.join(folder, 'output.txt');
  const result = { status: run.status, seconds, hash: sha256(table) };
  fs.rmSync(folder, { recursive: true, force: true });
  return result;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  // A browser with a profile, as a user runs it: Chromium keeps large Blobs on disk only
  // where it has a profile, never in an off-the-record context (launch() + newContext()).
  const context = await chromium.launchPersistentContext(profile,
    { executablePath: CHROMIUM, args: FLAGS, acceptDownloads: true });
  const browserPid = startedBrowser('chrom');
  const page = context.pages()[0] || await context.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url.pathToFileURL(path.resolve(pagePath)).href);

  if (bench) {
    const listing = path.join(scratch, 'realistic.txt');
    writeListing(listing, 256 << 20);
    const size = fs.statSync(listing).size;
    const runs = Number(process.env.ENTRYTABLE_BENCH_RUNS || 5);
    const native = [], web = [];
    let growth = 0;
    for (let i = 0; i < runs; ++i) {
      native.push(consoleToolOnLarge(listing).seconds);
      const run = await choose(page, listing, browserPid);
      web.push(run.seconds);
      growth = Math.max(growth, run.growth);
    }
    const mbs = (seconds) => (size / 1e6 / seconds).toFixed(0);
    process.stdout.write(`realistic listing of ${(size / 1048576).toFixed(0)} MiB, ${runs} interleaved runs, medians:\n` +
      `| program | s | MB/s | × console tool |\n|---|---:|---:|---:|\n` +
      `| console tool | ${median(native).toFixed(3)} | ${mbs(median(native))} | 1.00 |\n` +
      `| page (Chromium) | ${median(web).toFixed(3)} | ${mbs(median(web))} | ${(median(web) / median(native)).toFixed(2)} |\n` +
      `the whole browser at its peak: ${(growth / 1048576).toFixed(1)} MiB above its size before the listing\n`);
    await context.close();
    return;
  }

  for (const file of listingsIn(places)) {
    const name = path.relative(process.cwd(), file);
    const expected = runConsoleTool(tool, file);
    const outcome = expectedOutcome(expected);
    const run = await choose(page, file);
    check(run.outcome === outcome, `${name}: the page says ${run.outcome}, the console tool ${outcome}`);
    if (run.outcome === 'table') check(fs.readFileSync(await save(page)).equals(expected.table), `${name}: another table`);
  }
  // The page's messages for the other encodings, as a user reads them.
  const utf8 = listingsIn(places).find((file) => file.endsWith('utf8.txt'));
  check(utf8 !== undefined, 'no UTF-8 listing among the listings');
  if (utf8) {
    await choose(page, utf8);
    check((await page.textContent('#status')).includes('UTF-8 で保存されていて'), 'no message for a UTF-8 listing');
  }

  // A generated listing of 1 GiB: the same table, and memory that does not grow with it.
  const listing = path.join(scratch, 'large.txt');
  writeListing(listing, 1 << 30);
  const large = await choose(page, listing, browserPid);
  check(large.outcome === 'table', `the 1 GiB listing gives ${large.outcome}`);
  const saving = sampleGrowth(browserPid);
  const saved = await save(page);
  const savingGrowth = saving.stop();
  check(sha256(saved) === consoleToolOnLarge(listing).hash, 'the 1 GiB listing: another table');
  fs.rmSync(saved, { force: true });
  check(large.growth < MEMORY_LIMIT, `the 1 GiB listing: the browser grew by ${large.growth >> 20} MiB converting it`);
  check(savingGrowth < MEMORY_LIMIT, `the 1 GiB listing: the browser grew by ${savingGrowth >> 20} MiB saving it`);
  process.stdout.write(`1 GiB listing: ${large.seconds.toFixed(1)} s, the whole browser grew by ` +
    `${(large.growth / 1048576).toFixed(1)} MiB converting it and ${(savingGrowth / 1048576).toFixed(1)} MiB saving it\n`);

  // A long conversion shows its progress and can be cancelled; the page converts again.
  await page.evaluate(() => delete document.body.dataset.outcome);
  await page.setInputFiles('#file', listing);
  const cancel = page.getByRole('button', { name: /中止/ });
  await cancel.waitFor({ state: 'visible' });
  check(await page.isVisible('#progress'), 'no progress bar for the 1 GiB listing');
  await cancel.click();
  check((await page.evaluate(() => document.body.dataset.outcome)) === 'cancelled', 'the conversion was not cancelled');
  const example = listingsIn(places).find((file) => file.endsWith(path.join('example', 'input.txt')));
  check((await choose(page, example)).outcome === 'table', 'no table after a cancel');

  const offline = requests.every((url) => url.startsWith('file:') || url.startsWith('blob:'));
  check(offline, `network requests: ${requests.filter((url) => !/^(file|blob):/.test(url)).join(', ')}`);
  check(errors.length === 0, `page errors: ${errors.join('; ')}`);
  await context.close();
}

main()
  .catch((error) => {
    ++failed;
    process.stdout.write(`FAILED: ${error.stack}\n`);
  })
  .finally(() => {
    fs.rmSync(scratch, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
    if (!bench) process.stdout.write(`${passed} passed, ${failed} failed\n`);
    process.exit(failed === 0 ? 0 : 1);
  });
