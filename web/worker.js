// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page's worker: converts the chosen file with the WebAssembly module, reading it a
// block at a time and keeping the table as a Blob, so that its memory stays the same
// whatever the listing's size. The page puts createConverter (converter.js) and the two
// builds of the module, WASM_SIMD and WASM_PLAIN (base64), before this script.

/* global createConverter, WASM_SIMD, WASM_PLAIN, FileReaderSync */

// Bytes taken from the file at a time: large enough that a read costs little next to
// its bytes, small enough to stay a small part of the worker's memory.
const READ_BLOCK = 1 << 20;
// Table bytes gathered into one part of the Blob: a part per module write (64 KiB)
// would make the Blob a list of many thousands.
const TABLE_PART = 4 << 20;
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

  const parts = [];
  const part = new Uint8Array(TABLE_PART);
  let partUsed = 0;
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
    for (let at = 0; at < bytes.length;) {
      const count = Math.min(bytes.length - at, TABLE_PART - partUsed);
      part.set(bytes.subarray(at, at + count), partUsed);
      partUsed += count;
      at += count;
      // A Blob keeps a copy of its parts, so the part is used again.
      if (partUsed === TABLE_PART) {
        parts.push(new Blob([part]));
        partUsed = 0;
      }
    }
  };

  const read = blockReader(SUSPENDING ? streamBlocks(file, report) : syncBlocks(file, report));
  const result = await converter.convert(read, write);
  if (partUsed > 0) parts.push(new Blob([part.subarray(0, partUsed)]));
  self.postMessage({
    type: 'done',
    ...result,
    listingBytes: file.size,
    table: new Blob(parts, { type: 'text/plain' }),
    tableBytes,
    preview: preview.slice(0, previewUsed),
  });
};
