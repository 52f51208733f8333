// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Makes the one-file page: the template with the worker (converter.js, slices.js,
// table_store.js, the four builds of the WebAssembly module as base64, worker.js), the
// worker that makes Excel workbooks (fflate's zip, table_store.js, xlsx.js,
// workbook_worker.js), the notices, and a security policy that allows exactly the
// page's own script and styles and no connection at all.
// Usage: node build_page.js TEMPLATE CONVERTER SLICES TABLE_STORE WORKER SIMD.wasm PLAIN.wasm
//                           SIMD_ASYNC.wasm PLAIN_ASYNC.wasm NOTICES OUTPUT FFLATE_UMD XLSX
//                           WORKBOOK_WORKER
'use strict';
const crypto = require('crypto');
const fs = require('fs');

const [template, converter, slices, tableStore, worker, simd, plain, simdAsync, plainAsync, notices, output, fflate,
  xlsx, workbook] =
  process.argv.slice(2);
const read = (file) => fs.readFileSync(file, 'utf8');
const base64 = (file) => fs.readFileSync(file).toString('base64');

const workerSource = [
  read(converter),
  read(slices),
  read(tableStore),
  `const WASM_SIMD = '${base64(simd)}';`,
  `const WASM_PLAIN = '${base64(plain)}';`,
  `const WASM_SIMD_ASYNC = '${base64(simdAsync)}';`,
  `const WASM_PLAIN_ASYNC = '${base64(plainAsync)}';`,
  read(worker),
].join('\n');
const workbookSource = [read(fflate), read(tableStore), read(xlsx), read(workbook)].join('\n');
for (const source of [workerSource, workbookSource]) {
  if (/<\/script|<!--/i.test(source)) throw new Error('a worker would end its script element');
}

const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
let page = read(template)
  .replace('@WORKER_SOURCE@', () => workerSource)
  .replace('@WORKBOOK_SOURCE@', () => workbookSource)
  .replace('@NOTICES@', () => escapeHtml(read(notices)));

// The hashes of the inline script and styles that run; the worker's script is loaded
// from a blob: URL, which worker-src allows, and WebAssembly needs 'wasm-unsafe-eval'.
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const inline = (pattern) => [...page.matchAll(pattern)].map((match) => hash(match[1]));
const scripts = inline(/<script>([\s\S]*?)<\/script>/g);
const styles = inline(/<style>([\s\S]*?)<\/style>/g);
const policy = [
  "default-src 'none'",
  `script-src ${scripts.join(' ')} 'wasm-unsafe-eval'`,
  `style-src ${styles.join(' ')}`,
  'worker-src blob:',
  "connect-src 'none'",
  "img-src 'none'",
  "font-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');
page = page.replace('@CONTENT_SECURITY_POLICY@', policy);
fs.writeFileSync(output, page);
