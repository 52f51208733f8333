// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The conversion a piece at a time, as read_piece cuts the text and scan_piece scans
// each piece: the path that rare lines take, held up against the whole conversion.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "entry_table.h"
#include "memory_streams.h"

// The table that read_piece and scan_piece alone give for `input`, with every piece
// copied into a buffer whose bytes after the piece are all `beyond`.
inline std::string convert_by_pieces(std::string_view input, unsigned char beyond) {
    MemorySource source{input};
    MemorySink sink;
    MemoryStreams streams(source, sink);
    ConversionState state;
    read_int(streams.in, state.entry_number);
    for (auto piece = read_piece(streams.in); !piece.empty(); piece = read_piece(streams.in)) {
        unsigned char buffer[PIECE_BUFFER_SIZE + PIECE_SLACK];
        std::memset(buffer, beyond, sizeof buffer);
        std::memcpy(buffer, piece.data(), piece.size());
        scan_piece(buffer, piece.size(), state, streams.out);
    }
    close_writer(streams.out);
    return sink.bytes;
}
