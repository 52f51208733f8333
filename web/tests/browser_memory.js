// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The memory of a whole browser that a test started, on Linux: every process under it
// (Chromium's browser, GPU, utility and renderer processes, Firefox's parent and content
// processes, WebKit's UI, web and network processes), and how much it grows at its peak.
'use strict';
const fs = require('fs');

const parentOf = (pid) => Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);

// `root` and every process below it.
function processTree(root) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const parent = parentOf(name);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch (error) {
      // the process ended while it was read
    }
  }
  const tree = [];
  for (const todo = [root]; todo.length > 0;) {
    const pid = todo.pop();
    tree.push(pid);
    todo.push(...(children.get(pid) || []));
  }
  return tree;
}

// The memory that the processes of `root` take from the system: the sum of their
// proportional set sizes (a page shared by n processes counts 1/n in each, so that the
// shared memory through which Chromium's processes hand each other Blob data counts
// once), of anonymous and shared-memory pages only. Pages of files (the browser's code,
// fonts, files it maps) are left out: the kernel may drop them and read them again.
function browserMemory(root) {
  let bytes = 0;
  for (const pid of processTree(root)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      for (const field of ['Pss_Anon', 'Pss_Shmem']) {
        const found = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup);
        if (found) bytes += Number(found[1]) * 1024;
      }
    } catch (error) {
      // the process ended while it was read, or is not ours to read
    }
  }
  return bytes;
}

// Samples the memory of `root` until stop(), which returns its peak growth in bytes.
function sampleGrowth(root, intervalMs = 25) {
  const before = browserMemory(root);
  let peak = 0;
  const sample = () => {
    peak = Math.max(peak, browserMemory(root) - before);
  };
  const timer = setInterval(sample, intervalMs);
  return {
    stop() {
      clearInterval(timer);
      sample();
      return peak;
    },
  };
}

// The browser that a launcher started as a child of this process, its command line
// holding `name`.
function startedBrowser(name) {
  for (const entry of fs.readdirSync('/proc')) {
    try {
      if (/^\d+$/.test(entry) && parentOf(entry) === process.pid &&
          fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes(name)) return Number(entry);
    } catch (error) {
      // the process ended while it was read
    }
  }
  throw new Error(`no ${name} process under this one`);
}

module.exports = { browserMemory, sampleGrowth, startedBrowser };
