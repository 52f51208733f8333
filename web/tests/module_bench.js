// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page's WebAssembly module under Node.js, both builds, against the console tool,
// on a realistic 256 MiB listing and on small ones: runs interleaved, medians and
// ratios from the same run. Each run converts in a Node.js process of its own, as the
// page converts its first listing in a fresh worker: the engine has compiled the module
// but optimised none of its functions yet (an engine shares compiled modules within a
// process). The module reads the listing in 1 MiB blocks and its table is copied into a
// 4 MiB part, as the page's worker does; the console tool reads and writes files in a
// folder in /dev/shm.
// Usage: node module_bench.js SIMD.wasm PLAIN.wasm CONSOLE_TOOL [NAME=OTHER.wasm...]
//   NAME=OTHER.wasm times another build of the module in the same rounds.
//   ENTRYTABLE_BENCH_RUNS (default 7) and ENTRYTABLE_BENCH_SMALL_RUNS (default 41)
//   set the rounds.
// (node module_bench.js --convert MODULE.wasm LISTING is one run, in its own process.)
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { createConverter } = require('../converter.js');
const { scratchFolder } = require('./checks.js');
const { writeListing } = require('./console_tool.js');

const READ_BLOCK = 1 << 20;
const TABLE_PART = 4 << 20;

if (process.argv[2] === '--convert') {
  const [wasm, file] = process.argv.slice(3);
  process.stdout.write(JSON.stringify(convertFile(fs.readFileSync(wasm), file)));
  process.exit(0);
}

const [simd, plain, tool, ...others] = process.argv.slice(2);
if (!tool) {
  process.stderr.write('usage: node module_bench.js SIMD.wasm PLAIN.wasm CONSOLE_TOOL [NAME=OTHER.wasm...]\n');
  process.exit(2);
}
const RUNS = Number(process.env.ENTRYTABLE_BENCH_RUNS || 7);
const SMALL_RUNS = Number(process.env.ENTRYTABLE_BENCH_SMALL_RUNS || 41);

const modules = [['module (SIMD)', simd], ['module (no SIMD)', plain]];
for (const other of others) {
  const at = other.indexOf('=');
  modules.push([other.slice(0, at), other.slice(at + 1)]);
}
const builds = modules.map(([name, file]) => [name, path.resolve(file)]);

const scratch = scratchFolder('bench');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Converts the listing in `file` with a fresh instance of the module `wasm`; returns the
// seconds, the table's size and the rows. The listing is read a block at a time, as the
// page reads it.
function convertFile(wasm, file) {
  const converter = createConverter(wasm);
  const block = new Uint8Array(READ_BLOCK);
  let blockSize = 0;
  let at = 0;
  const part = new Uint8Array(TABLE_PART);
  let partUsed = 0;
  let tableBytes = 0;
  const fd = fs.openSync(file, 'r');
  const read = (view) => {
    if (at === blockSize) {
      blockSize = fs.readSync(fd, block, 0, READ_BLOCK, null);
      at = 0;
    }
    const count = Math.min(view.length, blockSize - at);
    view.set(block.subarray(at, at + count));
    at += count;
    return count;
  };
  const write = (table) => {
    tableBytes += table.length;
    for (let from = 0; from < table.length;) {
      const count = Math.min(table.length - from, TABLE_PART - partUsed);
      part.set(table.subarray(from, from + count), partUsed);
      partUsed = (partUsed + count) % TABLE_PART;
      from += count;
    }
  };
  const start = process.hrtime.bigint();
  const result = converter.convert(read, write);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  fs.closeSync(fd);
  return { seconds, tableBytes, rows: result.rows };
}

// convertFile in a process of its own.
function timeModule(wasm, file) {
  const run = spawnSync(process.execPath, [__filename, '--convert', wasm, file], { encoding: 'latin1' });
  if (run.error || run.status !== 0) throw new Error(`the module run failed: ${run.error || run.stderr}`);
  return JSON.parse(run.stdout);
}

// The size and the line feeds, one a row, of the table in `file`, read a block at a time.
function tableOf(file) {
  const block = new Uint8Array(READ_BLOCK);
  const fd = fs.openSync(file, 'r');
  let size = 0;
  let rows = 0;
  for (let got; (got = fs.readSync(fd, block, 0, READ_BLOCK, null)) > 0; size += got) {
    for (let i = 0; i < got; ++i) rows += block[i] === 10 ? 1 : 0;
  }
  fs.closeSync(fd);
  return { size, rows };
}

// Runs the console tool in `folder`, which holds input.txt; returns the seconds and
// the table's size.
function timeTool(folder) {
  const start = process.hrtime.bigint();
  const run = spawnSync(path.resolve(tool), [], { cwd: folder });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.error || run.status !== 0) throw new Error(`the console tool failed: ${run.error || run.stdout}`);
  return { seconds, tableBytes: fs.statSync(path.join(folder, 'output.txt')).size };
}

function benchListing(name, writeInput, runs) {
  const folder = fs.mkdtempSync(path.join(scratch, 'run-'));
  const input = path.join(folder, 'input.txt');
  writeInput(input);
  timeTool(folder);
  const expected = tableOf(path.join(folder, 'output.txt'));
  const times = new Map([['console tool', []], ...builds.map(([label]) => [label, []])]);
  for (let round = 0; round < runs; ++round) {
    // Each round starts with another program, so that none always runs after the same one.
    const programs = [['console tool', null], ...builds];
    const shift = round % programs.length;
    for (const [label, wasm] of [...programs.slice(shift), ...programs.slice(0, shift)]) {
      const run = wasm === null ? timeTool(folder) : timeModule(wasm, input);
      times.get(label).push(run.seconds);
      if (wasm !== null && (run.tableBytes !== expected.size || run.rows !== expected.rows)) {
        throw new Error(`${label} on ${name}: ${run.tableBytes} bytes and ${run.rows} rows, not ` +
                        `${expected.size} and ${expected.rows}`);
      }
    }
  }
  const size = fs.statSync(input).size;
  fs.rmSync(folder, { recursive: true, force: true });
  return { name, size, runs, times };
}

const results = [];
try {
  const example = path.join(__dirname, '..', '..', 'example', 'input.txt');
  results.push(benchListing('example', (input) => fs.copyFileSync(example, input), SMALL_RUNS));
  results.push(benchListing('realistic 1 MiB', (input) => writeListing(input, 1 << 20), SMALL_RUNS));
  results.push(benchListing('realistic 256 MiB', (input) => writeListing(input, 256 << 20), RUNS));
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}

const labels = ['console tool', ...builds.map(([label]) => label)];
process.stdout.write(`Node.js ${process.version}; medians; "speed" is the console tool's time ÷ the program's; ` +
                     `the console tool's times include starting its process\n\n`);
process.stdout.write(`| listing | KiB | runs | ${labels.map((label) => `${label} ms | speed`).join(' | ')} |\n`);
process.stdout.write(`|---|---:|---:|${labels.map(() => '---:|---:').join('|')}|\n`);
for (const { name, size, runs, times } of results) {
  const tool = median(times.get('console tool'));
  const cells = labels.map((label) => {
    const time = median(times.get(label));
    return `${(time * 1e3).toFixed(time < 0.01 ? 3 : 1)} | ${(tool / time).toFixed(2)}`;
  });
  process.stdout.write(`| ${name} | ${(size / 1024).toFixed(1)} | ${runs} | ${cells.join(' | ')} |\n`);
}
