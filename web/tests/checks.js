// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// What the Node.js test runners share: the count of checks, a scratch folder and a file's hash.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');

// Counts checks, printing each failure with `prefix`. report() ends the run with the line
// CI's log reader looks for, `[LABEL: ]N passed, N failed`, and gives the exit status.
function checks(prefix = '') {
  let passed = 0;
  let failed = 0;
  const check = (ok, what) => {
    if (ok) {
      ++passed;
    } else {
      ++failed;
      process.stdout.write(`FAILED: ${prefix}${what}\n`);
    }
  };
  const status = () => (failed === 0 ? 0 : 1);
  const report = (label = '') => {
    process.stdout.write(`${label ? `${label}: ` : ''}${passed} passed, ${failed} failed\n`);
    return status();
  };
  return { check, status, report };
}

// A new folder for a run's listings and tables, in memory where the machine has
// /dev/shm so that large ones cost no disk writes.
const scratchFolder = (name) =>
  fs.mkdtempSync(path.join(fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir(), `entrytable-${name}-`));

// A file's SHA-256 in hex, read in pieces as it may be larger than memory allows.
function sha256(file) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(8 << 20);
  for (let n; (n = fs.readSync(fd, buffer, 0, buffer.length, null)) > 0;) hash.update(buffer.subarray(0, n));
  fs.closeSync(fd);
  return hash.digest('hex');
}

module.exports = { checks, scratchFolder, sha256 };
