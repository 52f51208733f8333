// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page's two ways into Excel, in a browser (drivers.js): 「Excel で開けるファイルを
// 保存 (.xlsx)」 must save output.xlsx with the very bytes that xlsx.js makes of the
// console tool's table under Node.js (whose workbooks xlsx_test.js has LibreOffice and
// openpyxl read back); 「Excel に貼り付ける形でコピー」 must put the page's cells on
// the clipboard, read back as HTML (each cell text to Excel) and as tab-separated
// text. Also the message where Excel cannot hold the table, that the page made no
// network request and had no error, and in Chromium the workbook of a 128 MiB listing
// (some 900,000 rows, near the most a sheet holds), made with the whole browser growing
// by less than 128 MiB.
// Usage: node excel_page_test.js ENGINE PAGE CONSOLE_TOOL PYTHON3 LISTING_OR_FOLDER...
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const url = require('url');
globalThis.fflate = require('fflate');
const { makeWorkbook } = require('../xlsx.js');
const drivers = require('./drivers.js');
const { watchSaves, readSave } = require('./page_saves.js');
const { sampleGrowth } = require('./browser_memory.js');
const { checks, scratchFolder } = require('./checks.js');
const { runConsoleTool, listingsIn, writeListing } = require('./console_tool.js');
const { writeExcelListings, tableCells } = require('./excel_listings.js');

const [engine, pagePath, tool, python, ...places] = process.argv.slice(2);
const pageUrl = url.pathToFileURL(path.resolve(pagePath)).href;
const scratch = scratchFolder('excel');
// Where the clipboard can be read back (WebKitGTK's WebDriver cannot grant it).
const CLIPBOARD = engine !== 'webkit';

const { check, report } = checks(`${engine}: `);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The clipboard as the page reads it: the HTML's table, a row of cells each with its
// text (a <br> as a line break) and style, and the plain text.
async function readClipboard() {
  const [item] = await navigator.clipboard.read();
  const html = await (await item.getType('text/html')).text();
  const text = await (await item.getType('text/plain')).text();
  const table = new DOMParser().parseFromString(html, 'text/html');
  for (const br of table.querySelectorAll('td br')) br.replaceWith('\n');
  const rows = [...table.querySelectorAll('tr')].map((row) => [...row.querySelectorAll('td')].map((cell) =>
    [cell.textContent, cell.getAttribute('style') || '']));
  return { rows, text };
}

const state = () => ({
  outcome: document.body.dataset.outcome || null,
  status: document.getElementById('status').textContent,
  problem: document.getElementById('status').classList.contains('problem'),
});

async function waitFor(driver, ready, what, seconds = 120) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const now = await driver.evaluate(state);
    if (ready(now)) return now;
    if (Date.now() > end) throw new Error(`${what}: still ${JSON.stringify(now)}`);
    await sleep(20);
  }
}

async function choose(driver, file) {
  await driver.evaluate(() => delete document.body.dataset.outcome);
  await driver.choose(file);
  return waitFor(driver, (now) => now.outcome !== null, path.basename(file));
}

// Tab-separated text as Excel reads it: a quoted value may hold tabs, line breaks and
// doubled quotes.
function parseTabs(text) {
  const rows = [];
  let row = [];
  let field = '';
  for (let i = 0; i < text.length; ++i) {
    if (text[i] === '"' && field === '' && (i === 0 || /[\t\n]/.test(text[i - 1]))) {
      for (++i; i < text.length && !(text[i] === '"' && text[i + 1] !== '"'); ++i) field += text[i] === '"' ? text[i++] : text[i];
    } else if (text[i] === '\t') {
      row.push(field);
      field = '';
    } else if (text[i] === '\r' && text[i + 1] === '\n') {
      rows.push([...row, field]);
      row = [];
      field = '';
      ++i;
    } else {
      field += text[i];
    }
  }
  return rows;
}

async function testListing(driver, file) {
  const name = path.basename(file);
  const run = runConsoleTool(tool, file);
  const outcome = await choose(driver, file);
  check(outcome.outcome === 'table', `${name}: ${outcome.status}`);
  if (outcome.outcome !== 'table') return;

  const before = await driver.evaluate(() => window.saves.length);
  await driver.click('#save-xlsx');
  await waitFor(driver, (now) => now.status.includes('output.xlsx') || now.problem, `${name}: the workbook`);
  const saved = await driver.evaluate(readSave);
  const expected = Buffer.from(await (await makeWorkbook(new Blob([run.table]))).workbook.arrayBuffer());
  check(saved !== null && saved.count === before + 1 && saved.name === 'output.xlsx', `${name}: saved ${saved && saved.name}`);
  check(saved !== null && Buffer.from(saved.base64, 'base64').equals(expected), `${name}: output.xlsx is not the table's workbook`);

  if (!CLIPBOARD) return;
  const cells = tableCells(run.table);
  await driver.click('#copy-excel');
  const copied = await waitFor(driver, (now) => /Excel に貼り付ける形でコピーしました|コピーできません/.test(now.status), `${name}: the copy`);
  check(!copied.problem, `${name}: ${copied.status}`);
  const clipboard = await driver.evaluate(readClipboard);
  const html = clipboard.rows.map((row) => row.map(([text]) => text));
  const asHtml = cells.map((row) => row.map((value) => value.replace(/\r\n|\r|\n/g, '\n')));
  check(JSON.stringify(html) === JSON.stringify(asHtml), `${name}: the HTML's cells ${JSON.stringify(html).slice(0, 300)}`);
  check(clipboard.rows.every((row) => row.every(([, style]) => /mso-number-format:\s*'\\@'/.test(style))), `${name}: a cell of the HTML not text to Excel`);
  const text = parseTabs(clipboard.text);
  check(JSON.stringify(text) === JSON.stringify(cells), `${name}: the text's cells ${JSON.stringify(text).slice(0, 300)}`);
}

// Where the worker finds the table over Excel's limits (faked here: a real one would be
// too large), the page says so, and saves nothing.
async function testTooLarge(driver, example) {
  await driver.evaluate(() => {
    const handler = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
    window.realOnMessage = handler;
    Object.defineProperty(Worker.prototype, 'onmessage', { ...handler, set(page) {
      handler.set.call(this, (event) => page({ data: event.data.type !== 'workbook' ? event.data
        : { id: event.data.id, type: 'workbook', tooLarge: window.tooLarge } }));
    } });
  });
  const messages = [
    ['rows', '1,048,576 行より多いため', 'more rows than an Excel sheet holds (1,048,576)'],
    ['cell', '32,767 文字より長い値がある', 'longer than an Excel cell holds (32,767 characters)'],
    ['size', '表が大きすぎて Excel のファイルにできません', 'too large to be made an Excel file'],
  ];
  for (const [reason, japanese, english] of messages) {
    await choose(driver, example);
    const before = await driver.evaluate(() => window.saves.length);
    await driver.evaluate(([value]) => { window.tooLarge = value; }, reason);
    await driver.click('#save-xlsx');
    const now = await waitFor(driver, (state) => state.problem, `${reason}: the message`);
    const instead = 'README.ja.md の「output.txt を開く」の手順で Excel に読み込んでください';
    check(now.status.includes(japanese) && now.status.includes(english) && now.status.includes(instead), `${reason}: ${now.status}`);
    check((await driver.evaluate(() => window.saves.length)) === before, `${reason}: something was saved`);
  }
  await driver.evaluate(() => Object.defineProperty(Worker.prototype, 'onmessage', window.realOnMessage) && true);
}

// Chromium: the workbook of a large listing, saved through the browser's own download;
// the renderer, which runs the page and its workers, stays small, and the workbook's
// sheet has a row for each of the table's lines (counted by Python's zipfile, which
// also checks every entry's CRC).
// As for the table of page_test.js: Chromium keeps some 64 to 72 MiB of a Blob in memory
// on the way to disk, and the workbook worker has a heap of its own.
const LARGE_LISTING = 128 << 20;
const MEMORY_LIMIT = 128 << 20;
const COUNT_ROWS = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as book:
    assert book.testzip() is None
    rows, tail = 0, b''
    with book.open('xl/worksheets/sheet1.xml') as sheet:
        for block in iter(lambda: sheet.read(1 << 20), b''):
            rows += (tail + block).count(b'<row ')
            tail = block[-4:]
print(rows)
`;
async function testLargeWorkbook(driver, python) {
  const listing = path.join(scratch, 'large.txt');
  writeListing(listing, LARGE_LISTING);
  const run = await choose(driver, listing);
  check(run.outcome === 'table', `the large listing: ${run.status}`);
  const lines = runConsoleTool(tool, listing).table.toString('latin1').split('\r\n').filter((line) => line !== '').length;
  const sampler = sampleGrowth(driver.browserPid);
  await driver.evaluate(() => { window.realDownloads = true; });
  const started = process.hrtime.bigint();
  const [download] = await Promise.all([driver.page.waitForEvent('download', { timeout: 600000 }), driver.click('#save-xlsx')]);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const growth = sampler.stop();
  await driver.evaluate(() => { window.realDownloads = false; });
  const book = path.join(scratch, 'large.xlsx');
  await download.saveAs(book);
  check(download.suggestedFilename() === 'output.xlsx', `the large workbook is called ${download.suggestedFilename()}`);
  const count = spawnSync(python, ['-c', COUNT_ROWS, book], { encoding: 'utf8' });
  check(count.status === 0 && Number(count.stdout) === lines, `the large workbook: ${count.stdout.trim()} rows of ${lines} ${count.stderr}`);
  check(growth < MEMORY_LIMIT, `the large workbook: the browser grew by ${growth >> 20} MiB`);
  process.stdout.write(`${LARGE_LISTING >> 20} MiB listing, ${lines} rows: output.xlsx of ${(fs.statSync(book).size / 1048576).toFixed(1)} MiB ` +
    `in ${seconds.toFixed(1)} s, the browser grew by ${(growth / 1048576).toFixed(1)} MiB\n`);
  fs.rmSync(listing);
  fs.rmSync(book);
}

async function main() {
  const driver = await drivers[engine]({ clipboard: CLIPBOARD });
  try {
    await driver.open(pageUrl);
    await driver.evaluate(watchSaves);
    const listings = listingsIn(places);
    const example = listings.find((file) => file.endsWith(path.join('example', 'input.txt')));
    for (const file of [example, ...writeExcelListings(scratch)]) await testListing(driver, file);
    await testTooLarge(driver, example);
    if (engine === 'chromium') await testLargeWorkbook(driver, python);
    // Nothing of the above reached the network or failed in the page.
    const requests = driver.requests ? driver.requests()
      : await driver.evaluate(() => [location.href, ...performance.getEntriesByType('resource').map((entry) => entry.name)]);
    check(requests.every((address) => /^(file|blob):/.test(address)),
          `network requests: ${requests.filter((address) => !/^(file|blob):/.test(address)).join(', ')}`);
    const errors = driver.errors ? driver.errors() : await driver.evaluate(() => window.pageErrors);
    check(errors.length === 0, `page errors: ${errors.join('; ')}`);
  } finally {
    await driver.close();
  }
}

main()
  .catch((error) => {
    check(false, error.stack);
  })
  .finally(() => {
    fs.rmSync(scratch, { recursive: true, force: true });
    process.exit(report(`excel-${engine}`));
  });
