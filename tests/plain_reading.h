// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// The reading rules and the scan done the plain way, a byte at a time: the oracle
// that tests and the fuzz target hold the block-wise reader and scan to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "listing_bytes.h"

// The text as the rules deliver it: every CR dropped, nothing from the first 0x1A on.
inline std::string plain_text(std::string_view raw) {
    std::string text;
    for (const char c : raw) {
        if (c == '\x1A') break;
        if (c != '\r') text += c;
    }
    return text;
}

// The text cut into line pieces: after each line feed, and after 499 bytes.
inline std::vector<std::string> plain_pieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text) {
        piece += c;
        if (c == '\n' || piece.size() == 499) pieces.push_back(std::move(piece)), piece.clear();
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// Scans one piece as a NUL-terminated line buffer is scanned: copied into 500 zeroed
// bytes, markers looked for up to the first NUL, the label anywhere before it, each
// value copied up to the line feed or the piece's end, printf for the row headers.
// Appends to `table`, with bare line feeds; `entry` and `fields` go on to the next piece.
inline void plain_scan(std::string_view piece, std::int32_t& entry, std::int64_t& fields, std::string& table) {
    unsigned char line[500] = {};
    std::memcpy(line, piece.data(), piece.size());
    const bool has_label = std::string_view(reinterpret_cast<const char*>(line)).find(L) != std::string::npos;
    for (std::size_t i = 0; line[i] != 0; ++i) {
        if (line[i] != static_cast<unsigned char>(M[0]) || line[i + 1] != static_cast<unsigned char>(M[1])) continue;
        if (has_label) {
            if (fields < 3) table += " |";
            fields = 0;
            char header[32];
            const char* format = entry < 10 ? "\n|00%d|" : entry < 100 ? "\n|0%d|" : "\n|%d|";
            std::snprintf(header, sizeof header, format, static_cast<int>(entry));
            table += header;
            entry = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry) + 1);
        }
        for (std::size_t j = i + 2; j < piece.size() && line[j] != '\n'; ++j) table += static_cast<char>(line[j]);
        table += '|';
        ++fields;
    }
}

// Every line feed of `table` as CR LF, as the writer puts it in the file.
inline std::string plain_crlf(std::string_view table) {
    std::string bytes;
    for (const char c : table) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return bytes;
}

// The conversion as plainly as it can be written, apart from the real code: the
// reading rules a byte at a time, a zero-filled 500-byte buffer per line, a scan that
// stops at the buffer's NUL, printf for the row headers.
inline std::string plain_convert(std::string_view input) {
    const std::string text = plain_text(input);
    const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : -1; };
    std::size_t pos = 0;
    while (at(pos) == ' ' || (at(pos) >= '\t' && at(pos) <= '\r')) ++pos;
    const bool negative = at(pos) == '-';
    if (at(pos) == '+' || at(pos) == '-') ++pos;
    std::int32_t entry = 1;
    if (at(pos) >= '0' && at(pos) <= '9') {
        std::uint32_t value = 0;
        for (; at(pos) >= '0' && at(pos) <= '9'; ++pos) value = value * 10 + static_cast<std::uint32_t>(at(pos) - '0');
        entry = static_cast<std::int32_t>(negative ? 0 - value : value);
    }
    std::string table;
    std::int64_t fields = 3;
    for (const std::string& piece : plain_pieces(std::string_view(text).substr(pos)))
        plain_scan(piece, entry, fields, table);
    return plain_crlf(table);
}
