// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The conversion over in-memory streams: row headers, cells, filler cells and the
// byte rules of the scan.
#include "entry_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "listing_bytes.h"
#include "memory_streams.h"
#include "piece_conversion.h"
#include "plain_reading.h"

namespace {

using namespace std::string_literals;

// Also checks the rows convert_entries counts: a table holds a line feed in each row
// header and nowhere else.
std::string convert(std::string_view input, std::size_t read_size = static_cast<std::size_t>(-1), bool wide = false) {
    MemorySource source{input, read_size};
    MemorySink sink;
    MemoryStreams streams(source, sink);
    streams.in.wide = wide;
    std::uint32_t rows = 0;
    convert_entries(streams.in, streams.out, &rows);
    EXPECT_TRUE(close_writer(streams.out));
    EXPECT_FALSE(streams.in.failed);
    EXPECT_EQ(rows, static_cast<std::uint32_t>(std::count(sink.bytes.begin(), sink.bytes.end(), '\n'))) << "rows";
    return sink.bytes;
}

// The bytes that `write` hands a writer, as its sink receives them.
template <typename Write>
std::string written(Write write) {
    MemorySink sink;
    TextWriter out;
    attach_writer(out, MemorySink::write, &sink, 64);
    write(out);
    close_writer(out);
    return sink.bytes;
}

// scan_piece on `text` as read_piece hands a piece out: with PIECE_SLACK bytes after it.
void scan_text(const std::string& text, ConversionState& state, TextWriter& out) {
    std::vector<unsigned char> piece(text.begin(), text.end());
    piece.resize(text.size() + PIECE_SLACK);
    scan_piece(piece.data(), text.size(), state, out);
}

struct ConversionCase {
    const char* name;
    std::string input;
    std::string output;
};

const std::string CUT = std::string(497, 'a');  // with O or M after it, the 498th and 499th bytes

const ConversionCase CONVERSION_CASES[] = {
    {"NumberOnly", "5\r\n", ""},
    {"Empty", "", ""},
    {"RowsWithAndWithoutFiller",
     "5\r\n" + O + L + "Alice\r\n" + O + "ka" + M + "va\r\n" + O + "kb" + M + "vb\r\n" + O + L + "Bob\r\n" + O + L +
         "Carol\r\n",
     "\r\n|005|Alice|va|vb|\r\n|006|Bob| |\r\n|007|Carol|"},
    {"TwoFieldsGetOneFiller", "1\n" + O + L + "a\n" + O + "k" + M + "b\n" + O + L + "c\n",
     "\r\n|001|a|b| |\r\n|002|c|"},
    {"MoreThanThreeFields", "1\n" + O + L + "a\n" + M + "b\n" + M + "c\n" + M + "d\n" + O + L + "e\n",
     "\r\n|001|a|b|c|d|\r\n|002|e|"},
    {"ZeroPaddingUpTo100", "99\n" + O + L + "a\n" + O + L + "b\n" + O + L + "c\n",
     "\r\n|099|a| |\r\n|100|b| |\r\n|101|c|"},
    {"OneDigitToTwo", "9\n" + O + L + "a\n" + O + L + "b\n", "\r\n|009|a| |\r\n|010|b|"},
    {"LargeNumber", "1234\n" + O + L + "a\n", "\r\n|1234|a|"},
    // A row header not made yet must not pass for that of number 0.
    {"StartsAtZero", "0\n" + O + L + "a\n" + O + L + "b\n", "\r\n|000|a| |\r\n|001|b|"},
    {"RowZeroAfterAField", "0\n" + O + "k" + M + "v\n" + O + L + "a\n", "v|\r\n|000|a|"},
    {"NegativeNumbersTakeTwoZeros", "-3\n" + O + "k" + M + "v\n" + O + L + "n\n", "v|\r\n|00-3|n|"},
    {"LabelAndASecondMarker", "1\n" + O + L + "x" + O + "k" + M + "y\n",
     "\r\n|001|x" + O + "k" + M + "y| |\r\n|002|y|"},
    {"LabelTestCoversTheWholePiece", "1\n" + O + "k" + M + "x" + O + L + "y\n",
     "\r\n|001|x" + O + L + "y| |\r\n|002|y|"},
    {"MarkerAcrossCharacterBoundary", "1\n" + O + "k" + M + "a\x81\x81zb\n", "a\x81\x81zb|b|"},
    {"TextOnTheNumbersLine", "7 " + O + L + "z\n", "\r\n|007|z|"},
    {"MarkerBeforeLineFeed", "1\n" + O + L + "\n", "\r\n|001||"},
    {"LinesWithoutMarkersAreSkipped", "1\nplain\n\n" + O + L + "a\nmore\n", "\r\n|001|a|"},
    {"CrAndEndMarkRulesApply", "1\r\n" + O + L + "a\rb\r\n\x1A" + O + L + "c\r\n", "\r\n|001|ab|"},
    {"NulEndsTheScan", "1\na\0"s + O + L + "x\n", ""},
    {"ValueRunsPastNul", "1\n" + O + L + "a\0"s + M + "b\n", "\r\n|001|a\0"s + M + "b|"},
    {"LabelAfterNulNotSeen", "1\n" + O + "k" + M + "v\0"s + L + "\n", "v\0"s + L + "|"},
    {"AllByteValuesCopied", "1\n" + M + "\x01\x7F\x80\xFE\xFF\t\n", "\x01\x7F\x80\xFE\xFF\t|"},
    // No starting number: rows are numbered from 1, the text is read as a piece.
    {"NoNumberStartsAt1", "abc" + O + L + "x\n" + O + L + "y\n", "\r\n|001|x| |\r\n|002|y|"},
    {"OnlyWhiteSpaceBeforeMarkers", "  \r\n" + O + L + "x\n", "\r\n|001|x|"},
    {"LongNumberModulo2To32", "4294967301\n" + O + L + "x\n", "\r\n|005|x|"},
    {"EntryNumberWraps", "2147483647\n" + O + L + "a\n" + O + L + "b\n", "\r\n|2147483647|a| |\r\n|00-2147483648|b|"},
    // A field without a line feed after it ends with its piece.
    {"LastLineWithoutLineBreak", "1\n" + O + L + "x", "\r\n|001|x|"},
    {"MarkerAtTheVeryEnd", "1\n" + O + L, "\r\n|001||"},
    {"FieldInACutLine", "1\n" + O + L + std::string(483, 'v') + "tail\n", "\r\n|001|" + std::string(483, 'v') + "|"},
    {"RestOfACutLineIsItsOwnPiece", "1\n" + O + L + std::string(483, 'v') + "t" + M + "w\n",
     "\r\n|001|" + std::string(483, 'v') + "|w|"},
    {"MarkerSplitBetweenPiecesNotFound", "1\n" + CUT + "b" + M + "x\n", ""},
    {"MarkerEndingAPiece", "1\n" + CUT + M + "x\n", "|"},
    {"LabelSplitBetweenPiecesNotFound", "1\n" + std::string(490, 'a') + L + "x\n", "x|"},
};

class ConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, WritesTheTable) {
    EXPECT_EQ(convert(GetParam().input), GetParam().output);
    EXPECT_EQ(convert(GetParam().input, 1), GetParam().output) << "reads of one byte";
}

INSTANTIATE_TEST_SUITE_P(Listings, ConversionTest, testing::ValuesIn(CONVERSION_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(RowHeader, ZeroPrefixBySignedComparison) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "|000|"},
        {7, "|007|"},
        {-3, "|00-3|"},
        {10, "|010|"},
        {99, "|099|"},
        {100, "|100|"},
        {1234, "|1234|"},
        {INT32_MAX, "|2147483647|"},
        {INT32_MIN, "|00-2147483648|"},
    };
    for (const auto& [number, cell] : cases) {
        // Captured by copy: clang++ 14 cannot capture a structured binding itself.
        const auto header = [number = number](TextWriter& out) { write_row_header(out, number); };
        EXPECT_EQ(written(header), "\r\n"s + cell) << number;
    }
}

TEST(ScanPiece, IgnoresWhatLiesBeyondThePiece) {
    // A piece cut inside a label, as a long line leaves it: the bytes after it in
    // memory must not complete the label or the value.
    const std::string label_cut = L.substr(0, 13);
    const std::string piece = "k" + M + "v" + label_cut;
    std::string expected = "v" + label_cut;
    expected += '|';
    for (const unsigned char beyond : {0x00, 0x7A, 0xFF}) {
        unsigned char buffer[PIECE_BUFFER_SIZE + PIECE_SLACK];
        std::fill(std::begin(buffer), std::end(buffer), beyond);
        std::copy(piece.begin(), piece.end(), buffer);
        ConversionState state;
        EXPECT_EQ(written([&](TextWriter& out) { scan_piece(buffer, piece.size(), state, out); }), expected)
            << int{beyond};
    }
}

// A marker and its near misses at every offset of a piece, alone or with a NUL before
// or after them: the scan, which takes 32-byte blocks and carries a marker's first
// byte from one block to the next, finds what a byte-at-a-time scan finds.
TEST(ScanPiece, MarkersAtEveryOffsetMatchThePlainScan) {
    const std::string patterns[] = {M,
                                    "\x81"
                                    "a\x7A",
                                    "\x81"
                                    "ab\x7A",
                                    "\x81" + M,
                                    "\x7A\x81",
                                    M + M,
                                    L};
    constexpr std::size_t LENGTH = 130;  // beyond four blocks
    for (const bool line_feed : {false, true}) {
        for (const std::string& pattern : patterns) {
            for (std::size_t at = 0; at + pattern.size() <= LENGTH; ++at) {
                const std::size_t after = at + pattern.size();
                for (const std::size_t nul : {LENGTH, at - 40, at - 1, after, after + 33}) {
                    std::string text(LENGTH, 'v');
                    text.replace(at, pattern.size(), pattern);
                    if (nul < LENGTH) text[nul] = '\0';
                    if (line_feed) text.back() = '\n';
                    std::int32_t entry = 1;
                    std::int64_t fields = 3;
                    std::string expected;
                    plain_scan(text, entry, fields, expected);
                    ConversionState state;
                    ASSERT_EQ(written([&](TextWriter& out) { scan_text(text, state, out); }), plain_crlf(expected))
                        << "pattern of " << pattern.size() << " bytes at " << at << ", NUL at " << nul;
                }
            }
        }
    }
}

TEST(ScanPiece, FieldCountDoesNotOverflow) {
    ConversionState state{1, INT32_MAX};
    const std::string field = M + "v\n";
    const std::string entry = L + "e\n";
    const std::string table = written([&](TextWriter& out) {
        scan_text(field, state, out);
        scan_text(entry, state, out);
    });
    EXPECT_EQ(table, "v|\r\n|001|e|");  // a full row, so no filler cell
}

struct EncodingCase {
    const char* name;
    std::string input;
    Encoding encoding;
};

const std::string BOM8 = "\xEF\xBB\xBF";
const std::string UTF8_MARKER = "\xE3\x80\x91";  // "】" in UTF-8

const EncodingCase ENCODING_CASES[] = {
    {"ShiftJisListing", "1\n" + O + L + "a\n", Encoding::shift_jis},
    {"NumberOnly", "5\r\n", Encoding::shift_jis},
    {"TextWithoutMarkers", "1\n" + O + "memo\nplain\n", Encoding::shift_jis},
    {"Empty", "", Encoding::shift_jis},
    {"Utf8ByteOrderMark", BOM8 + "1\r\nplain\r\n", Encoding::utf8},
    {"Utf8ByteOrderMarkAlone", BOM8, Encoding::utf8},
    {"ByteOrderMarkAfterCrs", "\r\r" + BOM8 + "1", Encoding::utf8},
    {"Utf16LittleEndian",
     "\xFF\xFE"
     "1\0\r\0\n\0"s,
     Encoding::utf16},
    {"Utf16BigEndian",
     "\xFE\xFF\0"
     "1\0\r\0\n"s,
     Encoding::utf16},
    {"ByteOrderMarkAfterWhiteSpace", " " + BOM8 + "1\n", Encoding::shift_jis},
    {"ByteOrderMarkAfterTheEndMark", "\x1A" + BOM8, Encoding::shift_jis},
    {"ByteOrderMarkBeforeFields", BOM8 + "1\n" + O + L + "a\n", Encoding::shift_jis},
    {"Utf8Marker",
     "1\n\xE3\x80\x90"
     "a" +
         UTF8_MARKER + "b\n",
     Encoding::utf8},
    {"Utf8MarkerOnTheNumbersLine", "1" + UTF8_MARKER, Encoding::utf8},
    {"Utf8MarkerSplitByCrs", "1\n\xE3\r\x80\r\r\x91\n", Encoding::utf8},
    {"Utf8MarkerSplitAfterOneByte", "1\n" + std::string(498, 'a') + UTF8_MARKER + "\n", Encoding::utf8},
    {"Utf8MarkerSplitAfterTwoBytes", "1\n" + std::string(497, 'a') + UTF8_MARKER + "\n", Encoding::utf8},
    {"Utf8MarkerAfterTheEndMark", "1\n\x1A" + UTF8_MARKER, Encoding::shift_jis},
    {"Utf8MarkerBeforeFields", "1\n" + UTF8_MARKER + "\n" + O + L + "a\n", Encoding::shift_jis},
    {"Utf8MarkerAfterFields", "1\n" + O + L + "a\n" + UTF8_MARKER + "\n", Encoding::shift_jis},
    {"NearMisses", "1\n\xE3\x80\x90\xE3\x91\x80\xE3\n\x80\x91\n", Encoding::shift_jis},
    // Files of other formats, by their first bytes as stored: the OLE and PNG
    // signatures hold a 0x1A, which ends the text, and the PNG one a CR LF.
    {"Zip", "PK\x03\x04\x14\0\0\0\x08\0"s, Encoding::not_text},
    {"OleCompoundFile", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0"s, Encoding::not_text},
    {"Pdf", "%PDF-1.7\r\n%\xE2\xE3\xCF\xD3\r\n", Encoding::not_text},
    {"Png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, Encoding::not_text},
    {"Jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, Encoding::not_text},
    {"Gif", "GIF89a\x01\0\x01\0"s, Encoding::not_text},
    {"SignatureAlone", "\x89PNG\r\n\x1A\n", Encoding::not_text},
    {"SignatureBeforeUtf8Marker", "PK\x03\x04" + UTF8_MARKER, Encoding::not_text},
    {"SignatureCutShort", "\x89PNG\r\n\x1A", Encoding::shift_jis},
    {"OleSignatureCutShort", "\xD0\xCF\x11\xE0\xA1\xB1\x1A", Encoding::shift_jis},
    {"PkAlone", "PK", Encoding::shift_jis},
    {"PkThenOtherBytes", "PK\x05\x06", Encoding::shift_jis},
    {"SignatureNotAtTheStart", " %PDF-1.7\n", Encoding::shift_jis},
    {"SignatureAfterACr", "\r%PDF-1.7\n", Encoding::shift_jis},
    {"PngSignatureWithoutItsCr", "\x89PNG\n\x1A\n", Encoding::shift_jis},
    {"SignatureThenAField", "%PDF-1.7\n" + O + L + "a\n", Encoding::shift_jis},
    {"ZipSignatureThenAField", "PK\x03\x04\n" + M + "v\n", Encoding::shift_jis},
};

class EncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, TellsAListingSavedInAnotherEncoding) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, static_cast<std::size_t>(-1)}) {
        MemorySource source{GetParam().input, chunk};
        MemorySink sink;
        MemoryStreams streams(source, sink);
        EXPECT_EQ(convert_entries(streams.in, streams.out), GetParam().encoding) << "reads of " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, EncodingTest, testing::ValuesIn(ENCODING_CASES),
                         [](const auto& info) { return info.param.name; });

// The first field ends the search for another encoding's signs, whether it starts a
// row or not: signs before it do not stop the listing's conversion.
const ConversionCase FIRST_FIELD_WITHOUT_LABEL_CASES[] = {
    {"Utf8ByteOrderMark", BOM8 + "1\r\n" + O + "k" + M + "v\r\n", "v|"},
    {"Utf16LittleEndianByteOrderMark", "\xFF\xFE\r\n" + O + "k" + M + "v\r\n", "v|"},
    {"Utf16BigEndianByteOrderMark", "\xFE\xFF\r\n" + O + "k" + M + "v\r\n", "v|"},
    {"Utf8MarkerBytes", "1\r\n" + UTF8_MARKER + "\r\n" + O + "k" + M + "v\r\n", "v|"},
};

class FirstFieldWithoutLabelTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(FirstFieldWithoutLabelTest, IsShiftJisAndConverted) {
    for (const std::size_t chunk : {std::size_t{1}, static_cast<std::size_t>(-1)}) {
        MemorySource source{GetParam().input, chunk};
        MemorySink sink;
        MemoryStreams streams(source, sink);
        EXPECT_EQ(convert_entries(streams.in, streams.out), Encoding::shift_jis) << "reads of " << chunk;
        close_writer(streams.out);
        EXPECT_EQ(sink.bytes, GetParam().output) << "reads of " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, FirstFieldWithoutLabelTest, testing::ValuesIn(FIRST_FIELD_WITHOUT_LABEL_CASES),
                         [](const auto& info) { return info.param.name; });

// Lines of an ordinary listing, of 12 to 46 bytes, a label every fifth line: each has
// one marker, and the walk over a block writes its value itself.
std::vector<std::string> ordinary_lines() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 30; ++i)
        lines.push_back(i % 5 == 0 ? O + L + "name" + std::to_string(i) + "\r\n"
                                   : O + "yomi" + M + std::string(i + 2, 'y') + "\r\n");
    return lines;
}

// `line` after ordinary lines, starting at byte `at` of the listing, and ordinary lines
// after it.
std::string listing_with(const std::string& line, std::size_t at) {
    static const std::vector<std::string> ordinary = ordinary_lines();
    std::string input = "1\r\n";
    for (std::size_t i = 0; input.size() + 80 < at; ++i) input += ordinary[i % ordinary.size()];
    input += std::string(at - input.size() - 2, 'p') + "\r\n";  // no marker: nothing to write
    input += line;
    for (std::size_t i = 0; i < 12; ++i) input += ordinary[i];
    return input;
}

// Every kind of line the walk over a block tells apart: those it converts itself and
// the rare ones it hands to the piece path.
const std::pair<const char*, std::string> LINE_KINDS[] = {
    {"Ordinary", O + "yomi" + M + "yamada\r\n"},
    {"Label", O + L + "name\r\n"},
    {"Empty", "\r\n"},
    {"NoMarker", "memo text\r\n"},
    {"BareLineFeed", O + "k" + M + "v\n"},
    {"MarkerEndsTheLine", O + "k" + M + "\r\n"},
    {"TwoMarkers", O + "a" + M + "b" + M + "c\r\n"},
    {"LabelAndAMarker", O + L + "x" + M + "y\r\n"},
    {"NulBeforeTheMarker", "a\0"s + M + "v\r\n"},
    {"NulAfterTheMarker", M + "v\0w\r\n"s},
    {"NulWithoutMarker", "a\0b\r\n"s},
    {"NulBlocksBeforeTheMarker", "a\0"s + std::string(150, 'x') + M + "v\r\n"},
    {"LongestOnePiece", M + std::string(496, 'v') + "\r\n"},
    {"FullPiece", M + std::string(497, 'v') + "\r\n"},
    {"JustOverAPiece", M + std::string(498, 'v') + "\r\n"},
    {"LabelInALongLine", O + L + std::string(1200, 'v') + "\r\n"},
    {"MarkerEndingTheFirstPiece", std::string(497, 'a') + M + std::string(100, 'v') + "\r\n"},
    {"MarkerInALaterPiece", std::string(600, 'a') + M + "x\r\n"},
    {"TwoMarkersInALongLine", L + std::string(1200, 'v') + M + "w\r\n"},
    {"MarkerSplitByTheCut", std::string(498, 'a') + M + "x\r\n"},
    {"LabelSplitByTheCut", std::string(490, 'a') + L + "x\r\n"},
    {"StrayCr", "a\rb" + M + "v\r\n"},
    {"CrCrLf", O + "k" + M + "v\r\r\n"},
    {"EndMark", O + "k" + M + "v\x1A" + M + "w\r\n"},
};

// Each kind of line at every byte offset across an edge of the reads, among ordinary
// lines that cross the edges at every offset too: the block walk, at each search width
// the processor has, the piece path and the plain conversion give the same table. The
// reads are of 64 bytes, of 4 KiB, and as large as the reader asks for, whose first
// read ends after 65,536 + 499 bytes.
TEST(ConvertEntries, BlockWalkMatchesThePiecePathAcrossReadEdges) {
    struct Edge {
        std::size_t read_size;
        std::size_t first, last;  // where the line starts
    };
    const Edge edges[] = {
        {64, 200, 264}, {4096, 4096 - 70, 4096 + 10}, {static_cast<std::size_t>(-1), 66035 - 70, 66035 + 10}};
    for (const auto& [name, line] : LINE_KINDS) {
        for (const Edge& edge : edges) {
            for (std::size_t at = edge.first; at <= edge.last; ++at) {
                const std::string input = listing_with(line, at);
                const std::string expected = plain_convert(input);
                for (const bool wide : search_widths())
                    ASSERT_EQ(convert(input, edge.read_size, wide), expected)
                        << name << " at " << at << ", reads of " << edge.read_size << (wide ? ", 32 bytes wide" : "");
                ASSERT_EQ(convert_by_pieces(input, 0xFF), expected) << name << " at " << at;
            }
        }
    }
}

// Row numbers counted up through every carry that adds a digit or a zero less, through
// zero from below, and through the wrap-around at 2^31: the same as printf gives.
TEST(ConvertEntries, RowNumbersMatchPrintfThroughEveryCarry) {
    for (const char* start : {"-12", "7", "995", "9990", "99990", "2147483640"}) {
        std::string input = std::string(start) + "\r\n";
        for (int i = 0; i < 1100; ++i) input += O + L + "e\r\n" + (i % 3 == 0 ? O + "k" + M + "v\r\n" : "");
        for (const bool wide : search_widths())
            ASSERT_EQ(convert(input, 4096, wide), plain_convert(input)) << "from " << start;
    }
}

// A sink for a writer whose buffer is followed by a guard area of GUARD_BYTEs, which it
// checks on every hand-over: bytes written past the buffer's end land there, where
// they would overwrite the heap in a writer of the usual size. A write that crosses
// the end touches the guard's first bytes, which are checked; the rest of the area
// keeps the heap safe from a writer whose place has already run past the end.
struct GuardedSink {
    static constexpr unsigned char GUARD_BYTE = 0xEE;  // a byte no table here holds
    static constexpr std::size_t GUARD_SIZE = 4096;
    static constexpr std::size_t GUARD_CHECKED = 64;
    const unsigned char* guard = nullptr;
    std::string bytes;
    bool guard_touched = false;

    void check() {
        guard_touched = guard_touched || std::any_of(guard, guard + GUARD_CHECKED,
                                                     [](unsigned char byte) { return byte != GUARD_BYTE; });
    }
    static bool write(void* self, const unsigned char* data, std::size_t size) {
        auto& sink = *static_cast<GuardedSink*>(self);
        sink.check();
        sink.bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
};

// Values of every size a piece holds, with a label and without, written at every fill
// level of the writer. Its buffer is larger than what one field may need, and of a
// prime size, so that lines of one size, each adding the same number of bytes, leave
// it at every fill in turn. Values are copied in whole blocks past their ends, row
// headers as a block too: none may reach past the buffer.
TEST(ConvertEntries, FieldsAtEveryFillOfTheWriterStayInItsBuffer) {
    constexpr std::size_t CAPACITY = 613;
    for (const bool label : {false, true}) {
        const std::string& marker = label ? L : M;
        for (std::size_t size = 0; size <= PIECE_MAX_BYTES - marker.size(); ++size) {
            const std::string line = marker + std::string(size, 'v') + "\r\n";
            const std::string_view value(line.data() + marker.size(), size);
            // Three-digit numbers, so that every row adds as many bytes as the one before.
            std::string input = label ? "100\r\n" : "1\r\n";
            std::string expected;
            input.reserve(input.size() + CAPACITY * line.size());
            expected.reserve(CAPACITY * (size + 10));
            for (std::size_t row = 0; row < CAPACITY; ++row) {
                input += line;
                if (label) {
                    expected += row > 0 ? " |\r\n|" : "\r\n|";
                    expected += std::to_string(100 + row) + "|";
                }
                expected += value;
                expected += '|';
            }
            for (const bool wide : search_widths()) {
                MemorySource source{input};
                GuardedSink sink;
                TextReader in;
                TextWriter out;
                attach_reader(in, MemorySource::read, &source);
                in.wide = wide;
                attach_writer(out, GuardedSink::write, &sink, CAPACITY);
                out.buffer.reset(new unsigned char[CAPACITY + GuardedSink::GUARD_SIZE]);
                std::fill_n(out.buffer.get() + CAPACITY, GuardedSink::GUARD_SIZE, GuardedSink::GUARD_BYTE);
                sink.guard = out.buffer.get() + CAPACITY;
                convert_entries(in, out);
                sink.check();
                ASSERT_FALSE(sink.guard_touched) << "values of " << size << (label ? " after labels" : "");
                close_writer(out);
                ASSERT_EQ(sink.bytes, expected) << "values of " << size << (label ? " after labels" : "");
            }
        }
    }
}

TEST(ConvertEntries, StopsAtAReadError) {
    const std::string input = "1\n" + O + L + "a\n" + O + L + "b\n";
    MemorySource source{input, static_cast<std::size_t>(-1), input.size() - 1};
    MemorySink sink;
    MemoryStreams streams(source, sink);
    convert_entries(streams.in, streams.out);
    close_writer(streams.out);
    EXPECT_TRUE(streams.in.failed);
    EXPECT_EQ(sink.bytes, "\r\n|001|a|");  // the line the error cut is not converted
}

TEST(ConvertEntries, StopsReadingAfterAWriteFailure) {
    std::string input = "1\n";
    for (int i = 0; i < 1000; ++i) input += O + L + "a value long enough to fill buffers\n";
    MemorySource source{input, 64};
    MemorySink sink;
    sink.fail_after = 0;
    MemoryStreams streams(source, sink, 16);
    convert_entries(streams.in, streams.out);
    EXPECT_TRUE(streams.out.failed);
    EXPECT_LT(source.pos, input.size());
}

struct OutcomeCase {
    const char* name;
    std::string input;
    std::size_t read_fails_at;  // bytes given before reads fail, if within the input
    std::size_t writes_before_failure;
    std::string messages;  // on the console
    Failure failure;
};

constexpr std::size_t NEVER = static_cast<std::size_t>(-1);
const std::string UTF8_LISTING = BOM8 + "1\r\nname\r\n";
const std::string ROWS = "1\r\n" + O + L + "a\r\n" + O + L + "b\r\n";

// Every failure has its message, in the order the run meets them; the one kept, which
// the console window explains where the tool has one of its own, is the first.
const OutcomeCase OUTCOME_CASES[] = {
    {"FullRun", ROWS, NEVER, NEVER, "", Failure::none},
    {"ReadError", ROWS, ROWS.size() - 1, NEVER, "can't read -input.txt-\r\n", Failure::read_input},
    {"WriteError", ROWS, NEVER, 0, "can't write -output.txt-\r\n", Failure::write_output},
    {"Utf8ListingAndAReadError", UTF8_LISTING, UTF8_LISTING.size(), NEVER,
     "-input.txt- is UTF-8, not Shift_JIS\r\ncan't read -input.txt-\r\n", Failure::foreign_encoding},
    {"ReadAndWriteErrors", ROWS, ROWS.size() - 1, 0, "can't read -input.txt-\r\ncan't write -output.txt-\r\n",
     Failure::read_input},
};

class OutcomeTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, ReportsEveryFailureAndKeepsTheFirst) {
    const OutcomeCase& c = GetParam();
    MemorySource source{c.input, NEVER, c.read_fails_at};
    MemorySink sink;
    sink.fail_after = c.writes_before_failure;
    MemoryStreams streams(source, sink);
    MemorySink console_sink;
    TextWriter console;
    attach_writer(console, MemorySink::write, &console_sink, 256);
    Failure failure = Failure::none;
    EXPECT_EQ(convert_and_report(streams.in, streams.out, console, failure), c.failure == Failure::none ? 0 : 1);
    EXPECT_EQ(failure, c.failure);
    close_writer(console);
    EXPECT_EQ(console_sink.bytes, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Runs, OutcomeTest, testing::ValuesIn(OUTCOME_CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
