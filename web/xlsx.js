// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The table as an Excel workbook (output.xlsx): one sheet, a row per line of the table
// and a text cell per value, written as a stream through fflate's zip, a slice of the
// table at a time, so that the memory stays small whatever the table's size.
//
// A line is decoded as Shift_JIS and split at "|" after decoding, so that a character
// whose second byte is the byte of "|" (ポ, 0x83 0x7C) stays whole. Each value is an
// inline string, never a number, date or formula. XML 1.0 cannot hold most control
// characters, and a reader turns a CR into a LF: those are written in Excel's own
// escape, _xHHHH_ (U+000B as _x000B_), and a literal "_xHHHH_" in a value gets its
// "_" escaped (_x005F_), as Excel does, so that every reader gets the value back.

/* global fflate */

// Excel's limits: rows in a sheet, UTF-16 code units in a cell; and the largest part a
// zip without its 64-bit extension can hold.
const XLSX_LIMITS = { rows: 1048576, cellUnits: 32767, partBytes: 0xffffffff };
// Table bytes read at a time, and sheet text gathered before it is deflated.
const XLSX_READ = 256 << 10;
const XLSX_BATCH = 1 << 16;
// The deflate level: the sheet's XML is mostly the same few tags, which the fastest
// level already makes small, and the values are mostly kanji, which no level makes
// much smaller.
const XLSX_LEVEL = 1;
// Every entry is dated the same, so that the same table gives the same bytes. The
// date is local, as zip stores it.
const XLSX_DATE = new Date(1980, 0, 1);
const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

const XLSX_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n';
const XLSX_PARTS = [
  ['[Content_Types].xml', `${XLSX_HEAD}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
    '</Types>'],
  ['_rels/.rels', `${XLSX_HEAD}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>' +
    '</Relationships>'],
  ['xl/workbook.xml', `${XLSX_HEAD}<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ` +
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
    '<sheets><sheet name="output" sheetId="1" r:id="rId1"/></sheets></workbook>'],
  ['xl/_rels/workbook.xml.rels', `${XLSX_HEAD}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>' +
    '</Relationships>'],
];
// The row numbers' column is made as wide as a few digits and no wider.
const XLSX_SHEET_START = `${XLSX_HEAD}<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">` +
  '<cols><col min="1" max="1" width="8" customWidth="1"/></cols><sheetData>';
const XLSX_SHEET_END = '</sheetData></worksheet>';

const xlsxEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };
const xlsxEscape = (value) => value.replace(/[&<>]|_x[0-9A-Fa-f]{4}_|[\x00-\x08\x0B-\x1F]/g, (match) => {
  if (match.length === 1 && match in xlsxEscapes) return xlsxEscapes[match];
  if (match.length > 1) return `_x005F_${match.slice(1)}`;
  return `_x${match.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}_`;
});

// The cells of one line of the table, as the page shows them: a row is "|001|value|…|",
// and the values before the first row, on the first line, are "value|…|", shown after
// an empty row number. Null for an empty line.
function tableCells(line, first) {
  if (line === '') return null;
  const pieces = line.split('|');
  return first ? ['', ...pieces.slice(0, -1)] : pieces.slice(1, -1);
}

// The table Blob `table` to read: by the worker itself, or, where the worker cannot read
// a Blob the page sends (WebKit), through `ask(at, length)`, a promise of the bytes the
// page reads for it.
async function tableSource(table, ask) {
  const read = (at, length) => table.slice(at, at + length).arrayBuffer();
  try {
    await read(0, 1);
    return { size: table.size, read };
  } catch (error) {
    return { size: table.size, read: ask };
  }
}

// Calls `row(cells)` for each line of the table (its size and a `read(at, length)` that
// gives a promise of its bytes), read a slice at a time; stops early when `row` returns
// false, and waits where it returns a promise.
async function forEachTableRow(table, row) {
  const decoder = new TextDecoder('shift_jis');
  let rest = '';
  let first = true;
  const lines = async (text, end) => {
    const split = (rest + text).split('\r\n');
    rest = end ? '' : split.pop();
    for (const line of split) {
      const cells = tableCells(line, first);
      first = false;
      if (cells === null) continue;
      const going = row(cells);
      if (going === false) return false;
      if (going instanceof Promise) await going;
    }
    return true;
  };
  for (let at = 0; at < table.size; at += XLSX_READ) {
    const bytes = new Uint8Array(await table.read(at, XLSX_READ));
    if (!(await lines(decoder.decode(bytes, { stream: true }), false))) return;
  }
  await lines(decoder.decode(), true);
}

// The column names A, B, …, Z, AA, … for the cells' references, made as they are needed.
function xlsxColumns() {
  const names = [];
  return (index) => {
    while (names.length <= index) {
      let name = '';
      for (let n = names.length + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
      names.push(name);
    }
    return names[index];
  };
}

// The workbook of the table (a Blob, or what tableSource gives): {workbook: Blob}, or
// {tooLarge: 'rows' | 'cell' | 'size'} where Excel, or the zip, cannot hold it, and no
// workbook at all. `limits` are Excel's unless a test makes them small. The workbook's
// bytes go to `store`, as the page's table does (table_store.js: write, ready, finish,
// discard); kept in memory unless one is given.
async function makeWorkbook(table, limits = XLSX_LIMITS, store = blobStore()) {
  if (table instanceof Blob) table = await tableSource(table);
  const zip = new fflate.Zip((error, bytes) => {
    if (error) throw error;
    store.write(bytes);
  });
  const encoder = new TextEncoder();
  const entry = (name) => {
    const file = new fflate.ZipDeflate(name, { level: XLSX_LEVEL });
    file.mtime = XLSX_DATE;  // read by the zip from the entry; the options' date is not
    zip.add(file);
    return file;
  };
  for (const [name, text] of XLSX_PARTS) entry(name).push(encoder.encode(text), true);

  const sheet = entry('xl/worksheets/sheet1.xml');
  let sheetBytes = 0;
  let text = XLSX_SHEET_START;
  const flush = (end) => {
    const bytes = encoder.encode(text);
    sheetBytes += bytes.length;
    text = '';
    if (sheetBytes <= limits.partBytes) sheet.push(bytes, end);
  };
  const column = xlsxColumns();
  let rows = 0;
  let tooLarge = null;
  await forEachTableRow(table, (cells) => {
    if (++rows > limits.rows) tooLarge = 'rows';
    text += `<row r="${rows}">`;
    // A cell names its column only after an empty one, which is left out; a reader
    // takes a cell without a name for the one after the last.
    let next = 0;
    cells.forEach((value, index) => {
      if (value.length > limits.cellUnits) tooLarge = 'cell';
      if (value === '') return;
      const name = index === next ? '' : ` r="${column(index)}${rows}"`;
      const space = /^\s|\s$/.test(value) ? ' xml:space="preserve"' : '';
      text += `<c${name} t="inlineStr"><is><t${space}>${xlsxEscape(value)}</t></is></c>`;
      next = index + 1;
    });
    text += '</row>';
    if (text.length >= XLSX_BATCH) {
      flush(false);
      if (sheetBytes > limits.partBytes) tooLarge = 'size';
      // The store may be behind with what was written: it is waited for.
      if (tooLarge === null) return store.ready();
    }
    return tooLarge === null;
  });
  if (tooLarge === null) {
    text += XLSX_SHEET_END;
    flush(true);
    if (sheetBytes > limits.partBytes) tooLarge = 'size';
  }
  if (tooLarge !== null) {
    store.discard();
    return { tooLarge };
  }
  zip.end();
  const workbook = await store.finish();
  return { workbook: workbook.slice(0, workbook.size, XLSX_TYPE) };
}

// The workbook's bytes kept as they come, where no store is given (the tests under
// Node.js); the page gives its table store, which keeps them out of memory.
function blobStore() {
  const chunks = [];
  return {
    write: (bytes) => { chunks.push(bytes.slice()); },
    ready: () => null,
    finish: async () => new Blob(chunks),
    discard: () => { chunks.length = 0; },
  };
}

if (typeof module === 'object') module.exports = { makeWorkbook, tableSource, tableCells, XLSX_LIMITS };
