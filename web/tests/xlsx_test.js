// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The workbook writer (xlsx.js) under Node.js, with the same zip library the page holds:
// the console tool's table of each listing made a workbook, which LibreOffice (one
// headless run for all) converts to UTF-8 CSV, and openpyxl opens; every cell must be
// the page's cell, and a string. Also: the same table gives the same bytes, and a table
// over Excel's limits (made small here) gives no workbook.
// Usage: node xlsx_test.js CONSOLE_TOOL SOFFICE PYTHON3 LISTING_OR_FOLDER...
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
globalThis.fflate = require('fflate');
const { makeWorkbook, XLSX_LIMITS } = require('../xlsx.js');
const { checks, scratchFolder } = require('./checks.js');
const { runConsoleTool, listingsIn } = require('./console_tool.js');
const { writeExcelListings, tableCells } = require('./excel_listings.js');

const [tool, soffice, python, ...places] = process.argv.slice(2);
const scratch = scratchFolder('xlsx');

const { check, report } = checks();

// Rows compared without the empty cells at their ends, which a reader may or may not
// give.
const trimmed = (rows) => rows.map((cells) => {
  const row = [...cells];
  while (row.length > 0 && (row[row.length - 1] === '' || row[row.length - 1] === null)) row.pop();
  return row;
});
const firstDifference = (got, expected) => {
  for (let i = 0; i < Math.max(got.length, expected.length); ++i) {
    if (JSON.stringify(got[i]) !== JSON.stringify(expected[i])) {
      return `row ${i + 1}: ${JSON.stringify(got[i])}, not ${JSON.stringify(expected[i])}`;
    }
  }
  return null;
};

// RFC 4180 CSV, as LibreOffice writes it: records end at a LF outside quotes.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (c === '"' && field === '' && (i === 0 || /[,\n]/.test(text[i - 1]))) {
      for (++i; i < text.length; ++i) {
        if (text[i] === '"' && text[i + 1] === '"') field += text[i++];
        else if (text[i] === '"') break;
        else field += text[i];
      }
    } else if (c === ',') {
      row.push(field);
      field = '';
    } else if (c === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
    } else {
      field += c;
    }
  }
  if (field !== '' || row.length > 0) rows.push([...row, field]);
  return rows;
}

// openpyxl leaves Excel's escapes of inline strings as they are written.
const unescapeExcel = (value) => value.replace(/_x([0-9A-Fa-f]{4})_/g, (match, hex) => String.fromCharCode(parseInt(hex, 16)));

const OPENPYXL = `
import json, sys, openpyxl
result = {}
for name in sys.argv[1:]:
    sheet = openpyxl.load_workbook(name).active
    result[name] = [[[cell.value, cell.data_type] for cell in row] for row in sheet.iter_rows()]
print(json.dumps(result))
`;

async function main() {
  const listings = [...listingsIn(places), ...writeExcelListings(scratch)];
  const books = path.join(scratch, 'books');
  fs.mkdirSync(books);
  const expected = new Map();
  for (const [index, file] of listings.entries()) {
    const run = runConsoleTool(tool, file);
    if (run.status !== 0 || run.table === null || run.table.length === 0) continue;
    const made = await makeWorkbook(new Blob([run.table]));
    const again = await makeWorkbook(new Blob([run.table]));
    const bytes = Buffer.from(await made.workbook.arrayBuffer());
    check(bytes.equals(Buffer.from(await again.workbook.arrayBuffer())), `${file}: the same table gives other bytes`);
    const book = path.join(books, `${index}.xlsx`);
    fs.writeFileSync(book, bytes);
    expected.set(book, { file, cells: trimmed(tableCells(run.table)) });

    // Every cell is an inline string in the sheet's XML: no number, formula or shared
    // cell that a reader would take otherwise.
    const sheet = new TextDecoder().decode(fflate.unzipSync(bytes)['xl/worksheets/sheet1.xml']);
    const cells = sheet.match(/<c [^>]*>/g) || [];
    check(cells.every((cell) => / t="inlineStr"/.test(cell)) && !/<[vf][ >]/.test(sheet), `${file}: a cell that is not an inline string`);
  }
  check(expected.size >= 5, `only ${expected.size} workbooks made`);

  // LibreOffice, once for all the workbooks, with a profile of its own.
  const csv = path.join(scratch, 'csv');
  const profile = path.join(scratch, 'profile');
  const convert = spawnSync(soffice, [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to',
    'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false', '--outdir', csv, ...expected.keys()],
  { encoding: 'utf8', timeout: 300000 });
  check(convert.status === 0, `LibreOffice: ${convert.status} ${convert.stderr}`);
  for (const [book, { file, cells }] of expected) {
    const converted = path.join(csv, `${path.basename(book, '.xlsx')}.csv`);
    if (!fs.existsSync(converted)) {
      check(false, `${file}: LibreOffice did not convert its workbook`);
      continue;
    }
    const difference = firstDifference(trimmed(parseCsv(fs.readFileSync(converted, 'utf8'))), cells);
    check(difference === null, `${file}: LibreOffice reads ${difference}`);
  }

  // openpyxl, which refuses a malformed part: the same cells, each a string.
  const read = spawnSync(python, ['-c', OPENPYXL, ...expected.keys()], { encoding: 'utf8', maxBuffer: 1 << 30 });
  check(read.status === 0, `openpyxl: ${read.stderr}`);
  const books_ = read.status === 0 ? JSON.parse(read.stdout) : {};
  for (const [book, { file, cells }] of expected) {
    const rows = books_[book] || [];
    check(rows.every((row) => row.every(([value, type]) => value === null || type === 's')), `${file}: openpyxl reads a cell that is not a string`);
    const values = trimmed(rows.map((row) => row.map(([value]) => (value === null ? '' : unescapeExcel(value)))));
    const difference = firstDifference(values, cells);
    check(difference === null, `${file}: openpyxl reads ${difference}`);
  }

  // Excel's limits, made small: at the limit a workbook, over it none.
  const table = Buffer.from('|001|12345|\r\n|002|x|\r\n|003|y|\r\n');
  const limits = [
    ['rows', { ...XLSX_LIMITS, rows: 3 }, { ...XLSX_LIMITS, rows: 2 }],
    ['cell', { ...XLSX_LIMITS, cellUnits: 5 }, { ...XLSX_LIMITS, cellUnits: 4 }],
    ['size', { ...XLSX_LIMITS, partBytes: 1000 }, { ...XLSX_LIMITS, partBytes: 400 }],
  ];
  for (const [reason, fits, over] of limits) {
    const made = await makeWorkbook(new Blob([table]), fits);
    check(made.workbook instanceof Blob && made.tooLarge === undefined, `${reason}: no workbook at the limit`);
    const refused = await makeWorkbook(new Blob([table]), over);
    check(refused.tooLarge === reason && refused.workbook === undefined, `${reason}: over the limit gives ${JSON.stringify(refused)}`);
  }
  // A cell's length is counted in UTF-16 code units, as Excel counts, not in bytes: 髙
  // is one.
  const kanji = Buffer.from([0x7c, 0x31, 0x7c, 0xfb, 0xfc, 0xfb, 0xfc, 0xfb, 0xfc, 0x7c, 0x0d, 0x0a]);
  check((await makeWorkbook(new Blob([kanji]), { ...XLSX_LIMITS, cellUnits: 3 })).workbook !== undefined, 'a cell of 3 kanji over a limit of 3');
}

main()
  .catch((error) => {
    check(false, error.stack);
  })
  .finally(() => {
    fs.rmSync(scratch, { recursive: true, force: true });
    process.exit(report('xlsx'));
  });
