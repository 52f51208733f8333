// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Fuzz target for the whole conversion over in-memory streams: no crash, and the
// table and the verdict on a listing without fields (another encoding, another file
// format) are the same whatever the read and write sizes and the search width,
// whatever lies in memory after a piece, and as a plain byte-at-a-time conversion
// gives them; line breaks are CR LF, one a row counted.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "entry_table.h"
#include "listing_bytes.h"
#include "memory_streams.h"
#include "piece_conversion.h"
#include "plain_reading.h"

namespace {

using namespace std::string_view_literals;

constexpr std::size_t UNLIMITED = static_cast<std::size_t>(-1);
// Read and write sizes that put block boundaries everywhere, picked by the input.
constexpr std::array<std::size_t, 9> READ_SIZES{1, 2, 7, 64, 499, 500, 4096, 131072, UNLIMITED};
constexpr std::array<std::size_t, 6> WRITE_SIZES{1, 2, 3, 16, 4096, 131072};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "conversion_fuzz: %s\n", what);
    std::abort();
}

struct Converted {
    std::string table;
    Encoding encoding;
    std::uint32_t rows;
    bool operator==(const Converted&) const = default;
};

Converted convert(std::string_view input, std::size_t read_size, std::size_t write_size, bool wide) {
    MemorySource source{input, read_size};
    MemorySink sink;
    MemoryStreams streams(source, sink, write_size);
    streams.in.wide = wide;
    std::uint32_t rows = 0;
    const Encoding encoding = convert_entries(streams.in, streams.out, &rows);
    if (!close_writer(streams.out) || streams.in.failed) fail("a memory stream failed");
    return {sink.bytes, encoding, rows};
}

// What a listing that gave no table shows itself to be: by the signature of another
// file format at the start of its bytes as stored, else by a byte order mark at the
// start of its text, else by the UTF-8 bytes of the field marker anywhere in it.
Encoding reference_encoding(std::string_view input, std::string_view table) {
    const std::string text = plain_text(input);
    if (!table.empty()) return Encoding::shift_jis;
    for (const std::string_view signature : {"PK\x03\x04"sv, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "%PDF-"sv,
                                             "\x89PNG\r\n\x1A\n"sv, "\xFF\xD8\xFF"sv, "GIF8"sv})
        if (input.starts_with(signature)) return Encoding::not_text;
    if (text.starts_with("\xEF\xBB\xBF")) return Encoding::utf8;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) return Encoding::utf16;
    return text.find("\xE3\x80\x91") != std::string::npos ? Encoding::utf8 : Encoding::shift_jis;
}

}  // namespace

// The first two bytes pick the read and write sizes; the rest is input.txt.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t read_size = size > 0 ? READ_SIZES[data[0] % READ_SIZES.size()] : UNLIMITED;
    const std::size_t write_size = size > 1 ? WRITE_SIZES[data[1] % WRITE_SIZES.size()] : 4096;
    const std::size_t skip = size < 2 ? size : 2;
    const std::string_view input(reinterpret_cast<const char*>(data) + skip, size - skip);

    // The baseline search against the widest this processor has.
    const Converted converted = convert(input, UNLIMITED, 131072, false);
    const std::string& table = converted.table;
    static const bool widest = search_widths().back();  // asked once: the question is slow
    if (convert(input, read_size, write_size, widest) != converted)
        fail("read or write sizes, or the search width, changed the table");
    if (converted.encoding != reference_encoding(input, table)) fail("the encoding differs from the plain verdict");
    if (convert_by_pieces(input, 0x00) != table || convert_by_pieces(input, 0xFF) != table)
        fail("bytes after a piece changed the table");
    if (plain_convert(input) != table) fail("the table differs from the plain conversion");
    if (converted.rows != static_cast<std::uint32_t>(std::count(table.begin(), table.end(), '\n')))
        fail("the rows counted are not the table's rows");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const bool cr_alone = table[i] == '\r' && (i + 1 == table.size() || table[i + 1] != '\n');
        const bool lf_alone = table[i] == '\n' && (i == 0 || table[i - 1] != '\r');
        if (cr_alone || lf_alone) fail("a line break that is not CR LF");
    }
    return 0;
}
