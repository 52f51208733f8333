// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The entry-table conversion: a listing of labelled values in, one table row per
// entry out, `|001|value|value|value|`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "textio/text_reader.h"
#include "textio/text_writer.h"

// Shift_JIS "】" (closing lenticular bracket): every occurrence starts a field.
inline constexpr std::array<unsigned char, 2> FIELD_MARKER{0x81, 0x7A};

// Shift_JIS "エントリー名】" (entry name, with its bracket): a line holding it starts a
// new row. Its last two bytes are FIELD_MARKER.
inline constexpr std::array<unsigned char, 14> ENTRY_LABEL{0x83, 0x47, 0x83, 0x93, 0x83, 0x67, 0x83,
                                                           0x8A, 0x81, 0x5B, 0x96, 0xBC, 0x81, 0x7A};

// A row ending with fewer fields than this gets one filler cell.
inline constexpr std::int32_t ROW_MIN_FIELDS = 3;

struct ConversionState {
    std::int32_t entry_number = 1;  // printed in the next row header
    // Fields since the last row header. Starting at the minimum means no filler
    // cell before the first header.
    std::int32_t row_fields = ROW_MIN_FIELDS;

    friend bool operator==(const ConversionState&, const ConversionState&) = default;
};

// What a listing that gave no field at all shows itself to be: Shift_JIS (nothing
// says otherwise), saved by an editor in UTF-8 or UTF-16, or not text at all (a
// workbook, a PDF or a picture saved under the listing's name).
enum class Encoding { shift_jis, utf8, utf16, not_text };

// What went wrong in a run: the first failure where there were several, each of which
// has had its message on standard output.
enum class Failure { none, open_input, open_output, foreign_encoding, not_text, read_input, write_output };

// Converts input.txt in the current directory into output.txt beside it; returns the
// exit status: 0 after a full run, 1 after one or more messages on standard output,
// with `failure` telling the first.
int run_conversion(Failure& failure);

// The part of run_conversion after both files are open: converts `in` into `out`,
// closes both, and writes each failure's message on `console`; returns the exit
// status, with `failure` (none before) set to the first failure.
int convert_and_report(TextReader& in, TextWriter& out, TextWriter& console, Failure& failure);

// Reads the starting number and converts every piece of `in` into `out`, stopping
// early at a read or write failure, which the streams' `failed` flags then tell.
// Returns what the input shows signs of when it gave no field (another encoding, or
// another file format by its first bytes as stored), else Shift_JIS; sets `rows`, if
// given, to the number of row headers written, modulo 2^32: a table would need more
// than 32 GiB to wrap it (a row takes 8 bytes or more).
Encoding convert_entries(TextReader& in, TextWriter& out, std::uint32_t* rows = nullptr);

// Writes the row headers, values, cell ends and filler cells of one line piece, as
// read_piece gives it: at most PIECE_MAX_BYTES, a line feed only as its last byte,
// PIECE_SLACK readable bytes after it, which make no difference to what is written.
void scan_piece(const unsigned char* piece, std::size_t length, ConversionState& state, TextWriter& out);

// Converts the whole lines of the text buffered in `in` as scan_piece converts their
// pieces, and takes them: the text left in `in` is a line whose line feed is not read
// yet, if any.
void convert_lines(TextReader& in, ConversionState& state, TextWriter& out);

// Writes a line feed and the cell `|NNN|` for `entry_number`, zero-padded to three
// characters when it is below 100.
void write_row_header(TextWriter& out, std::int32_t entry_number);
