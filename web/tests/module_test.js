// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page's WebAssembly module under Node.js, both builds, over every listing named:
// the same table and the same outcome as the console tool, whatever the read sizes.
// Usage: node module_test.js SIMD.wasm PLAIN.wasm CONSOLE_TOOL LISTING_OR_FOLDER...
'use strict';
const fs = require('fs');
const path = require('path');
const { createConverter } = require('../converter.js');
const { runConsoleTool, expectedOutcome, listingsIn } = require('./console_tool.js');

const [simd, plain, tool, ...places] = process.argv.slice(2);
// Read sizes that put the module's block edges everywhere.
const READ_SIZES = [1, 7, 4096, 1 << 20];

function convert(converter, bytes, readSize) {
  let at = 0;
  const parts = [];
  const result = converter.convert(
    (view) => {
      const count = Math.min(view.length, readSize, bytes.length - at);
      view.set(bytes.subarray(at, at + count));
      at += count;
      return count;
    },
    (table) => parts.push(Buffer.from(table)));
  return { ...result, table: Buffer.concat(parts) };
}

let passed = 0;
let failed = 0;
const modules = { simd: createConverter(fs.readFileSync(simd)), plain: createConverter(fs.readFileSync(plain)) };
for (const file of listingsIn(places)) {
  const bytes = fs.readFileSync(file);
  const expected = runConsoleTool(tool, file);
  const outcome = expectedOutcome(expected);
  for (const [name, converter] of Object.entries(modules)) {
    for (const readSize of READ_SIZES) {
      if (readSize === 1 && bytes.length > 100000) continue;
      const result = convert(converter, bytes, readSize);
      const encoding = { utf8: 'utf8', utf16: 'utf16', 'not-text': 'not_text' }[outcome] ?? 'shift_jis';
      const rows = expected.table.filter((byte) => byte === 10).length;
      const problems = [];
      if (!result.table.equals(expected.table)) problems.push('another table');
      if (result.encoding !== encoding) problems.push(`encoding ${result.encoding}, not ${encoding}`);
      if (result.readFailed) problems.push('a read error');
      if (result.rows !== rows) problems.push(`${result.rows} rows, not ${rows}`);
      if (problems.length > 0) {
        ++failed;
        process.stdout.write(`FAILED: ${path.basename(file)}, ${name}, reads of ${readSize}: ${problems.join(', ')}\n`);
      } else {
        ++passed;
      }
    }
  }
}
process.stdout.write(`${passed} passed, ${failed} failed\n`);
process.exit(failed === 0 ? 0 : 1);
