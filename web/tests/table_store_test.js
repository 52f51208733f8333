// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page's table store (table_store.js) under Node.js, with the origin's private file
// system played by a stand-in: each kind of store gives back the very bytes written,
// one whose file fails part way goes on in memory with what was written, and the files
// of tables no worker holds any more are removed.
// Usage: node table_store_test.js TABLE_STORE.js
'use strict';
const fs = require('fs');
const { checks } = require('./checks.js');

const { check, report } = checks();

// A private file system of one root folder whose files' sync writes fail once the file
// would pass `writeLimit` bytes (as when the disk is full), and the locks of a worker.
function fakeEngine({ writeLimit = Infinity, locks = true } = {}) {
  const folders = new Map();
  const heldLocks = new Set();
  const folderHandle = (files) => ({
    async getFileHandle(name, { create } = {}) {
      if (!files.has(name)) {
        if (!create) throw new Error('NotFoundError');
        files.set(name, new Uint8Array(0));
      }
      const fileHandle = Object.create(FileSystemFileHandle.prototype);
      fileHandle.createSyncAccessHandle = async () => ({
        write(bytes, { at }) {
          if (at + bytes.length > writeLimit) throw new Error('QuotaExceededError');
          const old = files.get(name);
          const grown = new Uint8Array(Math.max(old.length, at + bytes.length));
          grown.set(old);
          grown.set(bytes, at);
          files.set(name, grown);
          return bytes.length;
        },
        read(view, { at }) {
          const data = files.get(name).subarray(at, at + view.length);
          view.set(data);
          return data.length;
        },
        flush() {},
        close() {},
      });
      fileHandle.getFile = async () => new File([files.get(name)], name);
      return fileHandle;
    },
    async removeEntry(name) {
      files.delete(name);
    },
    async *keys() {
      yield* [...files.keys()];
    },
  });
  const root = {
    async getDirectoryHandle(name, { create } = {}) {
      if (!folders.has(name) && create) folders.set(name, new Map());
      return folderHandle(folders.get(name));
    },
  };
  const navigator = { storage: { getDirectory: async () => root } };
  if (locks) {
    navigator.locks = {
      async request(name, callback) {
        heldLocks.add(name);
        await callback();
        heldLocks.delete(name);
      },
      async query() {
        return { held: [...heldLocks].map((name) => ({ name })) };
      },
    };
  }
  const files = () => [...folders.values()].flatMap((folder) => [...folder.keys()]);
  // A table of an earlier worker, whose lock is still held or not.
  const leave = (name, held) => {
    if (!folders.has('entrytable-tables')) folders.set('entrytable-tables', new Map());
    folders.get('entrytable-tables').set(name, new Uint8Array(1));
    if (held) heldLocks.add(`entrytable-tables/${name}`);
  };
  return { navigator, files, leave };
}

// Stands in for FileSystemFileHandle: the store asks only whether it has sync access.
function FileSystemFileHandle() {}
FileSystemFileHandle.prototype.createSyncAccessHandle = () => {};

const source = fs.readFileSync(process.argv[2], 'utf8');
const load = (navigator) =>
  new Function('navigator', 'FileSystemFileHandle', `${source}\nreturn createTableStore;`)(navigator, FileSystemFileHandle);

// A table of `size` bytes, not the same in any two places a part apart.
function tableOf(size) {
  const table = new Uint8Array(size);
  let state = 12345;
  for (let i = 0; i < size; ++i) table[i] = (state = (state * 1103515245 + 12345) >>> 0) >>> 24;
  return table;
}

// Writes `table` as the worker does: pieces of the module's sizes, valid only during the
// call (the same buffer, overwritten after), waiting for ready() between them.
async function writeTable(store, table) {
  const sizes = [65536, 1, 4093, 65536, 300000];
  const buffer = new Uint8Array(300000);
  for (let at = 0, i = 0; at < table.length; ++i) {
    const count = Math.min(sizes[i % sizes.length], table.length - at);
    buffer.set(table.subarray(at, at + count));
    store.write(buffer.subarray(0, count));
    buffer.fill(0xee);
    at += count;
    const ready = store.ready();
    if (ready) await ready;
  }
}

const cases = [
  { name: 'no private file system, the module does not wait', engine: null, waits: false, kind: 'memory' },
  { name: 'no private file system, the module waits', engine: null, waits: true, kind: 'stream' },
  { name: 'a private file system', engine: {}, waits: true, kind: 'file' },
  { name: 'a private file system without locks', engine: { locks: false }, waits: false, kind: 'file' },
  { name: 'a file that cannot grow past 5 MiB, the module waits', engine: { writeLimit: 5 << 20 }, waits: true,
    kind: 'file', filesAfter: 0 },
  { name: 'a file that cannot grow past 1 byte', engine: { writeLimit: 1 }, waits: false, kind: 'file', filesAfter: 0 },
];

async function main() {
  const table = tableOf((13 << 20) + 12345);
  for (const { name, engine, waits, kind, filesAfter = 1 } of cases) {
    const fake = engine && fakeEngine(engine);
    const store = await load(fake ? fake.navigator : {})(waits);
    check(store.kind === kind, `${name}: a store of kind ${store.kind}`);
    await writeTable(store, table);
    const blob = await store.finish();
    check(blob.type === 'text/plain', `${name}: the table's type is "${blob.type}"`);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    check(bytes.length === table.length && Buffer.compare(bytes, table) === 0, `${name}: other bytes`);
    if (fake) check(fake.files().length === filesAfter, `${name}: ${fake.files().length} files after the table`);
    store.discard();
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (fake) check(fake.files().length === 0, `${name}: ${fake.files().length} files after it was discarded`);
  }

  // The next store removes a table that no worker holds any more (its worker was ended
  // while converting, or its page closed) and keeps one that another tab's worker holds.
  const fake = fakeEngine();
  fake.leave('table-left.txt', false);
  fake.leave('table-other-tab.txt', true);
  const store = await load(fake.navigator)(true);
  const files = fake.files();
  check(!files.includes('table-left.txt'), 'a table without a worker is kept');
  check(files.includes('table-other-tab.txt'), "another tab's table is removed");
  check(files.length === 2, `files: ${files.join(', ')}`);
  store.discard();
}

main()
  .catch((error) => {
    check(false, error.stack);
  })
  .finally(() => {
    process.exitCode = report();
  });
