// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page's worker: converts the chosen file with the WebAssembly module, reading it a
// block at a time and handing the table to a store (table_store.js) that keeps it on
// disk where the engine allows, so that its memory stays the same whatever the
// listing's size. The page puts createConverter (converter.js), createTableStore and the
// two builds of the module, WASM_SIMD and WASM_PLAIN (base64), before this script.

/* global createConverter, createTableStore, WASM_SIMD, WASM_PLAIN, FileReaderSync */

// Bytes taken from the file at a time: large enough that a read costs little next to
// its bytes, small enough to stay a small part of the worker's memory.
const READ_BLOCK = 1 << 20;
// The start of the table that the page shows.
const PREVIEW_BYTES = 256 << 10;
// How often the page hears of the progress, in bytes read.
const PROGRESS_STEP = 8 << 20;
// The smallest module that uses a SIMD instruction: engines without SIMD refuse it.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
  65, 0, 253, 15, 253, 98, 11]);
// Where the engine can suspend the module while a read is under way, the file is read
// as a stream into one buffer used again and again. Elsewhere FileReaderSync gives a
// new buffer for every block, which the engine collects only now and then.
const SUSPENDING = typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Serves the module's reads from blocks that `next()` gives (a Uint8Array, empty at the
// end, or null when the file cannot be read), or from a promise of one.
function blockReader(next) {
  let block = new Uint8Array(0);
  let at = 0;
  let ended = false;
  const serve = (view) => {
    const count = Math.min(view.length, block.length - at);
    view.set(block.subarray(at, at + count));
    at += count;
    return count;
  };
  const take = (view, taken) => {
    if (taken === null) return -1;
    block = taken;
    at = 0;
    ended = taken.length === 0;
    return ended ? 0 : serve(view);
  };
  return (view) => {
    if (at < block.length) return serve(view);
    if (ended) return 0;
    const taken = next();
    return taken instanceof Promise ? taken.then((value) => take(view, value)) : take(view, taken);
  };
}

// The blocks of `file` as a byte stream, read into the same buffer each time.
function streamBlocks(file, report) {
  const reader = file.stream().getReader({ mode: 'byob' });
  let buffer = new ArrayBuffer(READ_BLOCK);
  let position = 0;
  return async () => {
    try {
      const { value, done } = await reader.read(new Uint8Array(buffer));
      if (done) return new Uint8Array(0);
      buffer = value.buffer;
      report((position += value.length));
      return value;
    } catch (error) {
      return null;  // the file was moved, changed or cannot be read
    }
  };
}

// The blocks of `file`, read with FileReaderSync.
function syncBlocks(file, report) {
  const reader = new FileReaderSync();
  let position = 0;
  return () => {
    if (position >= file.size) return new Uint8Array(0);
    try {
      const block = new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + READ_BLOCK)));
      report((position += block.length));
      return block;
    } catch (error) {
      return null;
    }
  };
}

let converter = null;
let store = null;  // where the last table is kept (table_store.js)

self.onmessage = async (event) => {
  const file = event.data.file;
  if (converter === null) {
    const simd = WebAssembly.validate(SIMD_PROBE);
    converter = createConverter(decodeBase64(simd ? WASM_SIMD : WASM_PLAIN), SUSPENDING);
  }
  let reported = 0;
  const report = (position) => {
    if (position - reported < PROGRESS_STEP) return;
    reported = position;
    self.postMessage({ type: 'progress', done: position, total: file.size });
  };

  // The page has let go of the last table: it asks for a new one only then.
  if (store !== null) store.discard();
  store = await createTableStore(SUSPENDING);
  let tableBytes = 0;
  const preview = new Uint8Array(PREVIEW_BYTES);
  let previewUsed = 0;
  const write = (bytes) => {
    tableBytes += bytes.length;
    if (previewUsed < PREVIEW_BYTES) {
      const count = Math.min(bytes.length, PREVIEW_BYTES - previewUsed);
      preview.set(bytes.subarray(0, count), previewUsed);
      previewUsed += count;
    }
    store.write(bytes);
  };

  const blocks = SUSPENDING ? streamBlocks(file, report) : syncBlocks(file, report);
  // Waits, where the module can, while the store is behind with the table.
  const read = blockReader(SUSPENDING ? async () => {
    await store.ready();
    return blocks();
  } : blocks);
  const result = await converter.convert(read, write);
  self.postMessage({
    type: 'done',
    ...result,
    listingBytes: file.size,
    table: await store.finish(),
    tableBytes,
    preview: preview.slice(0, previewUsed),
  });
};
