// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The worker that makes the table's Excel workbook: a worker of its own, small beside
// the conversion's, which holds the WebAssembly module. It keeps the workbook where the
// page's table is kept (table_store.js: a file on disk, or a Blob the engine may keep on
// disk), until the page ends it. The page puts fflate's zip, table_store.js and xlsx.js
// before this script.
//
// Messages from the page: {workbook: table} (the table Blob) starts it; {tableSlice}
// brings bytes of the table that it asked for, where it cannot read the table itself
// (WebKit). Answers: {type: 'read', at, length} (send those bytes), {type: 'workbook',
// workbook} or {type: 'workbook', tooLarge}, and {type: 'failed', reason}.

/* global makeWorkbook, tableSource, createTableStore, XLSX_LIMITS */

let asked = null;  // the read of the table's bytes asked of the page
const failed = (error) => self.postMessage({ type: 'failed', reason: String((error && (error.stack || error.message)) || error) });
self.onmessage = (event) => {
  const message = event.data;
  if (message.workbook) {
    const ask = (at, length) => new Promise((resolve, reject) => {
      asked = { resolve, reject };
      self.postMessage({ type: 'read', at, length });
    });
    Promise.all([tableSource(message.workbook, ask), createTableStore(true)])
      .then(([table, store]) => makeWorkbook(table, XLSX_LIMITS, store))
      .then((made) => self.postMessage({ type: 'workbook', ...made }), failed);
  } else if ('tableSlice' in message && asked !== null) {
    if (message.tableSlice) asked.resolve(message.tableSlice);
    else asked.reject(new Error('the table could not be read'));
  }
};
