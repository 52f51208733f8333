// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// What the Excel tests hold the workbook and the copy to: the listings that try them
// beside the example and the fixtures, and the cells of a table as the page shows them.
'use strict';
const fs = require('fs');
const path = require('path');
const { writeListing } = require('./console_tool.js');

const O = [0x81, 0x79], M = [0x81, 0x7a];
const ENTRY = [0x83, 0x47, 0x83, 0x93, 0x83, 0x67, 0x83, 0x8a, 0x81, 0x5b, 0x96, 0xbc];  // エントリー名
const LABEL = [0x93, 0xc7, 0x82, 0xdd];  // 読み
const bytes = (...parts) => parts.flatMap((part) => (typeof part === 'string' ? [...Buffer.from(part, 'latin1')] : part));
const line = (label, ...value) => bytes(O, label, M, ...value, '\r\n');
const entry = (name, ...values) => [...line(ENTRY, name), ...values.flatMap((value) => line(LABEL, value))];

// Shift_JIS characters: ポ (its second byte is that of "|"), ① and ㈱ (NEC's extension),
// 髙 (IBM's), half-width ｶﾅ and ﾎﾟ.
const PO = [0x83, 0x7c], CIRCLED_ONE = [0x87, 0x40], KABU = [0x87, 0x8a], TAKA = [0xfb, 0xfc];
const KANA = [0xb6, 0xc5], HO_MARU = [0xce, 0xdf];

// Listings made for these tests: name and bytes.
const LISTINGS = {
  // Values Excel would take for numbers, dates, formulas or its own escapes, and
  // characters XML cannot hold as they are.
  'looks-like.txt': [
    ...entry('008', '3104', '12-3', '1/2', '=1+1', '0123456789012345678', '-1', '1e5', 'TRUE', '2026/12/13'),
    ...entry('+81 3', '@sum', '  spaced  ', 'a_x0041_b', '_x005F_', '<&>"\'', 'tab\there', 'vt\x0bff\x0c', 'cr\rlf\nend', '0.50'),
  ],
  'characters.txt': [
    ...entry(bytes(KANA, HO_MARU), bytes(PO, 'x', PO), bytes(CIRCLED_ONE, KABU, TAKA), bytes('|', PO, '|')),
    ...entry(bytes(TAKA, '-', PO), bytes(PO), bytes(KANA)),
  ],
  // Values before the first entry: a row of their own, after an empty row number.
  'values-first.txt': [...line(LABEL, '001'), ...line(LABEL, '=A1'), ...entry('x', 'y')],
};

// Writes the listings above, and a realistic one of 1 MiB, into `folder`; their paths.
function writeExcelListings(folder) {
  const files = Object.entries(LISTINGS).map(([name, content]) => {
    const file = path.join(folder, name);
    fs.writeFileSync(file, Buffer.from(content));
    return file;
  });
  const realistic = path.join(folder, 'realistic-1MiB.txt');
  writeListing(realistic, 1 << 20);
  return [...files, realistic];
}

// The cells of a table (output.txt's bytes) as the page shows them: each line but the
// empty first, decoded as Shift_JIS and split at "|"; a row's line starts and ends with
// "|", the line of values before the first row only ends with one.
function tableCells(table) {
  const lines = new TextDecoder('shift_jis').decode(table).split('\r\n');
  const rows = [];
  lines.forEach((text, index) => {
    if (text === '') return;
    const pieces = text.split('|');
    if (pieces[pieces.length - 1] !== '' || (index > 0 && pieces[0] !== '')) throw new Error(`a table line without its "|": ${text}`);
    rows.push(index === 0 ? ['', ...pieces.slice(0, -1)] : pieces.slice(1, -1));
  });
  return rows;
}

module.exports = { writeExcelListings, tableCells };
