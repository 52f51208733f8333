// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// find_either, find_byte_in_run, equal_bits and block_bits, with and without the
// processor's wide compares, against plain searches: every run length, starting point
// and hit position up to a few blocks, and every hit pattern's position and neighbour
// within a block.
#include "textio/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace {

using Finder = std::size_t (*)(const unsigned char*, std::size_t, std::size_t, unsigned char, unsigned char);

std::size_t plain(const unsigned char* data, std::size_t from, std::size_t size, unsigned char a, unsigned char b) {
    return static_cast<std::size_t>(
        std::find_if(data + from, data + size, [&](unsigned char c) { return c == a || c == b; }) - data);
}

class FindEitherTest : public testing::TestWithParam<Finder> {};

TEST_P(FindEitherTest, MatchesAPlainSearch) {
    const Finder find = GetParam();
    // The two bytes the scan looks for (NUL and the marker's second byte), and the
    // one byte the line search looks for, asked for as both.
    const std::pair<unsigned char, unsigned char> wanted[] = {{0x00, 0x7A}, {0x0A, 0x0A}};
    // Bytes that differ from the wanted ones by one bit, or by their high bit, are
    // where a word test goes wrong.
    const unsigned char fillers[] = {0x00, 0x01, 0x0B, 0x7B, 0x8A, 0xFA, 0x80, 0xFF};
    for (const auto& [a, b] : wanted) {
        for (const unsigned char filler : fillers) {
            if (filler == a || filler == b) continue;
            for (std::size_t size = 0; size <= 70; ++size) {
                for (std::size_t first = 0; first <= size; ++first) {
                    for (std::size_t second = first; second <= size; second += 5) {
                        // A run in the middle of a larger buffer whose other bytes are
                        // wanted ones: nothing outside the run may count.
                        std::vector<unsigned char> buffer(size + 32, b);
                        unsigned char* const run = buffer.data() + 16;
                        std::fill(run, run + size, filler);
                        if (first < size) run[first] = b;
                        if (second < size) run[second] = a;
                        for (const std::size_t from : {0, 1, 3, 7, 8, 9, 15, 16, 17, 33}) {
                            if (from > size) break;
                            ASSERT_EQ(find(run, from, size, a, b), plain(run, from, size, a, b))
                                << "size " << size << ", from " << from << ", filler " << int{filler} << ", hits "
                                << first << " " << second << ", wanted " << int{a} << " " << int{b};
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, FindEitherTest, testing::Values(&find_either, &byte_scan::find_either_in_words),
                         [](const auto& info) { return info.index == 0 ? "Widest" : "Words"; });

// The reader's searches of a whole block read, for 0x1A and CR: every run length up to
// four 64-byte blocks and a tail, every first hit, with a later one or none.
TEST(FindByteInRun, MatchesAPlainSearch) {
    const unsigned char fillers[] = {0x00, 0x0C, 0x1B, 0x8D, 0x9A, 0xFF};
    for (const unsigned char byte : {0x1A, 0x0D}) {
        for (const unsigned char filler : fillers) {
            for (std::size_t size = 0; size <= 4 * 64 + 20; ++size) {
                for (std::size_t first = 0; first <= size; ++first) {
                    // A run in the middle of a larger buffer whose other bytes are the
                    // wanted one: nothing outside the run may count.
                    std::vector<unsigned char> buffer(size + 128, byte);
                    unsigned char* const run = buffer.data() + 64;
                    std::fill(run, run + size, filler);
                    if (first < size) run[first] = byte;
                    if (first + 64 < size) run[first + 64] = byte;
                    if (size > 0) run[size - 1] = first < size ? byte : filler;
                    ASSERT_EQ(find_byte_in_run(run, size, byte), plain(run, 0, size, byte, byte))
                        << "size " << size << ", hit " << first << ", filler " << int{filler} << ", byte " << int{byte};
                }
            }
        }
    }
}

using BitFinder = std::uint32_t (*)(const unsigned char*, unsigned char);

class EqualBitsTest : public testing::TestWithParam<BitFinder> {};

TEST_P(EqualBitsTest, MatchesAPlainTest) {
    const BitFinder bits_of = GetParam();
    // The bytes the scan and the line search look for, and bytes one bit or the high
    // bit away from them, where a word test goes wrong.
    const unsigned char wanted[] = {0x00, 0x0A, 0x7A, 0x81};
    const unsigned char others[] = {0x01, 0x0B, 0x7B, 0x80, 0x8A, 0xFA, 0xFF};
    for (const unsigned char byte : wanted) {
        for (const unsigned char other : others) {
            // Hits at one position, at two, and at every position but one: each bit must
            // land in its own place, in memory order on any processor.
            for (std::size_t first = 0; first < 32; ++first) {
                for (std::size_t second = first; second < 32; ++second) {
                    for (const bool inverted : {false, true}) {
                        unsigned char block[32];
                        std::fill(std::begin(block), std::end(block), inverted ? byte : other);
                        block[first] = block[second] = inverted ? other : byte;
                        std::uint32_t expected = 0;
                        for (std::size_t i = 0; i < 32; ++i) expected |= std::uint32_t{block[i] == byte} << i;
                        ASSERT_EQ(bits_of(block, byte), expected)
                            << "byte " << int{byte} << ", other " << int{other} << ", at " << first << " and " << second
                            << (inverted ? ", inverted" : "");
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, EqualBitsTest, testing::Values(&equal_bits, &byte_scan::equal_bits_in_words),
                         [](const auto& info) { return info.index == 0 ? "Widest" : "Words"; });

using BlockBitsFn = void (*)(const unsigned char*, std::size_t, unsigned char, unsigned char, BlockBits*, bool&);

struct BlockBitsCase {
    const char* name;
    BlockBitsFn fn;
    bool runs_here;
};

class BlockBitsTest : public testing::TestWithParam<BlockBitsCase> {};

// Pseudo-random blocks of the bytes looked for and their near misses, in runs of one
// to four blocks with and without a pair's first byte before them: every bit in its
// place, and a pair across two blocks or runs found.
TEST_P(BlockBitsTest, MatchesAPlainTest) {
    if (!GetParam().runs_here) GTEST_SKIP() << "this processor lacks the instructions";
    const unsigned char alphabet[] = {0x00, 0x0A, 0x81, 0x7A, 0x01, 0x0B, 0x80, 0x7B, 0xFA, 0xFF};
    std::uint32_t random = 12345;
    for (int round = 0; round < 2000; ++round) {
        const std::size_t count = 1 + static_cast<std::size_t>(round) % 4;
        std::vector<unsigned char> data(count * 64);
        for (unsigned char& byte : data) {
            random = random * 1103515245 + 12345;
            byte = alphabet[(random >> 16) % std::size(alphabet)];
        }
        const bool before = round % 3 == 0;
        std::vector<BlockBits> expected(count);
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::uint64_t bit = std::uint64_t{1} << (i % 64);
            const bool first_before_i = i == 0 ? before : data[i - 1] == 0x81;
            BlockBits& bits = expected[i / 64];
            if (data[i] == 0x0A) bits.line_feeds |= bit;
            if (data[i] == 0x7A && first_before_i) bits.pair_ends |= bit;
            if (data[i] == 0x00) bits.nuls |= bit;
        }
        std::vector<BlockBits> bits(count);
        bool carry = before;
        GetParam().fn(data.data(), count, 0x81, 0x7A, bits.data(), carry);
        ASSERT_EQ(carry, data.back() == 0x81) << "round " << round;
        for (std::size_t block = 0; block < count; ++block) {
            ASSERT_EQ(bits[block].line_feeds, expected[block].line_feeds) << "round " << round << ", block " << block;
            ASSERT_EQ(bits[block].pair_ends, expected[block].pair_ends) << "round " << round << ", block " << block;
            ASSERT_EQ(bits[block].nuls, expected[block].nuls) << "round " << round << ", block " << block;
        }
    }
}

const BlockBitsCase BLOCK_BITS_CASES[] = {
    {"Words", &byte_scan::block_bits_in_words, true},
#ifdef ENTRYTABLE_BYTES16
    {"Sixteens", &byte_scan::block_bits_in_16s, true},
#endif
#ifdef ENTRYTABLE_AVX2
    {"ThirtyTwos", &byte_scan::block_bits_in_32s, byte_scan::processor_has_avx2()},
#endif
};

INSTANTIATE_TEST_SUITE_P(Widths, BlockBitsTest, testing::ValuesIn(BLOCK_BITS_CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
