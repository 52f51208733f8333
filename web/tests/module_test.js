// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page's WebAssembly module under Node.js, all four builds, over every listing
// named: the same table and the same outcome as the console tool, whatever the read
// sizes; the Asyncify builds fed a slice at a time, unwinding at every slice's end.
// Usage: node module_test.js SIMD.wasm PLAIN.wasm SIMD_ASYNC.wasm PLAIN_ASYNC.wasm CONSOLE_TOOL
//                            LISTING_OR_FOLDER...
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { createConverter } = require('../converter.js');
const { sliceConversion } = require('../slices.js');
const { checks } = require('./checks.js');
const { runConsoleTool, expectedOutcome, listingsIn } = require('./console_tool.js');

const [simd, plain, simdAsync, plainAsync, tool, ...places] = process.argv.slice(2);
// Read sizes that put the module's block edges everywhere.
const READ_SIZES = [1, 7, 4096, 1 << 20];

// Listings of a few 64-byte blocks, read whole, with a 0x1A or a stray CR at each
// position, with CR LF line ends and with bare line feeds: the module searches each
// block read for both bytes with its own code, where the console tool calls memchr.
function writeSweep(folder) {
  const O = [0x81, 0x79], M = [0x81, 0x7a];
  const L = [0x83, 0x47, 0x83, 0x93, 0x83, 0x67, 0x83, 0x8a, 0x81, 0x5b, 0x96, 0xbc, ...M];
  const lines = (end) => [0x31, ...end, ...O, ...L, 0x61, 0x62, ...end, ...O, 0x6b, ...M, ...Array(40).fill(0x76),
    ...end, ...O, 0x6b, ...M, 0x77, ...end, ...O, ...L, ...Array(90).fill(0x78), ...end, ...O, 0x6b, ...M, 0x79];
  const files = [];
  for (const [name, end] of [['crlf', [13, 10]], ['lf', [10]]]) {
    const base = lines(end);
    for (let at = 0; at <= base.length; ++at) {
      for (const [kind, byte] of [['end-mark', 0x1a], ['cr', 13]]) {
        const file = path.join(folder, `${name}-${kind}-at-${at}`);
        fs.writeFileSync(file, Buffer.from([...base.slice(0, at), byte, ...base.slice(at)]));
        files.push(file);
      }
    }
  }
  return files;
}

function convert(converter, bytes, readSize, failAt) {
  let at = 0;
  const parts = [];
  const result = converter.convert(
    (view) => {
      if (at === failAt) return -1;
      const count = Math.min(view.length, readSize, bytes.length - at);
      view.set(bytes.subarray(at, at + count));
      at += count;
      return count;
    },
    (table) => parts.push(Buffer.from(table)));
  return { ...result, table: Buffer.concat(parts) };
}

// The bytes handed over in slices of `readSize`, each converted before the next comes;
// `failAt`, if given, ends them there with a read error.
function convertSlices(wasm, bytes, readSize, failAt) {
  const parts = [];
  let result = null;
  let waiting = 0;
  const conversion = sliceConversion(createConverter(wasm), (table) => parts.push(Buffer.from(table)),
    (answer) => { result = answer; }, () => --waiting);
  const end = failAt === undefined ? bytes.length : failAt;
  for (let at = 0; at < end && result === null; at += readSize) {
    ++waiting;
    conversion.push(bytes.slice(at, Math.min(at + readSize, end)));
    if (waiting !== 0 && result === null) throw new Error('a slice left waiting');
  }
  if (result === null) conversion.end(failAt !== undefined);
  if (result === null) throw new Error('no result after the end');
  return { ...result, table: Buffer.concat(parts) };
}

const { check, report } = checks();
const modules = { simd: createConverter(fs.readFileSync(simd)), plain: createConverter(fs.readFileSync(plain)) };
const asyncified = { 'simd asyncify': fs.readFileSync(simdAsync), 'plain asyncify': fs.readFileSync(plainAsync) };
const sweep = fs.mkdtempSync(path.join(os.tmpdir(), 'entrytable-sweep-'));
const sweepFiles = writeSweep(sweep);
for (const file of [...listingsIn(places), ...sweepFiles]) {
  const bytes = fs.readFileSync(file);
  const expected = runConsoleTool(tool, file);
  const outcome = expectedOutcome(expected);
  const readSizes = file.startsWith(sweep) ? [1 << 20] : READ_SIZES;
  for (const [name, converter] of [...Object.entries(modules), ...Object.entries(asyncified)]) {
    for (const readSize of readSizes) {
      if (readSize === 1 && bytes.length > 100000) continue;
      const result = converter instanceof Buffer ? convertSlices(converter, bytes, readSize)
                                                 : convert(converter, bytes, readSize);
      const encoding = { utf8: 'utf8', utf16: 'utf16', 'not-text': 'not_text' }[outcome] ?? 'shift_jis';
      const rows = expected.table.filter((byte) => byte === 10).length;
      const problems = [];
      if (!result.table.equals(expected.table)) problems.push('another table');
      if (result.encoding !== encoding) problems.push(`encoding ${result.encoding}, not ${encoding}`);
      if (result.readFailed) problems.push('a read error');
      if (result.rows !== rows) problems.push(`${result.rows} rows, not ${rows}`);
      check(problems.length === 0, `${path.basename(file)}, ${name}, reads of ${readSize}: ${problems.join(', ')}`);
    }
  }
}
// A read error after some slices: the rows before it, as the module read directly keeps
// them, and the error.
const example = listingsIn(places).find((file) => file.endsWith(path.join('example', 'input.txt')));
if (example) {
  const bytes = fs.readFileSync(example);
  for (const [name, wasm] of Object.entries(asyncified)) {
    const result = convertSlices(wasm, bytes, 64, 128);
    const expected = convert(modules.plain, bytes.subarray(0, 128), 64, 128);
    check(result.readFailed && result.table.equals(expected.table),
          `${name}: a read error after 128 bytes gives ${result.readFailed}, another table`);
  }
}
fs.rmSync(sweep, { recursive: true, force: true });
process.exit(report());
