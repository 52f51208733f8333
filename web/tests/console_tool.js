// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// What the web tests hold the page to: the console tool run on a listing, and the
// listings to run.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// Runs the console tool on the listing at `file` in a fresh folder; returns its exit
// status, its message and output.txt.
function runConsoleTool(tool, file) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'entrytable-web-'));
  try {
    fs.copyFileSync(file, path.join(folder, 'input.txt'));
    const run = spawnSync(path.resolve(tool), [], { cwd: folder, encoding: 'latin1' });
    if (run.error) throw run.error;
    const output = path.join(folder, 'output.txt');
    return { status: run.status, message: run.stdout, table: fs.existsSync(output) ? fs.readFileSync(output) : null };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// What the page must say where the console tool gives `message`.
function expectedOutcome(run) {
  if (run.message.includes('is UTF-8, not Shift_JIS')) return 'utf8';
  if (run.message.includes('is UTF-16, not Shift_JIS')) return 'utf16';
  if (run.message.includes('is not a text file')) return 'not-text';
  if (run.status !== 0) throw new Error(`the console tool failed: ${run.message}`);
  return run.table.length === 0 ? 'empty' : 'table';
}

// Every file under the folders or named, in name order.
function listingsIn(places) {
  const files = [];
  for (const place of places) {
    if (fs.statSync(place).isDirectory()) {
      const names = fs.readdirSync(place).sort();
      files.push(...listingsIn(names.map((name) => path.join(place, name))));
    } else {
      files.push(place);
    }
  }
  return files;
}

// Writes a realistic listing of about `bytes` bytes to `file`: entries of a name and
// one to four labelled values in Shift_JIS, with CR LF line ends, the same every time.
function writeListing(file, bytes) {
  let seed = 20261212;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return Math.floor((seed / 2147483648) * n);
  };
  const O = [0x81, 0x79], M = [0x81, 0x7a];
  const L = [0x83, 0x47, 0x83, 0x93, 0x83, 0x67, 0x83, 0x8a, 0x81, 0x5b, 0x96, 0xbc, ...M];
  const labels = [[0x93, 0xc7, 0x82, 0xdd], [0x8f, 0x8a, 0x91, 0xae], [0x93, 0xe0, 0x90, 0xfc], [0x83, 0x81, 0x83, 0x82]];
  const word = (characters) => {
    const out = [];
    for (let i = 0; i < characters; ++i) out.push(0x88 + random(8), 0x9f + random(90));
    return out;
  };
  const block = [];
  while (block.length < (1 << 20)) {
    block.push(...O, ...L, ...word(2 + random(4)), 13, 10);
    for (let i = 1 + random(4); i > 0; --i) block.push(...O, ...labels[random(4)], ...M, ...word(3 + random(37)), 13, 10);
    block.push(13, 10);
  }
  const chunk = Buffer.from(block);
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, '1\r\n');
  for (let written = 0; written < bytes; written += chunk.length) fs.writeSync(fd, chunk);
  fs.closeSync(fd);
}

module.exports = { runConsoleTool, expectedOutcome, listingsIn, writeListing };
