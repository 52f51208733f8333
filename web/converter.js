// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Runs the WebAssembly build of the conversion over a listing read through `read` and
// a table written through `write`: the glue that the page's worker and the tests share.
// A plain script, so that the page can inline it into its worker.

/* exported createConverter */

// The module's answer to convert_listing: the encoding a listing without fields shows
// signs of (or that it is no text at all), a read error, and the number of rows.
const ENCODINGS = ['shift_jis', 'utf8', 'utf16', 'not_text'];

// Instantiates `wasmBytes` and returns convert(read, write): `read(view)` fills the
// Uint8Array `view` with the next bytes of the listing and returns how many, 0 at its
// end, or -1 when the file cannot be read; `write(bytes)` takes a Uint8Array of the
// table that is valid only during the call. With `suspending`, where the engine has
// JavaScript promise integration, `read` may return a promise of that number, which
// suspends the module until it settles, and convert returns a promise.
function createConverter(wasmBytes, suspending) {
  let memory = null;
  let read = null;
  let write = null;
  // The module imports these system calls only for the console tool's files, which the
  // page never opens.
  const unused = () => {
    throw new Error('entrytable: a file call in the page');
  };
  // The module cannot grow its memory while it waits for a read, so the view stays valid.
  const readListing = (pointer, size) => read(new Uint8Array(memory.buffer, pointer, size));
  const imports = {
    entrytable: {
      read_listing: suspending ? new WebAssembly.Suspending(readListing) : readListing,
      write_table: (pointer, size) => write(new Uint8Array(memory.buffer, pointer, size)),
    },
    wasi_snapshot_preview1: new Proxy({}, { get: () => unused }),
  };
  const instance = new WebAssembly.Instance(new WebAssembly.Module(wasmBytes), imports);
  memory = instance.exports.memory;
  instance.exports._initialize();
  const convertListing = suspending ? WebAssembly.promising(instance.exports.convert_listing)
                                    : instance.exports.convert_listing;
  const decode = (answer) => ({
    encoding: ENCODINGS[Number(answer & 3n)],
    readFailed: (answer & 4n) !== 0n,
    rows: Number(answer >> 3n),
  });
  return {
    // The module's own exports, for a caller that drives an Asyncify build (slices.js).
    exports: instance.exports,
    convert(readListing, writeTable) {
      read = readListing;
      write = writeTable;
      return suspending ? convertListing().then(decode) : decode(convertListing());
    },
  };
}

if (typeof module !== 'undefined') module.exports = { createConverter };
