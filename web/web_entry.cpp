// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The entry of the WebAssembly build, for the browser page: the console tool's reader,
// scan and writer, reading the listing from the page and writing the table to it.
#include <cstddef>
#include <cstdint>

#include "entry_table.h"

// What the page's worker provides.
extern "C" {
// Fills up to `size` bytes of `buffer` with the next bytes of the listing; returns how
// many, 0 at its end, -1 when the file cannot be read.
__attribute__((import_module("entrytable"), import_name("read_listing"))) std::int32_t read_listing(
    unsigned char* buffer, std::size_t size);
// Takes `size` bytes of the table.
__attribute__((import_module("entrytable"), import_name("write_table"))) void write_table(const unsigned char* data,
                                                                                          std::size_t size);
}

namespace {

// The writer hands over blocks of this size; the worker gathers them into larger ones.
// A call to the page costs little next to the copy of such a block: 1 MiB blocks, a
// sixteenth of the calls, were no faster (web/tests/module_bench.js).
constexpr std::size_t WRITE_BLOCK_SIZE = std::size_t{64} * 1024;

std::ptrdiff_t read_from_page(void*, unsigned char* buffer, std::size_t size) { return read_listing(buffer, size); }

bool write_to_page(void*, const unsigned char* data, std::size_t size) {
    write_table(data, size);
    return true;
}

}  // namespace

static_assert(static_cast<int>(Encoding::not_text) == 3, "the page reads the verdict from two bits");

// Converts the listing into the table, as the console tool converts input.txt into
// output.txt, and tells what the console tool reports: bits 0-1 the encoding the
// listing shows signs of when it gave no field (0 Shift_JIS, 1 UTF-8, 2 UTF-16, 3 not
// text at all), bit 2 a read error, and from bit 3 on the number of the table's rows.
extern "C" __attribute__((export_name("convert_listing"))) std::uint64_t convert_listing() {
    TextReader in;
    attach_reader(in, read_from_page, nullptr);
    TextWriter out;
    attach_writer(out, write_to_page, nullptr, WRITE_BLOCK_SIZE);
    std::uint32_t rows = 0;
    const Encoding encoding = convert_entries(in, out, &rows);
    const bool read_failed = in.failed;
    close_reader(in);
    close_writer(out);
    return std::uint64_t{rows} << 3 | (read_failed ? 4U : 0U) | static_cast<std::uint64_t>(encoding);
}
