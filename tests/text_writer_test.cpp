// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// TextWriter: the line-feed rule, whatever the buffer size, and failed writes.
#include <gtest/gtest.h>

#include <string>

#include "memory_streams.h"

namespace {

using namespace std::string_literals;

// One case: each string in writes goes to write_bytes in order, and bytes is what the sink must
// hold after close_writer.
struct WriteCase {
    const char* name;
    std::vector<std::string> writes;
    std::string bytes;
};

// The s suffix keeps the embedded NUL, which would otherwise end the literal early.
const WriteCase WRITE_CASES[] = {
    {"RowHeader", {"\n|001|x|"}, "\x0D\x0A\x7C\x30\x30\x31\x7C\x78\x7C"},
    {"EveryLineFeed", {"\n\n", "a\nb", "\n"}, "\r\n\r\na\r\nb\r\n"},
    {"OtherBytesUnchanged", {"a\rb", "\0\x1A\xFF\x81\x7A"s}, "a\rb\0\x1A\xFF\x81\x7A"s},
    {"CrLfGetsASecondCr", {"a\r\n"}, "a\r\r\n"},
    {"Nothing", {"", ""}, ""},
};

class WriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, WritesLineFeedsAsCrLfForEveryBufferSize) {
    // Sizes 1 to 3 force flushes inside single writes, so the line-feed expansion must survive
    // being split across sink calls.
    for (const std::size_t buffer_size : {1, 2, 3, 1 << 16}) {
        MemorySink sink;
        TextWriter out;
        attach_writer(out, MemorySink::write, &sink, buffer_size);
        for (const std::string& text : GetParam().writes) write_bytes(out, text);
        EXPECT_TRUE(close_writer(out));
        EXPECT_EQ(sink.bytes, GetParam().bytes) << "buffer of " << buffer_size;
        // The sink never receives more than buffer_size bytes in one call.
        EXPECT_LE(sink.largest_write, buffer_size);
    }
}

INSTANTIATE_TEST_SUITE_P(WritingRule, WriteTest, testing::ValuesIn(WRITE_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(WriteFailure, IsKeptAndLaterBytesAreDropped) {
    MemorySink sink;
    // The sink accepts one write, then fails every later one.
    sink.fail_after = 1;
    TextWriter out;
    attach_writer(out, MemorySink::write, &sink, 4);
    write_bytes(out, "abcd");    // fills the buffer
    write_bytes(out, "efgh\n");  // the first flush succeeds, the second fails
    EXPECT_TRUE(out.failed);
    write_bytes(out, "ijkl");
    EXPECT_FALSE(close_writer(out));
    EXPECT_EQ(sink.bytes, "abcd");
}

TEST(WriteFailure, OnTheLastFlushIsToldByClose) {
    MemorySink sink;
    // The first write fails, but "short" fits in the buffer, so nothing is flushed until
    // close_writer reports the failure.
    sink.fail_after = 0;
    TextWriter out;
    attach_writer(out, MemorySink::write, &sink, 1024);
    write_bytes(out, "short");
    EXPECT_FALSE(out.failed);
    EXPECT_FALSE(close_writer(out));
}

}  // namespace
