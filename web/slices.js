// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Runs the conversion over bytes that arrive a slice at a time, in engines that cannot
// suspend the module while it waits for a read: the module is built a second way with
// Binaryen's Asyncify, so that a read with nothing to give unwinds its stack into a
// buffer and the next slice rewinds it to where it stood. A plain script, so that the
// page can inline it into its worker.

/* exported sliceConversion */

// Room for the module's stack while it waits: its few frames down to the read.
const UNWIND_BYTES = 1 << 16;

// Starts a conversion with `converter` (createConverter over an Asyncify build, not
// suspending) that writes the table through `write` and ends with `done(result)`.
// `push(bytes)` hands it the next slice, `end(failed)` says no more will come;
// `taken()` is called as each slice is taken, so that the sender can send another.
function sliceConversion(converter, write, done, taken) {
  const { exports } = converter;
  const data = exports.memory.grow(UNWIND_BYTES >> 16) << 16;
  const queue = [];
  let block = new Uint8Array(0);
  let at = 0;
  let ended = false;
  let failed = false;
  let unwound = false;
  let rewinding = false;

  const read = (view) => {
    if (rewinding) {
      exports.asyncify_stop_rewind();
      rewinding = false;
    }
    while (at === block.length) {
      if (queue.length > 0) {
        block = queue.shift();
        at = 0;
        taken();
      } else if (ended) {
        return failed ? -1 : 0;
      } else {
        // Nothing to give yet: back out of the module until the next slice comes.
        const bounds = new Int32Array(exports.memory.buffer, data, 2);
        bounds[0] = data + 8;
        bounds[1] = data + UNWIND_BYTES;
        exports.asyncify_start_unwind(data);
        unwound = true;
        return 0;  // not seen by the module: it unwinds
      }
    }
    const count = Math.min(view.length, block.length - at);
    view.set(block.subarray(at, at + count));
    at += count;
    return count;
  };
  const run = () => {
    const result = converter.convert(read, write);
    if (unwound) {
      exports.asyncify_stop_unwind();
    } else {
      done(result);
    }
  };
  const resume = () => {
    if (!unwound) return;
    unwound = false;
    exports.asyncify_start_rewind(data);
    rewinding = true;
    run();
  };
  run();
  return {
    push(bytes) {
      queue.push(bytes);
      resume();
    },
    end(readFailed) {
      ended = true;
      failed = readFailed;
      resume();
    },
  };
}

if (typeof module !== 'undefined') module.exports = { sliceConversion };
