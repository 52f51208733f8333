// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page's worker: converts one chosen file with the WebAssembly module, reading it a
// block at a time and handing the table to a store (table_store.js) that keeps it on
// disk where the engine allows, so that its memory stays the same whatever the
// listing's size. A worker converts one file at a time; the page ends one whose
// conversion it no longer wants. The page puts createConverter (converter.js),
// sliceConversion (slices.js), createTableStore (table_store.js) and the four builds of
// the module (base64) before this script.
//
// Messages from the page: {id, file} starts the conversion; {id, slice} and
// {id, end: true, failed} bring the file's bytes where the worker itself cannot read
// the file. Answers, each with the conversion's id: {type: 'progress', done, total},
// {type: 'slices'} (send the bytes), {type: 'taken'} (a slice was taken: send another),
// {type: 'done', ...} and {type: 'failed', reason}.

/* global createConverter, sliceConversion, createTableStore, WASM_SIMD, WASM_PLAIN, WASM_SIMD_ASYNC,
   WASM_PLAIN_ASYNC, FileReaderSync */

// Bytes taken from the file at a time: large enough that a read costs little next to
// its bytes, small enough to stay a small part of the worker's memory. Measured on the
// page converting 256 MiB: blocks of 4 or 16 MiB were no faster in Chromium or Firefox,
// nor were 4 MiB slices of the file with 2 or 4 read ahead in place of the stream (a
// little faster in Firefox, slower in Chromium, where the table's stream competes
// with the reads).
const READ_BLOCK = 1 << 20;
// The start of the table that the page shows.
const PREVIEW_BYTES = 256 << 10;
// How often the page hears of the progress, in bytes read.
const PROGRESS_STEP = 8 << 20;
// The smallest module that uses a SIMD instruction: engines without SIMD refuse it.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
  65, 0, 253, 15, 253, 98, 11]);
// Where the engine can suspend the module while a read is under way (Chromium,
// Firefox), the file is read as a stream into two buffers used in turn. Elsewhere a
// read must be answered at once: with FileReaderSync where the worker can read the
// file, else (WebKit) the Asyncify build of the module converts the bytes the page
// sends as they come (slices.js).
const SUSPENDING = typeof WebAssembly === 'object' && typeof WebAssembly.Suspending === 'function' &&
  typeof WebAssembly.promising === 'function';

let conversion = 0;  // the id of this worker's conversion
const answer = (message, transfer) => self.postMessage({ id: conversion, ...message }, transfer || []);
const fail = (error) => answer({ type: 'failed', reason: String((error && (error.stack || error.message)) || error) });
// A failure anywhere, caught or not, reaches the page as a message with the id.
self.addEventListener('error', (event) => {
  event.preventDefault();
  fail(event.error || event.message);
});
self.addEventListener('unhandledrejection', (event) => {
  event.preventDefault();
  fail(event.reason);
});

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Serves the module's reads from blocks that `next()` gives (a Uint8Array, empty at the
// end, or null when the file cannot be read), or from a promise of one. A block is
// used up before the next is asked for, so `next` may reuse its buffer then.
function blockReader(next) {
  let block = new Uint8Array(0);
  let at = 0;
  let ended = false;
  let failed = false;
  const serve = (view) => {
    const count = Math.min(view.length, block.length - at);
    view.set(block.subarray(at, at + count));
    at += count;
    return count;
  };
  const take = (view, taken) => {
    if (taken === null) {
      ended = failed = true;
      return -1;
    }
    block = taken;
    at = 0;
    ended = taken.length === 0;
    return ended ? 0 : serve(view);
  };
  return (view) => {
    if (at < block.length) return serve(view);
    if (ended) return failed ? -1 : 0;
    const taken = next();
    return taken instanceof Promise ? taken.then((value) => take(view, value)) : take(view, taken);
  };
}

// Counts the bytes read against the size the file had when chosen, and at the end
// reads its last byte anew, which fails once the file has been changed or removed
// since: a file that grows, shrinks or goes while it is read ends as a read error, not
// as a shorter table.
function sizeChecked(file, report, next) {
  let position = 0;
  const check = (block) => {
    if (block === null) return null;
    if (block.length === 0) return position === file.size ? stillThere(file, block) : null;
    position += block.length;
    if (position > file.size) return null;
    report(position);
    return block;
  };
  return () => {
    const block = next();
    return block instanceof Promise ? block.then(check, () => null) : check(block);
  };
}

// `end` if `file` can still be read as it was chosen, else null; a promise of that
// where the worker can wait.
function stillThere(file, end) {
  const last = file.slice(Math.max(0, file.size - 1));
  if (SUSPENDING) return last.arrayBuffer().then(() => end, () => null);
  try {
    new FileReaderSync().readAsArrayBuffer(last);
    return end;
  } catch (error) {
    return null;
  }
}

// The blocks of `file` as a byte stream, read into two buffers in turn: the read of
// the next block is under way while the module converts the one before.
function streamBlocks(file) {
  const reader = file.stream().getReader({ mode: 'byob' });
  const read = (buffer) => reader.read(new Uint8Array(buffer)).then(
    ({ value, done }) => (done ? new Uint8Array(0) : value), () => null);
  let ahead = read(new ArrayBuffer(READ_BLOCK));
  let spare = new ArrayBuffer(READ_BLOCK);
  return async () => {
    const block = await ahead;
    if (block === null || block.length === 0) return block;
    ahead = read(spare);
    spare = block.buffer;  // used up by the time the next block is asked for
    return block;
  };
}

// The blocks of `file`, read with FileReaderSync.
function syncBlocks(file) {
  const reader = new FileReaderSync();
  let position = 0;
  return () => {
    if (position >= file.size) return new Uint8Array(0);
    try {
      const block = new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + READ_BLOCK)));
      position += block.length;
      return block;
    } catch (error) {
      return null;  // the file was moved, changed or cannot be read
    }
  };
}

// Whether this worker can read `file` at all: WebKit gives the page a file that its
// workers cannot read.
function readableHere(file) {
  try {
    new FileReaderSync().readAsArrayBuffer(file.slice(0, 1));
    return true;
  } catch (error) {
    return false;
  }
}

// The table of the last conversion, kept until the worker is given the next file: the
// page may save it until then.
let kept = null;

// The table as the module writes it: the start kept for the page to show, the whole
// handed to a store (table_store.js), the one place that decides where the table is
// kept. `waits`: the module waits for its reads, so that a read may also wait for
// ready(), while the store is behind with what was written.
async function tableSink(waits) {
  if (kept !== null) kept.discard();
  kept = null;
  const store = await createTableStore(waits);
  kept = store;
  let tableBytes = 0;
  const preview = new Uint8Array(PREVIEW_BYTES);
  let previewUsed = 0;
  return {
    write(bytes) {
      tableBytes += bytes.length;
      if (previewUsed < PREVIEW_BYTES) {
        const count = Math.min(bytes.length, PREVIEW_BYTES - previewUsed);
        preview.set(bytes.subarray(0, count), previewUsed);
        previewUsed += count;
      }
      store.write(bytes);
    },
    ready: () => store.ready(),
    // Rejects where the store cannot give the table (out of disk or of the engine's
    // room for Blobs): the conversion fails, as any other failure of the worker.
    async finish() {
      const table = await store.finish();
      return { table, store: store.kind, tableBytes, preview: preview.slice(0, previewUsed) };
    },
  };
}

function newConverter(asyncify) {
  const simd = WebAssembly.validate(SIMD_PROBE);
  const base64 = asyncify ? (simd ? WASM_SIMD_ASYNC : WASM_PLAIN_ASYNC) : simd ? WASM_SIMD : WASM_PLAIN;
  return createConverter(decodeBase64(base64), SUSPENDING && !asyncify);
}

async function convert(file, blocks, path) {
  let reported = 0;
  const report = (position) => {
    if (position - reported < PROGRESS_STEP) return;
    reported = position;
    answer({ type: 'progress', done: position, total: file.size });
  };
  const converter = newConverter();
  const sink = await tableSink(SUSPENDING);
  // Each read waits first while the store is behind, so that the table's bytes do not
  // pile up in memory; the file's next block is read meanwhile.
  const paced = SUSPENDING ? async () => {
    await sink.ready();
    return blocks();
  } : blocks;
  const read = blockReader(sizeChecked(file, report, paced));
  const result = await converter.convert(read, sink.write);
  answer({ type: 'done', ...result, path, listingBytes: file.size, ...await sink.finish() });
}

let slices = null;  // the conversion of the bytes the page sends, when they come that way

// Converts the bytes of `file` that the page sends; the page has checked them against
// the file. The module runs between slices and cannot wait for the store in a read, so
// the store is one that never asks it to: the page's few slices ahead are what bound
// the listing's bytes in memory.
async function convertSent(file) {
  const sink = await tableSink(false);
  const done = (result) => sink.finish().then(
    (table) => answer({ type: 'done', ...result, path: 'page', listingBytes: file.size, ...table }), fail);
  slices = sliceConversion(newConverter(true), sink.write, done, () => answer({ type: 'taken' }));
  answer({ type: 'slices' });
}

self.onmessage = (event) => {
  const message = event.data;
  try {
    if (message.slice) {
      if (message.id !== conversion) return;
      slices.push(new Uint8Array(message.slice));
      answer({ type: 'progress', done: message.done, total: message.total });
    } else if (message.end) {
      if (message.id === conversion) slices.end(message.failed);
    } else if (message.file) {
      conversion = message.id;
      const file = message.file;
      if (SUSPENDING) convert(file, streamBlocks(file), 'stream').catch(fail);
      else if (readableHere(file)) convert(file, syncBlocks(file), 'sync').catch(fail);
      else convertSent(file).catch(fail);
    }
  } catch (error) {
    fail(error);
  }
};
