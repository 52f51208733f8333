// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The conversion: opening the two files, the scan of each line piece, row headers.
#include "entry_table.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "textio/byte_scan.h"

namespace {

constexpr const char* INPUT_NAME = "input.txt";
constexpr const char* OUTPUT_NAME = "output.txt";

// The messages are part of the tool's interface, which scripts may match. The
// second has always ended in "m" without a line break, and stays so.
constexpr std::string_view CANT_OPEN_INPUT = "can't open -input.txt-\n";
constexpr std::string_view CANT_OPEN_OUTPUT = "can't open -output.txt-m";
constexpr std::string_view CANT_READ_INPUT = "can't read -input.txt-\n";
constexpr std::string_view CANT_WRITE_OUTPUT = "can't write -output.txt-\n";
// Editors on Windows and Linux save new text as UTF-8, and Excel's Unicode text is
// UTF-16: such a listing has no Shift_JIS marker and would give an empty table.
constexpr std::string_view UTF8_INPUT = "-input.txt- is UTF-8, not Shift_JIS\n";
constexpr std::string_view UTF16_INPUT = "-input.txt- is UTF-16, not Shift_JIS\n";

constexpr std::string_view FILLER_CELL = " |";
constexpr std::string_view CELL_END = "|";

constexpr std::size_t LABEL_TEXT_BYTES = ENTRY_LABEL.size() - FIELD_MARKER.size();

// ENTRY_LABEL ends in a field marker, so it lies in a piece exactly where the 12
// bytes before a marker are the label's text.
bool ends_entry_label(const unsigned char* piece, std::size_t marker) {
    return marker >= LABEL_TEXT_BYTES &&
           std::memcmp(piece + marker - LABEL_TEXT_BYTES, ENTRY_LABEL.data(), LABEL_TEXT_BYTES) == 0;
}

// Two's complement wrap-around, so 2147483647 is followed by -2147483648.
std::int32_t next_entry_number(std::int32_t number) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1U);
}

// Writes a failure's message out at once and keeps the first failure of the run.
void report(TextWriter& console, std::string_view message, Failure& first, Failure failure) {
    write_bytes(console, message);
    flush_writer(console);
    if (first == Failure::none) first = failure;
}

// The byte order mark a text may begin with, as editors write them.
Encoding byte_order_mark(std::span<const unsigned char> start) {
    const auto begins = [&](std::initializer_list<unsigned char> mark) {
        return start.size() >= mark.size() && std::equal(mark.begin(), mark.end(), start.begin());
    };
    if (begins({0xEF, 0xBB, 0xBF})) return Encoding::utf8;
    if (begins({0xFF, 0xFE}) || begins({0xFE, 0xFF})) return Encoding::utf16;
    return Encoding::shift_jis;
}

// Looks for E3 80 91, the UTF-8 bytes of "】", in the pieces handed to it one by one:
// a line cut into pieces may have them split between two.
struct Utf8MarkerSearch {
    static constexpr std::string_view BYTES = "\xE3\x80\x91";
    char tail[2] = {};  // the last two bytes of the pieces before, if any
    std::size_t tail_size = 0;
    bool found = false;

    void feed(std::span<const unsigned char> piece) {
        const std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
        // Where a split one would lie: the tail, then the first two bytes of the piece.
        char edge[4];
        std::copy_n(tail, tail_size, edge);
        const std::size_t head = std::min<std::size_t>(text.size(), 2);
        std::copy_n(text.data(), head, edge + tail_size);
        const std::string_view across(edge, tail_size + head);
        found = found || across.find(BYTES) != std::string_view::npos || text.find(BYTES) != std::string_view::npos;
        // The edge ends with a piece of up to two bytes.
        const std::string_view seen = text.size() > 2 ? text : across;
        tail_size = std::min<std::size_t>(seen.size(), 2);
        std::copy_n(seen.end() - tail_size, tail_size, tail);
    }
};

}  // namespace

void write_row_header(TextWriter& out, std::int32_t entry_number) {
    // "|" + "00" + "-2147483648" + "|"
    char cell[1 + 2 + 11 + 1] = {'|', '0', '0'};
    const std::size_t zeros = entry_number < 10 ? 2 : entry_number < 100 ? 1 : 0;
    char* const end = std::to_chars(cell + 1 + zeros, cell + sizeof cell - 1, entry_number).ptr;
    *end = '|';
    write_newline(out);
    write_plain(out, std::string_view(cell, static_cast<std::size_t>(end + 1 - cell)));
}

void scan_piece(const unsigned char* piece, std::size_t length, ConversionState& state, TextWriter& out) {
    // The label test looks at the whole piece, not at the text before each marker,
    // so every marker is found before the first field is written. A piece of 499
    // bytes holds at most 249 markers.
    std::uint16_t markers[PIECE_MAX_BYTES / FIELD_MARKER.size()];
    std::size_t count = 0;
    bool starts_entry = false;
    assert(length <= PIECE_MAX_BYTES);
    // A piece holds a line feed only as its last byte; a piece without one (a cut
    // line, or a last line without a line break) has its values end with the piece.
    const std::size_t value_end = length > 0 && piece[length - 1] == '\n' ? length - 1 : length;
    // Markers are matched at every byte position, Shift_JIS character boundaries or
    // not: a double-byte character whose trail byte is 0x81, then "z", holds one too.
    // The scan stops at the first NUL, where a NUL-terminated line buffer would end
    // it; a value already begun still runs past NULs to the line feed. Each block
    // gives the marker ends and NULs of its 32 bytes as bits, so that a line of up to
    // 32 bytes takes one block and no branch on its length; bits past the values'
    // end, in the piece's slack, are dropped.
    bool lead_before = false;  // the byte before the block is a marker's first
    for (std::size_t block = 0; block < value_end; block += 32) {
        const unsigned char* const bytes = piece + block;
        const std::size_t left = value_end - block;
        const std::uint32_t in_values = left >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << left) - 1;
        const std::uint32_t leads = equal_bits(bytes, FIELD_MARKER[0]);
        std::uint32_t ends = equal_bits(bytes, FIELD_MARKER[1]) & (leads << 1 | std::uint32_t{lead_before}) & in_values;
        const std::uint32_t nuls = equal_bits(bytes, 0) & in_values;
        if (nuls != 0) ends &= (nuls & (0 - nuls)) - 1;  // only the marker ends before the first NUL
        for (; ends != 0; ends &= ends - 1) {
            const std::size_t marker = block + static_cast<std::size_t>(std::countr_zero(ends)) - 1;
            markers[count++] = static_cast<std::uint16_t>(marker);
            starts_entry = starts_entry || ends_entry_label(piece, marker);
        }
        if (nuls != 0) break;
        lead_before = (leads >> 31) != 0;
    }
    if (count == 0) return;

    for (std::size_t i = 0; i < count; ++i) {
        if (starts_entry) {
            if (state.row_fields < ROW_MIN_FIELDS) write_plain(out, FILLER_CELL);
            state.row_fields = 0;
            write_row_header(out, state.entry_number);
            state.entry_number = next_entry_number(state.entry_number);
        }
        // Each value runs to the end of the line, over any later markers in it: those
        // start further fields of their own. It lies in the piece, whose slack lets
        // a short one be copied as a whole block.
        const std::size_t value = markers[i] + FIELD_MARKER.size();
        write_plain_short(out, piece + value, value_end - value);
        write_plain(out, CELL_END);
        if (state.row_fields < std::numeric_limits<std::int32_t>::max()) ++state.row_fields;
    }
}

Encoding convert_entries(TextReader& in, TextWriter& out) {
    ConversionState state;
    const Encoding marked = byte_order_mark(peek_text(in, 3));
    // Without a starting number the rows are numbered from 1; the bytes that are not
    // a number stay in the input as the first piece.
    read_int(in, state.entry_number);
    // Until the first field, the text is also searched for signs that it was saved in
    // another encoding; a listing that gives a field is Shift_JIS enough, so the rest
    // is converted without that search. Every field moves the state: it counts in
    // row_fields, and its row header, if any, moves entry_number.
    Utf8MarkerSearch utf8;
    for (;;) {
        const std::span<const unsigned char> piece = read_piece(in);
        if (piece.empty()) {
            if (marked != Encoding::shift_jis) return marked;
            return utf8.found ? Encoding::utf8 : Encoding::shift_jis;
        }
        const ConversionState before = state;
        scan_piece(piece.data(), piece.size(), state, out);
        if (state != before) break;
        utf8.feed(piece);
    }
    while (!out.failed) {
        const std::span<const unsigned char> piece = read_piece(in);
        if (piece.empty()) break;
        scan_piece(piece.data(), piece.size(), state, out);
    }
    return Encoding::shift_jis;
}

int run_conversion(Failure& failure) {
    failure = Failure::none;
    // A full disk, a file-size limit and a closed pipe all end in a message and status 1.
    ignore_write_signals();
    TextWriter console;
    open_standard_output(console);

    TextReader in;
    if (!open_reader(in, INPUT_NAME)) {
        report(console, CANT_OPEN_INPUT, failure, Failure::open_input);
        return 1;
    }
    // Truncating an output that is the input itself, through a link, would destroy
    // the listing before it is read.
    TextWriter out;
    if (same_file(INPUT_NAME, OUTPUT_NAME) || !open_writer(out, OUTPUT_NAME)) {
        close_reader(in);
        report(console, CANT_OPEN_OUTPUT, failure, Failure::open_output);
        return 1;
    }

    const Encoding encoding = convert_entries(in, out);
    const bool read_failed = in.failed;
    close_reader(in);
    const bool written = close_writer(out);

    if (encoding == Encoding::utf8) report(console, UTF8_INPUT, failure, Failure::foreign_encoding);
    if (encoding == Encoding::utf16) report(console, UTF16_INPUT, failure, Failure::foreign_encoding);
    if (read_failed) report(console, CANT_READ_INPUT, failure, Failure::read_input);
    if (!written) report(console, CANT_WRITE_OUTPUT, failure, Failure::write_output);
    return failure == Failure::none ? 0 : 1;
}
