// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Where the page's worker keeps the table while it converts and until the user saves it:
// a file in the origin's private file system where the engine gives one, a Blob that the
// engine builds from a stream (which it may keep on disk) where the module can wait, and
// else a Blob of parts in memory. A plain script, so that the page can inline it into its
// worker.

/* exported createTableStore */

// Table bytes gathered into one part of an in-memory Blob: a part per module write
// (64 KiB) would make the Blob a list of many thousands.
const TABLE_PART = 4 << 20;
// Table bytes handed to the stream at a time, and the chunks that the stream holds
// before the worker waits for the engine to take them: few and small, as each stays in
// the worker's memory until then.
const STREAM_PART = 1 << 20;
const STREAM_QUEUE = 4;
// The table's bytes gathered before each write to its file: the module writes 64 KiB at
// a time, and on 256 MiB Firefox took about 0.9 s over the file's writes at that size,
// most of it the cost of each write rather than of its bytes.
const FILE_PART = 4 << 20;
// The folder of the private file system that holds the tables, one file each.
const TABLE_FOLDER = 'entrytable-tables';

// Gathers the bytes written into parts of `size` bytes and hands each full part to
// `take`, which returns the buffer for the next one: the same where `take` copied it,
// a new one where it kept it. rest() is the part begun, valid until the next write.
function gatherParts(size, take) {
  let part = new Uint8Array(size);
  let used = 0;
  return {
    write(bytes) {
      for (let at = 0; at < bytes.length;) {
        const count = Math.min(bytes.length - at, size - used);
        part.set(bytes.subarray(at, at + count), used);
        used += count;
        at += count;
        if (used === size) {
          part = take(part);
          used = 0;
        }
      }
    },
    rest: () => part.subarray(0, used),
  };
}

// A Blob of parts in memory: what every engine can do.
function partStore() {
  const parts = [];
  // A Blob keeps a copy of its parts, so the part is used again.
  const gathered = gatherParts(TABLE_PART, (part) => {
    parts.push(new Blob([part]));
    return part;
  });
  return {
    kind: 'memory',
    ready: () => null,
    write: gathered.write,
    async finish() {
      const rest = gathered.rest();
      if (rest.length > 0) parts.push(new Blob([rest]));
      return new Blob(parts, { type: 'text/plain' });
    },
    discard() {
      parts.length = 0;
    },
  };
}

// A Blob read from a stream by the engine's body reader, which writes a large one to a
// file (Chromium with a profile, Firefox outside private windows) instead of keeping it
// in memory as it does the parts of a Blob built here. The reader runs only while the
// worker waits, so this suits only a module that waits for its reads, and the worker
// waits for ready() before each read so that the chunks do not pile up.
function streamStore() {
  let controller = null;
  let wake = null;
  const stream = new ReadableStream({
    start: (c) => { controller = c; },
    // Called when the stream holds fewer chunks than STREAM_QUEUE.
    pull: () => {
      if (wake !== null) wake();
      wake = null;
    },
  }, { highWaterMark: STREAM_QUEUE });
  const blob = new Response(stream, { headers: { 'Content-Type': 'text/plain' } }).blob();
  blob.catch(() => {});  // only a discarded table's stream fails
  // The stream takes the chunk itself, so the next one needs a new buffer.
  const gathered = gatherParts(STREAM_PART, (part) => {
    controller.enqueue(part);
    return new Uint8Array(STREAM_PART);
  });
  return {
    kind: 'stream',
    write: gathered.write,
    ready() {
      return controller.desiredSize > 0 ? null : new Promise((resolve) => { wake = resolve; });
    },
    async finish() {
      const rest = gathered.rest();
      if (rest.length > 0) controller.enqueue(rest);
      controller.close();
      return blob;
    },
    discard() {
      try {
        controller.error(new Error('discarded'));
      } catch (error) {
        // the stream was closed already
      }
    },
  };
}

// Removes the tables that no worker holds any more: those of a cancelled conversion or
// of a page since closed. A worker holds a lock named after its table's file while the
// page may still save it; another tab's tables keep theirs.
async function removeOldTables(folder) {
  const held = new Set((await navigator.locks.query()).held.map((lock) => lock.name));
  for await (const name of folder.keys()) {
    if (held.has(`${TABLE_FOLDER}/${name}`)) continue;
    try {
      await folder.removeEntry(name);
    } catch (error) {
      // open in another tab's worker, which will remove it
    }
  }
}

// A file in the origin's private file system, written synchronously from the worker, so
// that the table takes disk and not memory. Null where the engine refuses it (a page
// from file:// in Chromium, private windows, engines without it). Should a write fail,
// as when the disk is full, the table goes on in `fallback()` with what was written.
async function fileStore(fallback) {
  if (!navigator.storage || !navigator.storage.getDirectory || typeof FileSystemFileHandle !== 'function' ||
      typeof FileSystemFileHandle.prototype.createSyncAccessHandle !== 'function') return null;
  let folder = null;
  let handle = null;
  let access = null;
  const name = `table-${Date.now()}-${Math.random().toString(36).slice(2)}.txt`;
  let release = null;
  try {
    folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(TABLE_FOLDER, { create: true });
    const locked = navigator.locks && await new Promise((taken) => {
      navigator.locks.request(`${TABLE_FOLDER}/${name}`, () => {
        taken(true);
        return new Promise((resolve) => { release = resolve; });
      }).catch(() => taken(false));
    });
    // Without a lock of its own, a worker cannot tell its tables from the others'.
    if (locked) await removeOldTables(folder);
    handle = await folder.getFileHandle(name, { create: true });
    access = await handle.createSyncAccessHandle();
  } catch (error) {
    if (release) release();
    if (handle) folder.removeEntry(name).catch(() => {});
    return null;
  }

  let size = 0;
  let moved = null;  // the store that took the table over after a failed write
  const remove = () => {
    if (access) access.close();
    access = null;
    folder.removeEntry(name).catch(() => {}).finally(() => release && release());
  };
  const moveTable = () => {
    moved = fallback();
    const piece = new Uint8Array(TABLE_PART);
    for (let at = 0; at < size;) {
      const count = access.read(piece, { at });
      if (count === 0) throw new Error('entrytable: the table file cannot be read back');
      moved.write(piece.subarray(0, count));
      at += count;
    }
    remove();
  };
  const part = new Uint8Array(FILE_PART);
  let used = 0;
  // Writes the gathered bytes to the file; where it takes fewer, the table moves to the
  // other store with the rest.
  const flush = () => {
    let bytes = part.subarray(0, used);
    used = 0;
    try {
      const count = access.write(bytes, { at: size });
      size += count;
      if (count === bytes.length) return;
      bytes = bytes.subarray(count);
    } catch (error) {
      // the bytes up to `size` are the table's; the rest goes to the other store
    }
    moveTable();
    moved.write(bytes);
  };
  return {
    get kind() {
      return moved ? moved.kind : 'file';
    },
    ready: () => (moved ? moved.ready() : null),
    write(bytes) {
      for (let at = 0; at < bytes.length;) {
        if (moved) return moved.write(bytes.subarray(at));
        const count = Math.min(bytes.length - at, FILE_PART - used);
        part.set(bytes.subarray(at, at + count), used);
        used += count;
        at += count;
        if (used === FILE_PART) flush();
      }
      return undefined;
    },
    async finish() {
      if (!moved && used > 0) flush();
      if (moved) return moved.finish();
      access.flush();
      access.close();
      access = null;
      const file = await handle.getFile();
      return file.slice(0, file.size, 'text/plain');
    },
    discard() {
      if (moved) return moved.discard();
      return remove();
    },
  };
}

// The store for one table, with write(bytes) (synchronous; `bytes` valid only during the
// call), ready() (null, or a promise to wait for before the module goes on, while the
// engine takes what was written), finish() (a promise of the whole table, a Blob of type
// text/plain, readable until discard) and discard(). `waits` says that the module waits
// for its reads, so that the worker can wait for ready() before each.
async function createTableStore(waits) {
  const memory = waits ? streamStore : partStore;
  return (await fileStore(memory)) || memory();
}
