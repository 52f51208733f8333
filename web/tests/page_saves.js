// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The page's saves as the browser tests see them, in place of the browser's downloads.
// Each function runs inside the page (the drivers send its source), so each stands alone.
'use strict';

// Keeps each save the page starts, as the link it clicks with the Blob its URL was made
// of, and the blob URLs it lets go; the browser downloads only while
// window.realDownloads is set.
function watchSaves() {
  window.saves = [];
  window.revoked = [];
  const blobs = new Map();
  const create = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const made = create(blob);
    blobs.set(made, blob);
    return made;
  };
  const revoke = URL.revokeObjectURL;
  URL.revokeObjectURL = (made) => {
    window.revoked.push(made);
    revoke(made);
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (!this.download) return click.call(this);
    window.saves.push({ name: this.download, url: this.href, blob: blobs.get(this.href) });
    if (window.realDownloads) click.call(this);
  };
}

// The last save's name, URL, size, the number of saves so far, and its bytes (base64)
// from `start` on, at most `length` of them.
async function readSave([start = 0, length = 1 << 30] = []) {
  const save = window.saves[window.saves.length - 1];
  if (!save) return null;
  const blob = save.blob.slice(start, start + length);
  const text = await new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
  return { name: save.name, url: save.url, size: save.blob.size, count: window.saves.length,
    base64: text.slice(text.indexOf(',') + 1) };
}

module.exports = { watchSaves, readSave };
