// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The input side of the DOS text convention: CR bytes dropped, 0x1A ends the text,
// the data handed out as a starting number and line pieces; the first bytes as
// stored kept aside, for a look at what kind of file it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

// Listings have always been read through a 500-byte line buffer with its NUL
// terminator, so a line comes in pieces of at most 499 bytes. Stored tables depend
// on where those cuts fall: a marker or label cut in two is not found.
inline constexpr std::size_t PIECE_BUFFER_SIZE = 500;
inline constexpr std::size_t PIECE_MAX_BYTES = PIECE_BUFFER_SIZE - 1;

// A piece read_piece hands out, and the whole of the buffered text, can be read this
// many bytes past its end (they hold whatever follows it, or zeros), so that a search
// of it takes whole blocks of up to 64 bytes and needs no separate tail, and a short
// value is copied as a whole block.
inline constexpr std::size_t PIECE_SLACK = 64;

// How many of the source's first bytes, as stored, the reader keeps for peek_stored:
// enough for the signatures that tell common file formats apart.
inline constexpr std::size_t STORED_START_MAX = 8;

// Raw bytes for a reader: fills up to `size` bytes of `buffer` and returns how many,
// 0 at the end of the source, or -1 on a read error.
using ReadFn = std::ptrdiff_t (*)(void* source, unsigned char* buffer, std::size_t size);

struct TextReader {
    ReadFn read = nullptr;
    void* source = nullptr;
    std::FILE* file = nullptr;  // owned, when the reader opened a file itself
    // Text not yet handed out, in buffer[pos, end): cut at 0x1A, CRs dropped but
    // for those of CR LF line ends, which stand before their line feed for
    // read_piece to leave out. PIECE_SLACK zeros follow it; the buffer has room for
    // `capacity` bytes of text and the slack. Not filled beforehand otherwise: a
    // small listing touches only the pages it fills.
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t capacity = 0;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool at_end = false;  // the source has nothing more: end of file, 0x1A, or error
    bool failed = false;  // a read error ended the data
    // Whether the text is searched 32 bytes at a time (AVX2, on x86-64 processors that
    // have it), by the reader and by the walk over its blocks. The processor is asked
    // once `ask_wide_after` more bytes have been read (0: asked, or never to be): a
    // small listing gains less than the question costs.
    bool wide = false;
    std::size_t ask_wide_after = 0;
    // The source's first bytes as read, before the reading rules: up to
    // STORED_START_MAX of them, kept as the reads bring them.
    unsigned char stored_start[STORED_START_MAX] = {};
    std::size_t stored_size = 0;
};

// Opens an existing file for reading; false if it is absent, unreadable or a directory.
bool open_reader(TextReader& in, const char* name);

// Whether the names `a` and `b` both exist and name one file, through a link, say.
bool same_file(const char* a, const char* b);

// Reads through `read`, for sources other than files; the reader does not own `source`.
void attach_reader(TextReader& in, ReadFn read, void* source);

// Reads an optionally signed decimal number after white space into `value`, modulo
// 2^32 whatever its length. False, and `value` untouched, when no digit follows; the
// byte that ends the number stays in the input.
bool read_int(TextReader& in, std::int32_t& value);

// The next `size` bytes of text, or fewer at the end of the input, without taking
// them: they stay in the input. `size` is at most PIECE_MAX_BYTES; the bytes stay
// valid until the next read.
std::span<const unsigned char> peek_text(TextReader& in, std::size_t size);

// The first `size` bytes of the source as stored, before the reading rules (CRs and
// 0x1A bytes among them), or fewer when it holds fewer; `size` is at most
// STORED_START_MAX. Reads what the text has not brought yet, as peek_text does; where
// the text ended at a 0x1A within them, reads the bytes after it for this alone, and
// a read error there counts as their end.
std::span<const unsigned char> peek_stored(TextReader& in, std::size_t size);

// The next line piece: up to and including the next line feed, at most
// PIECE_MAX_BYTES, followed by PIECE_SLACK readable bytes. It points into the reader
// and stays valid until the next read.
// Empty at the end of the input; `in.failed` then tells a read error from the end.
std::span<const unsigned char> read_piece(TextReader& in);

// The text read but not yet handed out, as it lies in the reader: the CR of each CR LF
// stands directly before its line feed, and no other CR is left; PIECE_SLACK readable
// bytes follow it. Empty when the reader holds no text; valid until the next read.
std::span<const unsigned char> buffered_text(const TextReader& in);

// Hands out the first `size` bytes of buffered_text, as read_piece would hand them
// out in pieces.
void take_text(TextReader& in, std::size_t size);

// Releases the file, if the reader opened one.
void close_reader(TextReader& in);
