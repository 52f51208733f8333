// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Finding byte values many bytes at a time: in a short run, such as one line, without
// a library call per run; in a long one, such as a block read; and as bit masks of
// whole 64-byte blocks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Sixteen bytes a compare where the processor has them: SSE2 on every x86-64, SIMD128
// in WebAssembly engines that have it.
#ifdef __SSE2__
#include <emmintrin.h>
#define ENTRYTABLE_BYTES16 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define ENTRYTABLE_BYTES16 1
#endif

// Thirty-two bytes a compare on the x86-64 processors that have AVX2 (most since 2013),
// for code that asks the processor first, so that the build still runs on any x86-64;
// ENTRYTABLE_NO_AVX2 leaves it out.
#if defined(__x86_64__) && !defined(ENTRYTABLE_NO_AVX2) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define ENTRYTABLE_AVX2 1
#endif

namespace byte_scan {

constexpr std::size_t WORD = sizeof(std::uint64_t);
constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7F;

// 0x80 in exactly those bytes of `word` that are zero.
constexpr std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & LOW7) + LOW7) | word | LOW7); }

constexpr std::uint64_t repeated(unsigned char byte) { return std::uint64_t{0x0101010101010101} * byte; }

// 0x80 in those of the eight bytes at `data` that are `a` or `b`.
inline std::uint64_t word_hits(const unsigned char* data, unsigned char a, unsigned char b) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return zero_bytes(word ^ repeated(a)) | zero_bytes(word ^ repeated(b));
}

// The index in memory order of the first byte marked in `hits`.
constexpr std::size_t first_marked(std::uint64_t hits) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(hits) : std::countl_zero(hits);
    return static_cast<std::size_t>(bit) / 8;
}

// find_either eight bytes at a time, for any processor.
inline std::size_t find_either_in_words(const unsigned char* data, std::size_t from, std::size_t size, unsigned char a,
                                        unsigned char b) {
    if (size < WORD) {
        for (std::size_t at = from; at < size; ++at)
            if (data[at] == a || data[at] == b) return at;
        return size;
    }
    std::size_t at = from;
    for (; at + WORD <= size; at += WORD) {
        if (const std::uint64_t hits = word_hits(data + at, a, b)) return at + first_marked(hits);
    }
    if (at == size) return size;
    // The rest as the run's last eight bytes, without the hits before `at`.
    const std::size_t last = size - WORD;
    std::uint64_t hits = word_hits(data + last, a, b);
    const std::size_t skip = 8 * (at - last);
    hits &= std::endian::native == std::endian::little ? ~std::uint64_t{0} << skip : ~std::uint64_t{0} >> skip;
    return hits != 0 ? last + first_marked(hits) : size;
}

// Bit i set where data[i] is `byte`, for the eight bytes from `data`.
inline std::uint32_t equal_bits8(const unsigned char* data, unsigned char byte) {
    // Assembled in memory order, whatever the processor's byte order (a single load
    // where that is little-endian).
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < WORD; ++i) word |= std::uint64_t{data[i]} << (8 * i);
    // Bit 8i set for each matching byte i; the product gathers bit 8i into bit 56+i.
    const std::uint64_t marks = zero_bytes(word ^ repeated(byte)) >> 7;
    return static_cast<std::uint32_t>((marks * 0x0102040810204080) >> 56);
}

// equal_bits eight bytes at a time, for any processor.
inline std::uint32_t equal_bits_in_words(const unsigned char* data, unsigned char byte) {
    std::uint32_t bits = 0;
    for (std::size_t at = 0; at < 32; at += WORD) bits |= equal_bits8(data + at, byte) << at;
    return bits;
}

#ifdef ENTRYTABLE_BYTES16
// Bit i set where data[i] is `a` or `b`, for the sixteen bytes from `data`.
inline unsigned either_bits16(const unsigned char* data, unsigned char a, unsigned char b) {
#ifdef __SSE2__
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(a))),
                                       _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(b))))));
#else
    const v128_t block = wasm_v128_load(data);
    return static_cast<unsigned>(
        wasm_i8x16_bitmask(wasm_v128_or(wasm_i8x16_eq(block, wasm_i8x16_splat(static_cast<std::int8_t>(a))),
                                        wasm_i8x16_eq(block, wasm_i8x16_splat(static_cast<std::int8_t>(b))))));
#endif
}
#endif

}  // namespace byte_scan

// What a walk over the lines of a text needs to know of one 64-byte block of it: bit i
// of each mask stands for byte i.
struct BlockBits {
    std::uint64_t line_feeds;
    std::uint64_t pair_ends;  // the second bytes of a given pair of bytes
    std::uint64_t nuls;
};

namespace byte_scan {

// The bits of the `count` 64-byte blocks from `data`, in `bits`, for the pair of
// bytes `first`, `second`. `first_before` says whether the byte before the first block
// is `first`, and is left saying whether the last block's last byte is.
inline void block_bits_in_words(const unsigned char* data, std::size_t count, unsigned char first, unsigned char second,
                                BlockBits* bits, bool& first_before) {
    std::uint64_t carry = first_before;
    for (std::size_t block = 0; block < count; ++block, data += 64) {
        std::uint64_t line_feeds = 0, firsts = 0, seconds = 0, nuls = 0;
        for (std::size_t at = 0; at < 64; at += WORD) {
            line_feeds |= std::uint64_t{equal_bits8(data + at, 0x0A)} << at;
            firsts |= std::uint64_t{equal_bits8(data + at, first)} << at;
            seconds |= std::uint64_t{equal_bits8(data + at, second)} << at;
            nuls |= std::uint64_t{equal_bits8(data + at, 0)} << at;
        }
        bits[block] = {line_feeds, seconds & (firsts << 1 | carry), nuls};
        carry = firsts >> 63;
    }
    first_before = carry != 0;
}

#ifdef ENTRYTABLE_BYTES16
// block_bits_in_words sixteen bytes a compare.
inline void block_bits_in_16s(const unsigned char* data, std::size_t count, unsigned char first, unsigned char second,
                              BlockBits* bits, bool& first_before) {
    std::uint64_t carry = first_before;
    for (std::size_t block = 0; block < count; ++block, data += 64) {
        std::uint64_t line_feeds = 0, firsts = 0, seconds = 0, nuls = 0;
        for (std::size_t at = 0; at < 64; at += 16) {
            line_feeds |= std::uint64_t{either_bits16(data + at, 0x0A, 0x0A)} << at;
            firsts |= std::uint64_t{either_bits16(data + at, first, first)} << at;
            seconds |= std::uint64_t{either_bits16(data + at, second, second)} << at;
            nuls |= std::uint64_t{either_bits16(data + at, 0, 0)} << at;
        }
        bits[block] = {line_feeds, seconds & (firsts << 1 | carry), nuls};
        carry = firsts >> 63;
    }
    first_before = carry != 0;
}
#endif

#ifdef ENTRYTABLE_AVX2
// Whether the processor has AVX2 and BMI (which came with it) and the system saves
// the 32-byte registers. It asks the processor (cpuid), which costs some 16 µs a
// question where a hypervisor answers it: callers ask once, and only when there is
// enough work to gain that back. The compilers' own check asks at every start.
inline bool processor_has_avx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned SSE_AND_AVX_STATE = 0x6;
    if ((low & SSE_AND_AVX_STATE) != SSE_AND_AVX_STATE) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0 && (b & bit_BMI) != 0;
}

// Bit i set where byte i of the 64 bytes in `low` and `high` is the byte `byte` holds.
[[gnu::target("avx2")]] inline std::uint64_t equal_bits64(__m256i low, __m256i high, __m256i byte) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, byte))) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, byte)))} << 32;
}

// block_bits_in_words thirty-two bytes a compare, on processors with AVX2 only.
[[gnu::target("avx2")]] inline void block_bits_in_32s(const unsigned char* data, std::size_t count, unsigned char first,
                                                      unsigned char second, BlockBits* bits, bool& first_before) {
    const __m256i line_feed = _mm256_set1_epi8(0x0A);
    const __m256i firsts_byte = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i seconds_byte = _mm256_set1_epi8(static_cast<char>(second));
    const __m256i nul = _mm256_setzero_si256();
    std::uint64_t carry = first_before;
    for (std::size_t block = 0; block < count; ++block, data += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
        const std::uint64_t firsts = equal_bits64(low, high, firsts_byte);
        bits[block] = {equal_bits64(low, high, line_feed),
                       equal_bits64(low, high, seconds_byte) & (firsts << 1 | carry), equal_bits64(low, high, nul)};
        carry = firsts >> 63;
    }
    first_before = carry != 0;
}
#endif

}  // namespace byte_scan

// Bit i set where data[i] is `byte`, for the 32 bytes from `data`, which must all be
// readable: for runs that lie in a buffer with slack after them, so that a search
// takes whole blocks and no short tail.
inline std::uint32_t equal_bits(const unsigned char* data, unsigned char byte) {
#ifdef ENTRYTABLE_BYTES16
    // The compilers fold the two equal compares into one.
    return byte_scan::either_bits16(data, byte, byte) |
           static_cast<std::uint32_t>(byte_scan::either_bits16(data + 16, byte, byte)) << 16;
#else
    return byte_scan::equal_bits_in_words(data, byte);
#endif
}

// The index of the first byte in data[from, size) that is `a` or `b`, or `size`. Reads
// no byte outside data[0, size): a run's tail is tested as its last whole block, less
// the bytes before `from`.
inline std::size_t find_either(const unsigned char* data, std::size_t from, std::size_t size, unsigned char a,
                               unsigned char b) {
#ifdef ENTRYTABLE_BYTES16
    constexpr std::size_t BLOCK = 16;
    if (size >= BLOCK) {
        const auto hits_at = [&](std::size_t at) { return byte_scan::either_bits16(data + at, a, b); };
        std::size_t at = from;
        for (; at + BLOCK <= size; at += BLOCK) {
            if (const unsigned hits = hits_at(at)) return at + static_cast<std::size_t>(std::countr_zero(hits));
        }
        if (at == size) return size;
        const std::size_t last = size - BLOCK;
        const unsigned hits = hits_at(last) & (~0U << (at - last));
        return hits != 0 ? last + static_cast<std::size_t>(std::countr_zero(hits)) : size;
    }
#endif
    return byte_scan::find_either_in_words(data, from, size, a, b);
}

// The index of the first `byte` in data[0, size), or `size`.
inline std::size_t find_byte(const unsigned char* data, std::size_t size, unsigned char byte) {
    return find_either(data, 0, size, byte, byte);
}

namespace byte_scan {

// Whether any of the 64 bytes from `data` is `byte`: one test for the four compares,
// so that a long run without it costs a branch per 64 bytes.
inline bool any_equal64(const unsigned char* data, unsigned char byte) {
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    const auto equal = [&](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), wanted);
    };
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(equal(0), equal(16)), _mm_or_si128(equal(32), equal(48)))) != 0;
#elif defined(__wasm_simd128__)
    const v128_t wanted = wasm_i8x16_splat(static_cast<std::int8_t>(byte));
    const auto equal = [&](std::size_t at) { return wasm_i8x16_eq(wasm_v128_load(data + at), wanted); };
    return wasm_v128_any_true(wasm_v128_or(wasm_v128_or(equal(0), equal(16)), wasm_v128_or(equal(32), equal(48))));
#else
    std::uint64_t hits = 0;
    for (std::size_t at = 0; at < 64; at += WORD) {
        std::uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        hits |= zero_bytes(word ^ repeated(byte));
    }
    return hits != 0;
#endif
}

}  // namespace byte_scan

// find_byte for long runs, such as a whole block read: 64 bytes a test up to the block
// that holds the byte, which find_either then searches.
inline std::size_t find_byte_in_run(const unsigned char* data, std::size_t size, unsigned char byte) {
    std::size_t at = 0;
    while (at + 64 <= size && !byte_scan::any_equal64(data + at, byte)) at += 64;
    return find_either(data, at, size, byte, byte);
}

// The search for one byte in a long run that each platform does fastest: the C
// library's memchr, which is vectorised in the native ones, but find_byte_in_run in
// WebAssembly, where wasi-libc's memchr takes four bytes at a time at most.
inline std::size_t search_byte(const unsigned char* data, std::size_t size, unsigned char byte) {
#ifdef __wasm__
    return find_byte_in_run(data, size, byte);
#else
    const void* const hit = std::memchr(data, byte, size);
    return hit != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data) : size;
#endif
}
