// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Process entry: the tool takes no arguments and reads no environment.
#include "console_hold.h"
#include "entry_table.h"

int main() {
    Failure failure;
    const int status = run_conversion(failure);
    // Started from Explorer, the tool's console window would close with its message.
    keep_failure_on_screen(failure);
    return status;
}
