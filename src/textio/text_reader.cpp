// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Block reads with the DOS reading rules applied to each block as it arrives.
#include "textio/text_reader.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "textio/byte_scan.h"

#ifdef __SSE2__
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// POSIX answers both file questions with one stat call each; std::filesystem would
// bring a large part of the C++ runtime into every run. Windows keeps it, as its C
// runtimes disagree on stat's mode bits.
#ifdef _WIN32
#include <filesystem>
#include <system_error>
#else
#include <sys/stat.h>
#endif

// On 32-bit glibc systems fopen refuses a file of 2 GiB or more unless off_t is 64
// bits wide, which the build asks for; an emulated 32-bit run (qemu on a 64-bit
// kernel) would not show the fault, so the build checks it.
#ifdef __GLIBC__
static_assert(sizeof(off_t) == 8, "compile with -D_FILE_OFFSET_BITS=64");
#endif

namespace {

// Large enough that a read costs little next to the bytes it brings, small enough
// that this buffer and the writer's stay in the processor's second-level cache and a
// listing of a few hundred kilobytes touches few pages (twice the size was 5% slower
// on a 1 MiB listing here). The extra PIECE_MAX_BYTES hold the unfinished piece
// carried over from the last block.
constexpr std::size_t READ_BLOCK_SIZE = std::size_t{64} * 1024;
constexpr std::size_t READER_BUFFER_SIZE = READ_BLOCK_SIZE + PIECE_MAX_BYTES;

// The 32-byte path saves about a tenth of the tool's time on a large listing; on a
// listing of 1 MiB that is about the 35 µs that asking the processor may cost.
constexpr std::size_t ASK_WIDE_AFTER = std::size_t{2} * 1024 * 1024;

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char END_MARK = 0x1A;

// Failing media hand over the good bytes up to a bad block and fail the next read:
// fread then returns those bytes with the error flag set. They are handed on, and the
// error is told by the next call, so that the lines before it are converted.
std::ptrdiff_t read_file(void* source, unsigned char* buffer, std::size_t size) {
    auto* file = static_cast<std::FILE*>(source);
    if (std::ferror(file)) return -1;
    const std::size_t got = std::fread(buffer, 1, size, file);
    if (got == 0 && std::ferror(file)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

// swap_line_end_crs on data[i, size), where `carry` says whether data[i] is the line
// feed of a CR LF and `stray` whether a CR before i stood alone, a byte at a time.
bool swap_line_end_crs_from(unsigned char* data, std::size_t i, std::size_t size, bool carry, bool stray) {
    for (; i < size; ++i) {
        if (carry) {
            data[i] = CR;
            carry = false;
        } else if (data[i] == CR) {
            if (i + 1 < size && data[i + 1] == LF) {
                data[i] = LF;
                carry = true;
            } else {
                stray = true;
            }
        }
    }
    return !stray;
}

#ifdef ENTRYTABLE_AVX2
// swap_line_end_crs 32 bytes at a time, on processors with AVX2.
[[gnu::target("avx2")]] bool swap_line_end_crs_avx2(unsigned char* data, std::size_t size) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(CR));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(LF));
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(CR ^ LF));
    __m256i last_pairs = _mm256_setzero_si256();
    __m256i strays = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 33 <= size; i += 32) {
        auto* const at = reinterpret_cast<__m256i*>(data + i);
        const __m256i block = _mm256_loadu_si256(at);
        const __m256i crs = _mm256_cmpeq_epi8(block, cr);
        const __m256i before_lf =
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1)), lf);
        const __m256i pairs = _mm256_and_si256(crs, before_lf);
        strays = _mm256_or_si256(strays, _mm256_andnot_si256(before_lf, crs));
        // The pairs' marks a byte on, the last one of the block before first: the
        // two lanes of a 32-byte register shift apart, so the block before's upper
        // lane is put beside this one's lower lane first.
        const __m256i line_feeds = _mm256_alignr_epi8(pairs, _mm256_permute2x128_si256(last_pairs, pairs, 0x21), 15);
        _mm256_storeu_si256(at, _mm256_xor_si256(block, _mm256_and_si256(_mm256_or_si256(pairs, line_feeds), flip)));
        last_pairs = pairs;
    }
    const bool carry = (static_cast<std::uint32_t>(_mm256_movemask_epi8(last_pairs)) >> 31) != 0;
    return swap_line_end_crs_from(data, i, size, carry, !_mm256_testz_si256(strays, strays));
}
#endif

// Turns every CR LF in data[0, size) into LF CR, so that each line ends in its line
// feed where read_piece hands it out, without a store to fold the CR in: a store
// there, just before the scan loads the piece in wide blocks, would make those loads
// wait for it. Returns whether every CR stood before a line feed; any other CR is
// left as it is.
bool swap_line_end_crs(unsigned char* data, std::size_t size, [[maybe_unused]] bool wide) {
#ifdef ENTRYTABLE_AVX2
    if (wide) return swap_line_end_crs_avx2(data, size);
#endif
    std::size_t i = 0;
    bool carry = false;  // data[i] is the line feed of a CR LF
    bool stray = false;  // a CR not followed by a line feed
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8(static_cast<char>(CR));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
    const __m128i flip = _mm_set1_epi8(static_cast<char>(CR ^ LF));  // CR to LF and back
    __m128i last_pairs = _mm_setzero_si128();                        // of the block before
    __m128i strays = _mm_setzero_si128();
    // Each block is read with the byte after it, so it needs one byte to spare.
    for (; i + 17 <= size; i += 16) {
        auto* const at = reinterpret_cast<__m128i*>(data + i);
        const __m128i block = _mm_loadu_si128(at);
        const __m128i crs = _mm_cmpeq_epi8(block, cr);
        const __m128i before_lf = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1)), lf);
        const __m128i pairs = _mm_and_si128(crs, before_lf);
        strays = _mm_or_si128(strays, _mm_andnot_si128(before_lf, crs));
        // The line feeds are the bytes after the pairs' CRs, the first one's maybe in
        // the block before.
        const __m128i line_feeds = _mm_or_si128(_mm_slli_si128(pairs, 1), _mm_srli_si128(last_pairs, 15));
        _mm_storeu_si128(at, _mm_xor_si128(block, _mm_and_si128(_mm_or_si128(pairs, line_feeds), flip)));
        last_pairs = pairs;
    }
    carry = (_mm_movemask_epi8(last_pairs) & 0x8000) != 0;
    stray = _mm_movemask_epi8(strays) != 0;
#elif defined(__wasm_simd128__)
    // The same in WebAssembly SIMD, where one shuffle moves the pairs' marks a byte on.
    const v128_t cr = wasm_i8x16_splat(static_cast<std::int8_t>(CR));
    const v128_t lf = wasm_i8x16_splat(static_cast<std::int8_t>(LF));
    const v128_t flip = wasm_i8x16_splat(static_cast<std::int8_t>(CR ^ LF));
    v128_t last_pairs = wasm_i8x16_splat(0);
    v128_t strays = wasm_i8x16_splat(0);
    for (; i + 17 <= size; i += 16) {
        const v128_t block = wasm_v128_load(data + i);
        const v128_t crs = wasm_i8x16_eq(block, cr);
        const v128_t before_lf = wasm_i8x16_eq(wasm_v128_load(data + i + 1), lf);
        const v128_t pairs = wasm_v128_and(crs, before_lf);
        strays = wasm_v128_or(strays, wasm_v128_andnot(crs, before_lf));
        const v128_t line_feeds =
            wasm_i8x16_shuffle(last_pairs, pairs, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
        wasm_v128_store(data + i, wasm_v128_xor(block, wasm_v128_and(wasm_v128_or(pairs, line_feeds), flip)));
        last_pairs = pairs;
    }
    carry = (wasm_i8x16_bitmask(last_pairs) & 0x8000) != 0;
    stray = wasm_v128_any_true(strays);
#endif
    return swap_line_end_crs_from(data, i, size, carry, stray);
}

// Applies the reading rules to freshly read bytes in place and returns the bytes
// kept. The text ends at the first 0x1A. The CR of a CR LF is kept, swapped behind
// its line feed, for read_piece to skip, which costs nothing more than the line
// feed search; a block with any other CR, or one that ends in a CR whose line feed
// may come with the next read, has all its CRs removed here instead (the swapped
// ones too, which leaves their line feeds as removing them in place would).
std::size_t filter_block(unsigned char* data, std::size_t size, bool wide, bool& at_end) {
    if (const std::size_t mark = search_byte(data, size, END_MARK); mark < size) {
        size = mark;
        at_end = true;
    }
    // A listing with bare line feeds has no CR at all, and the search tells so faster
    // than the swap would rewrite the block unchanged.
    if (search_byte(data, size, CR) == size || swap_line_end_crs(data, size, wide)) return size;
    // The swap has moved the CRs of the CR LFs: the first is looked for again.
    std::size_t out = search_byte(data, size, CR);
    for (std::size_t run = out + 1; run < size;) {
        const std::size_t run_end = run + search_byte(data + run, size - run, CR);
        std::memmove(data + out, data + run, run_end - run);
        out += run_end - run;
        run = run_end + 1;
    }
    return out;
}

// Zeros the PIECE_SLACK bytes after the text, which searches of its last piece or block
// read: they stay out of every result, but are never left undefined.
void clear_slack(TextReader& in) { std::memset(in.buffer.get() + in.end, 0, PIECE_SLACK); }

// The first line feed in data[0, size), or `size`. Takes whole 32-byte blocks, reading
// up to PIECE_SLACK bytes past `size`.
std::size_t find_line_feed(const unsigned char* data, std::size_t size) {
    for (std::size_t block = 0; block < size; block += 32) {
        if (const std::uint32_t hits = equal_bits(data + block, LF)) {
            const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(hits));
            return at < size ? at : size;
        }
    }
    return size;
}

// Counts `got` more bytes read, and asks the processor for AVX2 when they make the
// listing large.
void ask_wide_once_large([[maybe_unused]] TextReader& in, [[maybe_unused]] std::size_t got) {
#ifdef ENTRYTABLE_AVX2
    if (in.ask_wide_after == 0) return;
    if (got < in.ask_wide_after) {
        in.ask_wide_after -= got;
    } else {
        in.ask_wide_after = 0;
        in.wide = byte_scan::processor_has_avx2();
    }
#endif
}

// Keeps what of `data`, `size` bytes just read, belongs to the source's first bytes.
void keep_stored_start(TextReader& in, const unsigned char* data, std::size_t size) {
    if (in.stored_size == STORED_START_MAX) return;
    const std::size_t kept = std::min(size, STORED_START_MAX - in.stored_size);
    std::memcpy(in.stored_start + in.stored_size, data, kept);
    in.stored_size += kept;
}

// Moves the unread tail to the front and reads more text behind it, so that a piece
// never straddles two blocks. Sets at_end when the source has nothing more.
void refill(TextReader& in) {
    unsigned char* const base = in.buffer.get();
    if (in.pos > 0) {
        std::memmove(base, base + in.pos, in.end - in.pos);
        in.end -= in.pos;
        in.pos = 0;
    }
    const std::ptrdiff_t got = in.read(in.source, base + in.end, in.capacity - in.end);
    if (got > 0) {
        keep_stored_start(in, base + in.end, static_cast<std::size_t>(got));
        ask_wide_once_large(in, static_cast<std::size_t>(got));
        in.end += filter_block(base + in.end, static_cast<std::size_t>(got), in.wide, in.at_end);
    } else {
        in.at_end = true;
        in.failed = got < 0;
    }
    clear_slack(in);
}

// The next byte without taking it, or -1 at the end of the input.
int peek_byte(TextReader& in) {
    while (in.pos == in.end) {
        if (in.at_end) return -1;
        refill(in);
    }
    return in.buffer[in.pos];
}

// Whether the open `file`, called `name`, is a directory (or cannot be asked).
bool is_directory([[maybe_unused]] std::FILE* file, [[maybe_unused]] const char* name) {
#ifdef _WIN32
    std::error_code error;
    return std::filesystem::is_directory(name, error);
#else
    struct stat status;
    return fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode);
#endif
}

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

bool open_reader(TextReader& in, const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    // POSIX opens a directory for reading, but it has no text to give.
    if (is_directory(file, name)) {
        std::fclose(file);
        return false;
    }
    // Reads are whole blocks already; a stdio buffer would only add a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    attach_reader(in, read_file, file);
    in.file = file;
    return true;
}

bool same_file(const char* a, const char* b) {
#ifdef _WIN32
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
#else
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
#endif
}

void attach_reader(TextReader& in, ReadFn read, void* source) {
    in.read = read;
    in.source = source;
    in.file = nullptr;
    // Not filled beforehand, as make_unique_for_overwrite would do (which the libc++ of
    // the WebAssembly build lacks).
    in.buffer = std::unique_ptr<unsigned char[]>(new unsigned char[READER_BUFFER_SIZE + PIECE_SLACK]);
    in.capacity = READER_BUFFER_SIZE;
    in.pos = in.end = 0;
    in.at_end = in.failed = false;
    in.wide = false;
    in.ask_wide_after = ASK_WIDE_AFTER;
    in.stored_size = 0;
    clear_slack(in);
}

bool read_int(TextReader& in, std::int32_t& value) {
    int c = peek_byte(in);
    while (is_space(c)) {
        ++in.pos;
        c = peek_byte(in);
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++in.pos;  // a sign without digits is lost, not put back
        c = peek_byte(in);
    }
    if (!is_digit(c)) return false;
    // Unsigned arithmetic wraps: the result is the whole digit string modulo 2^32.
    std::uint32_t magnitude = 0;
    do {
        magnitude = magnitude * 10U + static_cast<std::uint32_t>(c - '0');
        ++in.pos;
        c = peek_byte(in);
    } while (is_digit(c));
    value = static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
    return true;
}

std::span<const unsigned char> peek_text(TextReader& in, std::size_t size) {
    while (in.end - in.pos < size && !in.at_end) refill(in);
    return {in.buffer.get() + in.pos, std::min(size, in.end - in.pos)};
}

std::span<const unsigned char> peek_stored(TextReader& in, std::size_t size) {
    assert(size <= STORED_START_MAX);
    while (in.stored_size < size && !in.at_end) refill(in);
    // Nothing after a 0x1A is text, so these reads take nothing from it; a source that
    // had a read error is not asked again.
    while (in.stored_size < size && !in.failed && in.read != nullptr) {
        const std::ptrdiff_t got = in.read(in.source, in.stored_start + in.stored_size, size - in.stored_size);
        if (got <= 0) break;
        in.stored_size += static_cast<std::size_t>(got);
    }
    return {in.stored_start, std::min(size, in.stored_size)};
}

std::span<const unsigned char> read_piece(TextReader& in) {
    // Every CR left in the buffer stands directly after its line feed (filter_block),
    // so the line feed of a line of 499 bytes after CR removal is its 500th byte.
    constexpr std::size_t WINDOW = PIECE_MAX_BYTES + 1;
    for (;;) {
        unsigned char* const start = in.buffer.get() + in.pos;
        const std::size_t available = in.end - in.pos;
        std::size_t length = 0;    // of the piece handed out
        std::size_t consumed = 0;  // of the buffer, a skipped CR included
        const std::size_t window = std::min(available, WINDOW);
        if (const std::size_t lf = find_line_feed(start, window); lf < window) {
            // A line feed after 499 other bytes starts the next piece.
            length = consumed = std::min(lf + 1, PIECE_MAX_BYTES);
            // The CR of a CR LF, behind its line feed, goes with the piece unseen.
            if (length == lf + 1 && consumed < available && start[consumed] == CR) ++consumed;
        } else if (available >= WINDOW || (in.failed && available >= PIECE_MAX_BYTES)) {
            // A long line is cut; the rest comes as further pieces. A 500th byte could
            // only be a line feed, which would start the next piece: so after a read
            // error, 499 bytes without one are a whole piece too.
            length = consumed = PIECE_MAX_BYTES;
        } else if (!in.at_end) {
            refill(in);
            continue;
        } else if (!in.failed) {
            length = consumed = available;  // the last line, without a line feed; 0 at the end
        }
        // A piece that a read error cut short is not handed out.
        in.pos += consumed;
        return {start, length};
    }
}

std::span<const unsigned char> buffered_text(const TextReader& in) {
    return {in.buffer.get() + in.pos, in.end - in.pos};
}

void take_text(TextReader& in, std::size_t size) {
    assert(size <= in.end - in.pos);
    in.pos += size;
}

void close_reader(TextReader& in) {
    if (in.file != nullptr) std::fclose(in.file);
    in.file = nullptr;
    in.read = nullptr;
    in.source = nullptr;
    in.at_end = true;
}
