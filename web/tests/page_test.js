// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page as a person uses it, opened from disk in a browser (drivers.js): chooses
// each listing through its file input, saves with 「output.txt を保存」 and compares the
// saved file with the console tool's output.txt; checks the message of each outcome,
// the progress and the cancel, a second file chosen while one converts, a listing that
// changes while it is read, a drop beside the drop area, a save that outlasts the
// conversion, a table its store cannot give, a browser without WebAssembly, and that
// the page made no network request. The whole browser's memory (browser_memory.js) on
// a long listing whose table is one row and on a realistic one, where each engine keeps
// the table as its store allows; in Chromium, with a profile, also that a 1 GiB listing
// converts and saves with the whole browser growing by less than 256 MiB.
// Usage: node page_test.js ENGINE PAGE CONSOLE_TOOL LISTING_OR_FOLDER...
//        node page_test.js --bench PAGE CONSOLE_TOOL [OTHER_PAGE...]
//            (the page, and other builds of it, against the tool on 256 MiB, in Chromium
//            and then in Firefox, or only in the engines ENTRYTABLE_BENCH_ENGINES names)
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const url = require('url');
const { sampleGrowth } = require('./browser_memory.js');
const { checks, scratchFolder, sha256 } = require('./checks.js');
const drivers = require('./drivers.js');
const { watchSaves, readSave } = require('./page_saves.js');
const { runConsoleTool, expectedOutcome, listingsIn, writeListing } = require('./console_tool.js');

const bench = process.argv[2] === '--bench';
const engine = bench ? null : process.argv[2];
const [pagePath, tool, ...places] = process.argv.slice(3);
const pageUrl = url.pathToFileURL(path.resolve(pagePath)).href;
// The whole browser's growth while it converts the 1 GiB listing and while it saves the
// table: the table must not be held in memory, and the rest (the worker's buffers and
// garbage not yet collected) leaves room on a shared machine.
const MEMORY_LIMIT = 256 << 20;
// A listing that takes the page long enough to choose another file, cancel or change
// it while it converts.
const LONG_LISTING = 256 << 20;
// How much the whole browser may grow while it converts it, apart from the table where
// the engine keeps that in memory.
const LISTING_MEMORY_LIMIT = 96 << 20;
// And while it converts a realistic one where the store keeps the table out of memory
// (Chromium keeps some 64 to 72 MiB of its Blob in memory on the way to disk).
const TABLE_MEMORY_LIMIT = 128 << 20;
const scratch = scratchFolder('page');

const { check, status, report } = checks(`${engine}: `);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Long timers run at once, as if the person took minutes before the browser read a save
// (but not the hour-long ones WebDriver sets for its own scripts).
function hurryTimers() {
  const timeout = window.setTimeout;
  window.setTimeout = (fn, ms, ...rest) => timeout(fn, ms >= 10000 && ms < 3600000 ? 0 : ms, ...rest);
}

const state = () => ({
  outcome: document.body.dataset.outcome || null,
  readPath: document.body.dataset.readPath,
  tableStore: document.body.dataset.tableStore,
  status: document.getElementById('status').textContent,
  progress: !document.getElementById('progress-area').hidden,
  focus: document.activeElement && document.activeElement.id,
  table: document.getElementById('table').textContent,
  saveShown: !document.getElementById('result').hidden,
});

async function waitFor(driver, ready, what, seconds = 600) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const now = await driver.evaluate(state);
    if (ready(now)) return now;
    if (Date.now() > end) throw new Error(`${what}: still ${JSON.stringify({ ...now, table: undefined })}`);
    await sleep(20);
  }
}
const ended = (now) => now.outcome !== null;

// Chooses `file` and waits for its outcome.
async function choose(driver, file, seconds) {
  await driver.evaluate(() => delete document.body.dataset.outcome);
  await driver.choose(file);
  return waitFor(driver, ended, path.basename(file), seconds);
}

// Saves with the page's button; the saved bytes, or `length` of them from `start`.
async function save(driver, start = 0, length = 1 << 30) {
  await driver.click('#save');
  const saved = await driver.evaluate(readSave, start, length);
  check(saved !== null && saved.name === 'output.txt', `the save is called ${saved && saved.name}`);
  return saved ? { ...saved, bytes: Buffer.from(saved.base64, 'base64') } : { bytes: Buffer.alloc(0) };
}

// The console tool on a listing too large to hold: its table's size, hash, start and
// time.
function consoleToolOnLarge(file) {
  const folder = fs.mkdtempSync(path.join(scratch, 'console-'));
  fs.symlinkSync(file, path.join(folder, 'input.txt'));
  const started = process.hrtime.bigint();
  const run = spawnSync(path.resolve(tool), [], { cwd: folder });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const table = path.join(folder, 'output.txt');
  const start = Buffer.alloc(1 << 16);
  const fd = fs.openSync(table, 'r');
  fs.readSync(fd, start, 0, start.length, 0);
  fs.closeSync(fd);
  const result = { status: run.status, seconds, hash: sha256(table), size: fs.statSync(table).size, start };
  fs.rmSync(folder, { recursive: true, force: true });
  return result;
}

// Short listings, as bytes.
const O = [0x81, 0x79], M = [0x81, 0x7a];
const LABEL = [0x93, 0xc7, 0x82, 0xdd];
const ENTRY = [0x83, 0x47, 0x83, 0x93, 0x83, 0x67, 0x83, 0x8a, 0x81, 0x5b, 0x96, 0xbc];
const ascii = (text) => [...Buffer.from(text)];
const SHORT = {
  // Values, but no line that starts a row.
  'values-only.txt': [...O, ...LABEL, ...M, ...ascii('first'), 13, 10, ...O, ...LABEL, ...M, ...ascii('second'), 13, 10],
  'one-entry.txt': [...O, ...ENTRY, ...M, ...ascii('name'), 13, 10, ...O, ...LABEL, ...M, ...ascii('value'), 13, 10],
};
const writeShort = (name) => {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, Buffer.from(SHORT[name]));
  return file;
};

// How each engine's page reads a file: as a stream in the worker, which the module
// waits for, or in the page, which sends the worker its bytes.
const READ_PATHS = { chromium: 'stream', firefox: 'stream', webkit: 'page' };
// Where each engine's page keeps the table (table_store.js), opened from disk: a Blob
// that Chromium reads from a stream (on disk past a few MiB, with a profile), a file of
// Firefox's private file system, Blob parts in WebKit's memory.
const TABLE_STORES = { chromium: 'stream', firefox: 'file', webkit: 'memory' };

async function testListings(driver) {
  for (const file of listingsIn(places)) {
    const name = path.relative(process.cwd(), file);
    const expected = runConsoleTool(tool, file);
    const outcome = expectedOutcome(expected);
    const run = await choose(driver, file);
    check(run.outcome === outcome, `${name}: the page says ${run.outcome}, the console tool ${outcome}`);
    check(run.status.includes(path.basename(file)), `${name}: the message does not name the file: ${run.status}`);
    check(run.readPath === READ_PATHS[engine], `${name}: read by the ${run.readPath} path`);
    if (run.outcome === 'table') check((await save(driver)).bytes.equals(expected.table), `${name}: another table`);
    check(run.saveShown === (run.outcome === 'table'), `${name}: save shown ${run.saveShown} after ${run.outcome}`);
  }
  // The messages, as a person reads them.
  const messages = [
    ['utf8.txt', 'UTF-8 で保存されていて'],
    ['values-only.txt', '「【エントリー名】」のある行が 1 つもない'],
    ['one-entry.txt', '1 行の表ができました'],
  ];
  for (const [name, message] of messages) {
    const file = name in SHORT ? writeShort(name) : listingsIn(places).find((listing) => path.basename(listing) === name);
    if (file === undefined) {
      check(false, `no listing ${name}`);
      continue;
    }
    const run = await choose(driver, file);
    check(run.status.includes(message), `${name}: the page says ${run.status}`);
    if (name in SHORT) {
      check(run.table.includes('first') || name !== 'values-only.txt', `${name}: the table on the page: ${run.table}`);
      check((await save(driver)).bytes.equals(runConsoleTool(tool, file).table), `${name}: another table`);
    }
  }
}

// The message for a file that is not text, on the module's verdict (put in the worker's
// answer here, as the listings may hold no such file).
async function testNotText(driver, example) {
  await driver.evaluate(() => {
    const handler = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
    window.realOnMessage = handler;
    Object.defineProperty(Worker.prototype, 'onmessage', { ...handler, set(page) {
      handler.set.call(this, (event) => page({ data: event.data.type !== 'done' ? event.data
        : { ...event.data, encoding: 'not_text', rows: 0, tableBytes: 0, preview: new Uint8Array(0) } }));
    } });
  });
  const run = await choose(driver, example, 60).catch((error) => ({ status: error.message }));
  await driver.evaluate(() => Object.defineProperty(Worker.prototype, 'onmessage', window.realOnMessage) && true);
  const japanese = 'この一覧はテキストファイルではありません（Excel のブック、PDF、画像など）。Excel なら「名前を付けて保存」でファイルの種類を「テキスト (タブ区切り)」に、メモ帳なら「名前を付けて保存」でエンコードを「ANSI」にして保存し直し、もう一度選んでください。';
  const english = 'This listing is not a text file (an Excel workbook, a PDF or a picture, say): save it as text, from Excel as "Text (Tab delimited)" or from Notepad with the encoding ANSI, then choose it again.';
  check(run.outcome === 'not-text' && run.status.includes(japanese) && run.status.includes(english) && !run.saveShown,
        `not text: ${run.outcome}, ${run.status}, save shown ${run.saveShown}`);
}

// A table that the store cannot give at the end (as when Chromium has no more room for
// Blobs) fails the conversion with the page's message: a fresh page whose worker's store
// rejects in finish().
async function testStoreFailure(driver, example) {
  await driver.evaluate(() => {
    document.getElementById('worker-source').textContent += `
      const givenStore = createTableStore;
      createTableStore = async (waits) => ({ ...await givenStore(waits),
        finish: () => Promise.reject(new Error('no room for the table')) });`;
  });
  const run = await choose(driver, example, 60).catch((error) => ({ status: error.message }));
  check(run.outcome === 'failed' && run.status.includes('変換できませんでした') && !run.saveShown,
        `a table the store cannot give: ${run.outcome}, ${run.status}`);
  await driver.open(pageUrl);
}

// A file dropped anywhere on the page is converted, and the browser does not open it.
async function testDrop(driver) {
  await driver.evaluate(() => delete document.body.dataset.outcome);
  const prevented = await driver.evaluate(([bytes]) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], 'dropped.txt'));
    const drop = new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
    document.querySelector('footer').dispatchEvent(drop);
    return drop.defaultPrevented;
  }, SHORT['one-entry.txt']);
  check(prevented, 'a drop beside the drop area is left to the browser');
  const run = await waitFor(driver, ended, 'the dropped file', 30).catch((error) => ({ status: error.message }));
  check(run.outcome === 'table' && run.status.includes('dropped.txt'), `a dropped file: ${run.status}`);
}

// A save the browser reads long after the click still reads the table; the next
// conversion lets it go.
async function testLongSave(driver, example) {
  await choose(driver, example);
  const { url: saved } = await save(driver, 0, 0);
  await sleep(200);  // the page's long timers have run by now
  check(!(await driver.evaluate(() => window.revoked)).includes(saved), 'a save is let go while it may still be read');
  await choose(driver, example);
  check((await driver.evaluate(() => window.revoked)).includes(saved), 'a save is kept after the next conversion');
}

// A listing of `bytes` bytes whose table is one short row: what the browser's memory
// does with the listing, apart from the table, which the browser keeps as it will.
function writeSparseListing(file, bytes) {
  const line = Buffer.from(`${'x'.repeat(98)}\r\n`);
  const block = Buffer.concat(Array(10486).fill(line));
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, Buffer.from(SHORT['one-entry.txt']));
  for (let written = 0; written < bytes; written += block.length) fs.writeSync(fd, block);
  fs.closeSync(fd);
}

async function testLong(driver, long, example) {
  const full = consoleToolOnLarge(long);
  const expected = runConsoleTool(tool, example);

  // Progress, and the focus on the save button when the table comes; the browser's
  // memory grows by much less than the listing.
  const sparse = path.join(scratch, 'sparse.txt');
  writeSparseListing(sparse, LONG_LISTING);
  await driver.evaluate(() => delete document.body.dataset.outcome);
  let sampler = sampleGrowth(driver.browserPid);
  await driver.choose(sparse);
  await waitFor(driver, (now) => now.progress || ended(now), 'the progress bar');
  const run = await waitFor(driver, ended, 'the long listing');
  let growth = sampler.stop();
  fs.rmSync(sparse);
  check(run.outcome === 'table', `the long listing gives ${run.outcome}`);
  check(run.focus === 'save', `after the progress the focus is on ${run.focus}`);
  check(growth < LISTING_MEMORY_LIMIT, `the long listing: the browser grew by ${growth >> 20} MiB`);
  process.stdout.write(`${engine}, ${LONG_LISTING >> 20} MiB listing, one row: the browser grew by ` +
    `${(growth / 1048576).toFixed(1)} MiB\n`);

  // A realistic listing's table, in the store each engine gives the page: the browser
  // grows by the table only where the store is memory.
  sampler = sampleGrowth(driver.browserPid);
  const realistic = await choose(driver, long);
  growth = sampler.stop();
  check(realistic.outcome === 'table' && realistic.tableStore === TABLE_STORES[engine],
        `the long listing: ${realistic.outcome}, its table kept in ${realistic.tableStore}`);
  const saved = await save(driver, 0, 0);
  check(saved.size === full.size, `the long listing: a table of ${saved.size} bytes, not ${full.size}`);
  // WebKit's Blob parts in memory take some 1.2 to 1.6 times the table at their peak.
  const limit = realistic.tableStore === 'memory' ? LISTING_MEMORY_LIMIT + full.size * 2 : TABLE_MEMORY_LIMIT;
  check(growth < limit, `the long listing's table: the browser grew by ${growth >> 20} MiB`);
  process.stdout.write(`${engine}, ${LONG_LISTING >> 20} MiB listing, a table of ${full.size >> 20} MiB kept in ` +
    `${realistic.tableStore}: the browser grew by ${(growth / 1048576).toFixed(1)} MiB\n`);

  // A second file chosen while the first converts: the second's table, whole.
  await driver.evaluate(() => delete document.body.dataset.outcome);
  await driver.choose(long);
  await sleep(100);
  await driver.choose(example);
  const second = await waitFor(driver, (now) => ended(now) && now.status.includes('input.txt'), 'the second file', 120)
    .catch((error) => ({ status: error.message }));
  await sleep(full.seconds * 2000 + 1000);  // the first conversion would have ended by now
  const after = await driver.evaluate(state);
  check(second.outcome === 'table' && after.status === second.status, `the second file: ${second.status}, then ${after.status}`);
  check((await save(driver)).bytes.equals(expected.table), 'the second file: another table saved');

  // Cancel; the page converts again.
  await driver.evaluate(() => delete document.body.dataset.outcome);
  await driver.choose(long);
  await waitFor(driver, (now) => now.progress, 'the progress bar');
  await driver.click('#cancel');
  const cancelled = await driver.evaluate(state);
  check(cancelled.outcome === 'cancelled' && cancelled.focus === 'file', `cancelled: ${cancelled.outcome}, focus ${cancelled.focus}`);
  check((await choose(driver, example)).outcome === 'table', 'no table after a cancel');

  // A listing that shrinks, grows or goes while it is read ends as a read error that
  // keeps the rows read so far.
  const changes = {
    shrinks: (file) => fs.truncateSync(file, 1 << 20),
    grows: (file) => fs.appendFileSync(file, Buffer.alloc(1 << 20, 0x41)),
    goes: (file) => fs.unlinkSync(file),
  };
  for (const [name, change] of Object.entries(changes)) {
    const file = path.join(scratch, `changing-${name}.txt`);
    fs.copyFileSync(long, file);
    // Saved a while before it is chosen, as a listing is: WebKit tells a changed file by
    // its modification time, to the second.
    const saved = new Date(Date.now() - 10000);
    fs.utimesSync(file, saved, saved);
    await driver.evaluate(() => delete document.body.dataset.outcome);
    await driver.choose(file);
    await sleep(50);
    change(file);
    const changed = await waitFor(driver, ended, `a listing that ${name}`);
    fs.rmSync(file, { force: true });
    check(changed.outcome === 'read-error' && changed.status.includes('最後まで読めませんでした'),
          `a listing that ${name}: ${changed.outcome}, ${changed.status}`);
    if (changed.saveShown) {
      const kept = await save(driver, 0, full.start.length);
      check(kept.size <= full.size && kept.bytes.equals(full.start.subarray(0, kept.bytes.length)),
            `a listing that ${name}: the rows kept are not the table's start`);
    }
  }
}

// Chromium: a 1 GiB listing, saved through the browser's own download.
async function testLarge(driver, long) {
  const listing = path.join(scratch, 'large.txt');
  writeListing(listing, 1 << 30);
  let sampler = sampleGrowth(driver.browserPid);
  const started = process.hrtime.bigint();
  const run = await choose(driver, listing);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const growth = sampler.stop();
  check(run.outcome === 'table', `the 1 GiB listing gives ${run.outcome}`);
  await driver.evaluate(() => { window.realDownloads = true; });
  sampler = sampleGrowth(driver.browserPid);
  const [download] = await Promise.all([driver.page.waitForEvent('download'), driver.click('#save')]);
  await download.path();  // the browser has written the whole file
  const savingGrowth = sampler.stop();
  const file = path.join(scratch, 'saved.txt');
  await download.saveAs(file);
  await download.delete();
  check(download.suggestedFilename() === 'output.txt', `the saved file is called ${download.suggestedFilename()}`);
  check(sha256(file) === consoleToolOnLarge(listing).hash, 'the 1 GiB listing: another table');
  check(growth < MEMORY_LIMIT, `the 1 GiB listing: the browser grew by ${growth >> 20} MiB converting it`);
  check(savingGrowth < MEMORY_LIMIT, `the 1 GiB listing: the browser grew by ${savingGrowth >> 20} MiB saving it`);
  process.stdout.write(`1 GiB listing: ${seconds.toFixed(1)} s, the whole browser grew by ` +
    `${(growth / 1048576).toFixed(1)} MiB converting it and ${(savingGrowth / 1048576).toFixed(1)} MiB saving it\n`);
  fs.rmSync(listing);
  fs.rmSync(file);
}

// Without WebAssembly the page says so, every time, and stays ready for the next file.
async function testNoWasm(example) {
  const driver = await drivers[engine]({ noWasm: true });
  try {
    await driver.open(pageUrl);
    for (const attempt of ['first', 'second']) {
      const run = await choose(driver, example, 60).catch((error) => ({ status: error.message }));
      check(run.outcome === 'failed' && run.status.includes('変換できませんでした'), `without WebAssembly, ${attempt} choice: ${run.status}`);
    }
  } finally {
    await driver.close();
  }
}

// The page, and any other builds of it named after the tool, against the tool in each
// engine whose read path differs (Chromium, Firefox): runs of the tool and of each page
// taken in turn, so that the machine's load falls on all alike.
async function benchmark() {
  const engines = (process.env.ENTRYTABLE_BENCH_ENGINES || 'chromium firefox').split(/[\s,]+/).filter(Boolean);
  const pages = [pageUrl, ...places.map((other) => url.pathToFileURL(path.resolve(other)).href)];
  const listing = path.join(scratch, 'realistic.txt');
  writeListing(listing, 256 << 20);
  const size = fs.statSync(listing).size;
  const runs = Number(process.env.ENTRYTABLE_BENCH_RUNS || 5);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const mbs = (seconds) => (size / 1e6 / seconds).toFixed(0);
  for (const name of engines) {
    const driver = await drivers[name]();
    try {
      const native = [];
      const web = pages.map(() => []);
      for (let i = 0; i < runs; ++i) {
        native.push(consoleToolOnLarge(listing).seconds);
        for (const [index, address] of pages.entries()) {
          await driver.open(address);
          const started = process.hrtime.bigint();
          const run = await choose(driver, listing);
          web[index].push(Number(process.hrtime.bigint() - started) / 1e9);
          check(run.outcome === 'table', `${name}, ${path.basename(address)}: ${run.status}`);
        }
      }
      const row = (label, times) => `| ${label} | ${median(times).toFixed(3)} | ${mbs(median(times))} | ` +
        `${(median(times) / median(native)).toFixed(2)} |\n`;
      process.stdout.write(`${driver.name}: realistic listing of ${(size / 1048576).toFixed(0)} MiB, ` +
        `${runs} interleaved runs, medians:\n| program | s | MB/s | × console tool |\n|---|---:|---:|---:|\n` +
        row('console tool', native) +
        pages.map((address, index) => row(index === 0 ? `page (${driver.name})` : path.basename(address), web[index])).join(''));
    } finally {
      await driver.close();
    }
  }
}

async function main() {
  if (bench) return benchmark();
  const driver = await drivers[engine]();
  try {
    await driver.open(pageUrl);
    const example = listingsIn(places).find((file) => file.endsWith(path.join('example', 'input.txt')));
    await testStoreFailure(driver, example);
    await driver.evaluate(watchSaves);
    await driver.evaluate(hurryTimers);
    await testListings(driver);
    await testNotText(driver, example);
    await testDrop(driver);
    await testLongSave(driver, example);
    const long = path.join(scratch, 'long.txt');
    writeListing(long, LONG_LISTING);
    await testLong(driver, long, example);
    fs.rmSync(long);
    if (engine === 'chromium') await testLarge(driver, long);

    const requests = driver.requests ? driver.requests()
      : await driver.evaluate(() => [location.href, ...performance.getEntriesByType('resource').map((entry) => entry.name)]);
    const offline = requests.every((address) => address.startsWith('file:') || address.startsWith('blob:'));
    check(offline, `network requests: ${requests.filter((address) => !/^(file|blob):/.test(address)).join(', ')}`);
    const errors = driver.errors ? driver.errors() : await driver.evaluate(() => window.pageErrors);
    check(errors.length === 0, `page errors: ${errors.join('; ')}`);
  } finally {
    await driver.close();
  }
  if (engine !== 'webkit') await testNoWasm(listingsIn(places).find((file) => file.endsWith(path.join('example', 'input.txt'))));
}

main()
  .catch((error) => {
    check(false, error.stack);
  })
  .finally(() => {
    fs.rmSync(scratch, { recursive: true, force: true });
    process.exit(bench ? status() : report(engine));
  });
