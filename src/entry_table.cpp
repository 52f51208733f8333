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
// An Excel workbook, a PDF or a picture saved as input.txt.
constexpr std::string_view NOT_TEXT_INPUT = "-input.txt- is not a text file\n";

constexpr std::string_view FILLER_CELL = " |";
constexpr std::string_view CELL_END = "|";

constexpr unsigned char CR = 0x0D;

constexpr std::size_t LABEL_TEXT_BYTES = ENTRY_LABEL.size() - FIELD_MARKER.size();

#ifdef __wasm__
// `size` bytes of the label's text from `from`, as a little-endian word holds them.
constexpr std::uint64_t label_word(std::size_t from, std::size_t size) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i) word |= std::uint64_t{ENTRY_LABEL[from + i]} << (8 * i);
    return word;
}

constexpr std::uint64_t LABEL_HEAD = label_word(0, 8);
constexpr std::uint32_t LABEL_TAIL = static_cast<std::uint32_t>(label_word(8, 4));
#endif

// Whether the 12 bytes at `text` are the label's text. In WebAssembly, which is
// little-endian, as two word compares: clang's WebAssembly backend leaves a memcmp a
// library call, where the native compilers expand it into about these.
inline bool is_label_text(const unsigned char* text) {
    static_assert(LABEL_TEXT_BYTES == 12);
#ifdef __wasm__
    std::uint64_t head;
    std::uint32_t tail;
    std::memcpy(&head, text, sizeof head);
    std::memcpy(&tail, text + sizeof head, sizeof tail);
    return head == LABEL_HEAD && tail == LABEL_TAIL;
#else
    return std::memcmp(text, ENTRY_LABEL.data(), LABEL_TEXT_BYTES) == 0;
#endif
}

// ENTRY_LABEL ends in a field marker, so it lies in a piece exactly where the 12
// bytes before a marker are the label's text.
bool ends_entry_label(const unsigned char* piece, std::size_t marker) {
    return marker >= LABEL_TEXT_BYTES && is_label_text(piece + marker - LABEL_TEXT_BYTES);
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

// The first bytes of the file formats that get saved as a listing by mistake, as
// stored: the OLE and PNG ones hold a CR and a 0x1A, which the reading rules would
// take out of the text.
constexpr std::string_view FILE_SIGNATURES[] = {
    "PK\x03\x04",                        // zip: .xlsx, .docx
    "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1",  // OLE compound file: .xls, .doc
    "%PDF-",                             // PDF
    "\x89PNG\r\n\x1A\n",                 // PNG
    "\xFF\xD8\xFF",                      // JPEG
    "GIF8",                              // GIF
};
static_assert(std::all_of(std::begin(FILE_SIGNATURES), std::end(FILE_SIGNATURES),
                          [](std::string_view signature) { return signature.size() <= STORED_START_MAX; }));

// Compared with memcmp rather than string_view::starts_with: its range check would link
// libstdc++'s exception classes into the tool, and through them arc4random, which
// raises the oldest C library the tool runs on to glibc 2.36.
bool has_file_signature(std::span<const unsigned char> start) {
    return std::any_of(std::begin(FILE_SIGNATURES), std::end(FILE_SIGNATURES), [&](std::string_view signature) {
        return start.size() >= signature.size() && std::memcmp(start.data(), signature.data(), signature.size()) == 0;
    });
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

namespace {

// A row header cell as it is written: CR LF, "|", the entry number zero-padded to
// three characters, "|"; at most 17 bytes, written as one fixed 32-byte block. A walk
// over many rows keeps the last one, so that the next is a decimal increment of it.
struct RowHeader {
    std::int32_t number = 0;
    std::size_t size = 0;  // 0 until it holds a cell
    unsigned char cell[32] = {'\r', '\n', '|', '0', '0'};
};

void format_row_header(RowHeader& header, std::int32_t number) {
    char* const digits = reinterpret_cast<char*>(header.cell) + 3;
    std::memcpy(digits, "00", 2);
    const std::size_t zeros = number < 10 ? 2 : number < 100 ? 1 : 0;
    char* const end = std::to_chars(digits + zeros, digits + 13, number).ptr;  // "00" + "-2147483648"
    *end = '|';
    header.number = number;
    header.size = static_cast<std::size_t>(end + 1 - digits) + 3;
}

// update_row_header where the last digit cannot simply count up.
void carry_row_header(RowHeader& header, std::int32_t number) {
    if (header.size != 0 && header.number >= 0 && number > 0 && number == next_entry_number(header.number)) {
        unsigned char* digit = header.cell + header.size - 2;
        while (*digit == '9') *digit-- = '0';
        if (*digit != '|') {
            ++*digit;
            header.number = number;
            return;
        }
    }
    format_row_header(header, number);
}

// Makes `header` that of `number`, if it is not yet: the last digit counts up, with a
// carry, where `number` follows the number before and neither is negative, and the
// carry does not add a digit; the number is formatted anew otherwise. Inline for the
// nine rows in ten whose last digit just counts up.
inline void update_row_header(RowHeader& header, std::int32_t number) {
    if (header.size != 0 && header.number == number) return;
    if (header.size != 0 && header.number >= 0 && number > 0 && number == next_entry_number(header.number) &&
        header.cell[header.size - 2] != '9') {
        ++header.cell[header.size - 2];
        header.number = number;
        return;
    }
    carry_row_header(header, number);
}

}  // namespace

void write_row_header(TextWriter& out, std::int32_t entry_number) {
    RowHeader header;
    format_row_header(header, entry_number);
    write_plain(out, header.cell, header.size);
}

namespace {

// Values are copied in blocks of this many bytes, past their end.
constexpr std::size_t VALUE_BLOCK = 32;

// Copies one block of VALUE_BLOCK bytes.
using CopyBlockFn = void (*)(unsigned char*, const unsigned char*);

inline void copy_block(unsigned char* to, const unsigned char* from) { std::memcpy(to, from, VALUE_BLOCK); }

#ifdef ENTRYTABLE_AVX2
// copy_block as one 32-byte move: g++'s default tuning copies a 32-byte memcpy as two
// 16-byte moves, even where AVX2 is allowed.
[[gnu::target("avx2")]] inline void copy_block_avx2(unsigned char* to, const unsigned char* from) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}
#endif

// What put_field writes at most: a filler cell, a row header's block, a value of up
// to a piece in whole blocks, a cell end.
constexpr std::size_t FIELD_ROOM =
    FILLER_CELL.size() + sizeof RowHeader::cell + PIECE_MAX_BYTES + VALUE_BLOCK + CELL_END.size();

// Writes one field at `put`, where FIELD_ROOM bytes are free, and returns its end:
// first, when its line starts an entry, the end of the row before (with a filler cell
// if it is short) and the next row's header; then the value, which must be readable
// in whole blocks and two blocks from its start (a piece is, with its slack), and a
// cell end. Writing to a plain pointer, rather than through the writer, lets the
// compiler keep the place and the counts in registers while the writes go on.
// Always inline, so that the AVX2 walk compiles its copies for AVX2.
template <CopyBlockFn copy = copy_block>
[[gnu::always_inline]] inline unsigned char* put_field(unsigned char* put, const unsigned char* value, std::size_t size,
                                                       bool starts_entry, std::int32_t& entry_number,
                                                       std::int32_t& row_fields, RowHeader& header) {
    if (starts_entry) {
        if (row_fields < ROW_MIN_FIELDS) {
            std::memcpy(put, FILLER_CELL.data(), FILLER_CELL.size());
            put += FILLER_CELL.size();
        }
        row_fields = 0;
        update_row_header(header, entry_number);
        static_assert(sizeof header.cell == VALUE_BLOCK);
        copy(put, header.cell);
        put += header.size;
        entry_number = next_entry_number(entry_number);
        // The next row's header is made now, so that its digits, stored a byte at a
        // time, are in the cache when it is copied as a block: a copy straight after
        // them would have to wait for those stores.
        update_row_header(header, entry_number);
    }
    // Most values are shorter than two blocks, which are copied whatever the size:
    // only a longer value takes the loop.
    copy(put, value);
    copy(put + VALUE_BLOCK, value + VALUE_BLOCK);
    for (std::size_t at = 2 * VALUE_BLOCK; at < size; at += VALUE_BLOCK) copy(put + at, value + at);
    put += size;
    std::memcpy(put, CELL_END.data(), CELL_END.size());
    if (row_fields < std::numeric_limits<std::int32_t>::max()) ++row_fields;
    return put + CELL_END.size();
}

// put_field into `out`: in place where its buffer has the room, else (near its end, or
// in a small one) into a buffer of its own, handed to the writer, which flushes.
inline void write_field(const unsigned char* value, std::size_t size, bool starts_entry, ConversionState& state,
                        RowHeader& header, TextWriter& out) {
    if (out.capacity - out.used >= FIELD_ROOM) {
        unsigned char* const buffer = out.buffer.get();
        out.used = static_cast<std::size_t>(
            put_field(buffer + out.used, value, size, starts_entry, state.entry_number, state.row_fields, header) -
            buffer);
        return;
    }
    unsigned char cells[FIELD_ROOM];
    const unsigned char* const end =
        put_field(cells, value, size, starts_entry, state.entry_number, state.row_fields, header);
    write_plain(out, cells, static_cast<std::size_t>(end - cells));
}

}  // namespace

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

    RowHeader header;

    // Each value runs to the end of the line, over any later markers in it: those
    // start further fields of their own. It lies in the piece, whose slack lets a
    // short one be copied as a whole block.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t value = markers[i] + FIELD_MARKER.size();
        write_field(piece + value, value_end - value, starts_entry, state, header, out);
    }
}

namespace {

// How many bits of a mask are set, or, where counting them costs more, 0, 1 or 2 for
// two or more: enough to tell a line with one marker from the others.
using CountBitsFn = std::uint32_t (*)(std::uint64_t);

inline std::uint32_t count_bits_to_two(std::uint64_t bits) { return (bits != 0) + ((bits & (bits - 1)) != 0); }

#ifdef ENTRYTABLE_AVX2
// One instruction on the processors with AVX2, which all have it.
[[gnu::target("avx2,bmi,popcnt")]] inline std::uint32_t count_bits_popcnt(std::uint64_t bits) {
    return static_cast<std::uint32_t>(std::popcount(bits));
}
#endif

// The signature of the byte_scan block_bits functions.
using BlockBitsFn = void (*)(const unsigned char*, std::size_t, unsigned char, unsigned char, BlockBits*, bool&);

// convert_lines with the block bits made by `make_bits`, the values copied by `copy`
// and the markers counted by `count`. Always inline, so that each caller compiles it
// for its own instruction set.
template <BlockBitsFn make_bits, CopyBlockFn copy, CountBitsFn count>
[[gnu::always_inline]] inline void walk_lines(TextReader& in, ConversionState& state, TextWriter& out) {
    const std::span<const unsigned char> buffered = buffered_text(in);
    const unsigned char* const text = buffered.data();
    const std::size_t size = buffered.size();
    // The blocks' bits are made a group at a time, which their 1.5 KiB keep in the
    // first-level cache while the lines are walked through them.
    constexpr std::size_t BLOCK = 64;
    constexpr std::size_t GROUP_BLOCKS = 64;
    BlockBits bits[GROUP_BLOCKS];
    RowHeader header;
    bool lead_before = false;  // the line's start, not the byte before it, may begin a marker
    std::size_t taken = 0;     // handed out of the reader, by the per-piece path
    // The line being walked: where it starts, the ends of its markers so far, 2 more
    // for a NUL (so that only a line with one marker and no NUL has 1, and any line
    // with a marker or a NUL more than 0), and the end of the first marker.
    std::size_t line = 0;
    std::uint32_t markers = 0;
    std::size_t first_end = 0;
    // The writer's place and the state, in registers for the lines written here;
    // `out` and `state` are brought up to date before any other code writes, and
    // read back after it. (Not through lambdas that capture them: those would keep
    // the counts in memory.)
    unsigned char* const out_buffer = out.buffer.get();
    unsigned char* put = out_buffer + out.used;
    unsigned char* const put_limit = out_buffer + out.capacity;
    std::int32_t entry_number = state.entry_number;
    std::int32_t row_fields = state.row_fields;
    for (std::size_t group = 0; group < size; group += GROUP_BLOCKS * BLOCK) {
        const std::size_t blocks = std::min(GROUP_BLOCKS, (size - group + BLOCK - 1) / BLOCK);
        make_bits(text + group, blocks, FIELD_MARKER[0], FIELD_MARKER[1], bits, lead_before);
        // The last block reaches into the slack, which holds nothing to find.
        if (group + blocks * BLOCK > size) {
            BlockBits& last = bits[blocks - 1];
            const std::uint64_t in_text = ~std::uint64_t{0} >> (group + blocks * BLOCK - size);
            last = {last.line_feeds & in_text, last.pair_ends & in_text, last.nuls & in_text};
        }
        for (std::size_t block = 0; block < blocks; ++block) {
            const std::size_t base = group + block * BLOCK;
            std::uint64_t ends = bits[block].pair_ends;
            std::uint64_t nuls = bits[block].nuls;
            for (std::uint64_t line_feeds = bits[block].line_feeds; line_feeds != 0; line_feeds &= line_feeds - 1) {
                // The line's bits in this block, up to its line feed.
                const std::uint64_t upto = line_feeds ^ (line_feeds - 1);
                const std::uint64_t line_ends = ends & upto;
                ends ^= line_ends;
                if (markers == 0) first_end = base + static_cast<std::size_t>(std::countr_zero(line_ends));
                markers += count(line_ends) + 2 * ((nuls & upto) != 0);
                nuls &= ~upto;
                const std::size_t line_feed = base + static_cast<std::size_t>(std::countr_zero(line_feeds));
                const std::size_t next_line = line_feed + 1;
                // Most lines hold one marker and no NUL: their one field is written
                // from here, when the marker lies in the line's first piece. The value
                // ends with that piece, which is the whole line, but for the CR of a
                // CR LF, unless the line is cut. Lines without a marker or a NUL write
                // nothing.
                if (markers == 1) {
                    // The marker lies before the line feed, which has a byte before it.
                    const std::size_t text_end = line_feed - (text[line_feed - 1] == CR);
                    const std::size_t piece_end = std::min(text_end, line + PIECE_MAX_BYTES);
                    if (first_end < piece_end) {
                        const std::size_t marker = first_end + 1 - FIELD_MARKER.size();
                        const std::size_t value = first_end + 1;
                        const bool starts_entry = ends_entry_label(text + line, marker - line);
                        if (static_cast<std::size_t>(put_limit - put) >= FIELD_ROOM) {
                            put = put_field<copy>(put, text + value, piece_end - value, starts_entry, entry_number,
                                                  row_fields, header);
                        } else {
                            out.used = static_cast<std::size_t>(put - out_buffer);
                            state = {entry_number, row_fields};
                            write_field(text + value, piece_end - value, starts_entry, state, header, out);
                            put = out_buffer + out.used;
                            entry_number = state.entry_number;
                            row_fields = state.row_fields;
                        }
                        markers = 0;
                    }
                }
                if (markers != 0) {
                    // Anything else goes through the pieces as read_piece cuts them.
                    out.used = static_cast<std::size_t>(put - out_buffer);
                    state = {entry_number, row_fields};
                    take_text(in, line - taken);
                    for (;;) {
                        const std::span<const unsigned char> piece = read_piece(in);
                        scan_piece(piece.data(), piece.size(), state, out);
                        if (piece.back() == '\n') break;
                    }
                    put = out_buffer + out.used;
                    entry_number = state.entry_number;
                    row_fields = state.row_fields;
                    taken = next_line;
                    assert(buffered_text(in).data() == text + taken);
                }
                line = next_line;
                markers = 0;
            }
            // The rest of the block belongs to a line that goes on.
            if (markers == 0) first_end = base + static_cast<std::size_t>(std::countr_zero(ends));
            markers = std::min<std::uint32_t>(markers + count(ends) + 2 * (nuls != 0), 2);
        }
    }
    out.used = static_cast<std::size_t>(put - out_buffer);
    state = {entry_number, row_fields};
    take_text(in, line - taken);
}

#ifdef ENTRYTABLE_AVX2
// For processors with AVX2, and with the bit instructions that came with it (BMI: one
// instruction each for the lowest bit, its mask and its index; POPCNT, for the count
// of bits), which the walk uses on every line.
[[gnu::target("avx2,bmi,popcnt")]] void walk_lines_avx2(TextReader& in, ConversionState& state, TextWriter& out) {
    walk_lines<byte_scan::block_bits_in_32s, copy_block_avx2, count_bits_popcnt>(in, state, out);
}
#endif

}  // namespace

// Never inlined into convert_entries, which runs once for the whole listing: a
// WebAssembly engine compiles each function first for a quick start and optimises it
// only for its later calls, so the walk must be a function called for each block.
[[gnu::noinline]] void convert_lines(TextReader& in, ConversionState& state, TextWriter& out) {
#ifdef ENTRYTABLE_AVX2
    if (in.wide) return walk_lines_avx2(in, state, out);
#endif
#ifdef ENTRYTABLE_BYTES16
    walk_lines<byte_scan::block_bits_in_16s, copy_block, count_bits_to_two>(in, state, out);
#else
    walk_lines<byte_scan::block_bits_in_words, copy_block, count_bits_to_two>(in, state, out);
#endif
}

namespace {

// convert_entries after the starting number, which `state` holds.
Encoding convert_pieces(TextReader& in, TextWriter& out, Encoding marked, ConversionState& state) {
    // Until the first field, the text is also searched for signs that it was saved in
    // another encoding; a listing that gives a field is Shift_JIS enough, so the rest
    // is converted without that search. Every field moves the state: it counts in
    // row_fields, and its row header, if any, moves entry_number.
    Utf8MarkerSearch utf8;
    for (;;) {
        const std::span<const unsigned char> piece = read_piece(in);
        if (piece.empty()) {
            // A zip or a picture may well hold the UTF-8 bytes of the marker
            // somewhere; what it is shows at its start.
            if (has_file_signature(peek_stored(in, STORED_START_MAX))) return Encoding::not_text;
            if (marked != Encoding::shift_jis) return marked;
            return utf8.found ? Encoding::utf8 : Encoding::shift_jis;
        }
        const ConversionState before = state;
        scan_piece(piece.data(), piece.size(), state, out);
        if (state != before) break;
        utf8.feed(piece);
    }
    // The whole lines of each block at once; the line a block leaves unfinished, when
    // the next has been read, piece by piece.
    while (!out.failed) {
        convert_lines(in, state, out);
        for (;;) {
            const std::span<const unsigned char> piece = read_piece(in);
            if (piece.empty()) return Encoding::shift_jis;
            scan_piece(piece.data(), piece.size(), state, out);
            if (piece.back() == '\n') break;
        }
    }
    return Encoding::shift_jis;
}

}  // namespace

Encoding convert_entries(TextReader& in, TextWriter& out, std::uint32_t* rows) {
    ConversionState state;
    const Encoding marked = byte_order_mark(peek_text(in, 3));
    // Without a starting number the rows are numbered from 1; the bytes that are not
    // a number stay in the input as the first piece.
    read_int(in, state.entry_number);
    const auto first_number = static_cast<std::uint32_t>(state.entry_number);
    const Encoding encoding = convert_pieces(in, out, marked, state);
    // Each row header counts the number up by one, wrapping as the count does.
    if (rows != nullptr) *rows = static_cast<std::uint32_t>(state.entry_number) - first_number;
    return encoding;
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
    return convert_and_report(in, out, console, failure);
}

int convert_and_report(TextReader& in, TextWriter& out, TextWriter& console, Failure& failure) {
    const Encoding encoding = convert_entries(in, out);
    const bool read_failed = in.failed;
    close_reader(in);
    const bool written = close_writer(out);

    if (encoding == Encoding::utf8) report(console, UTF8_INPUT, failure, Failure::foreign_encoding);
    if (encoding == Encoding::utf16) report(console, UTF16_INPUT, failure, Failure::foreign_encoding);
    if (encoding == Encoding::not_text) report(console, NOT_TEXT_INPUT, failure, Failure::not_text);
    if (read_failed) report(console, CANT_READ_INPUT, failure, Failure::read_input);
    if (!written) report(console, CANT_WRITE_OUTPUT, failure, Failure::write_output);
    return failure == Failure::none ? 0 : 1;
}
