// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Keeping a failure's message on screen when the tool has a console window of its
// own, as when it is started from Explorer on Windows, where that window would close
// the moment the tool ends.
#pragma once

#include "entry_table.h"

// What Windows tells of the console the process runs in.
struct ConsoleFacts {
    unsigned long attached_processes = 0;  // GetConsoleProcessList: 1 when the tool is alone in it
    bool input_is_console = false;         // GetConsoleMode succeeds on standard input
    bool output_is_console = false;        // and on standard output
    bool has_window = false;               // GetConsoleWindow gives one
    bool started_hidden = false;           // STARTUPINFO asks for SW_HIDE
    bool visible_station = false;          // the window station is visible: not a service, not a task
                                           // run while nobody is logged on
};

// Whether the console is the tool's own window, which closes when it ends, and
// someone can read it and press a key there. A console shared with cmd, PowerShell
// or a batch file stays open, and redirected output is read elsewhere.
bool holds_own_console(const ConsoleFacts& facts);

// On Windows, when holds_own_console: explains `failure` in Japanese and English and
// waits for a key, at most 60 seconds. A console control event (the window closed,
// Ctrl+C) ends the process with status 1. Does nothing elsewhere, or otherwise.
void keep_failure_on_screen(Failure failure);
