// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
/* The copy floor: the least a run that reads input.txt and writes output.txt can cost,
 * start-up included. Reads in 64 KiB blocks and writes each block as it came; linked
 * statically, so that it pays no dynamic loading either. */
#include <fcntl.h>
#include <unistd.h>

int main(void) {
    static char block[64 * 1024];
    int in = open("input.txt", O_RDONLY);
    int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) return 1;
    for (;;) {
        ssize_t got = read(in, block, sizeof block);
        if (got <= 0) return got < 0;
        if (write(out, block, (size_t)got) != got) return 1;
    }
}
