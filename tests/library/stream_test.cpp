/*
 * Checks a freshly instantiated base stream. Its read and close stay null, and its optional
 * operations fall back to defaults that fail: no memory area, length -1 and no fork. Each default
 * logs one error in the QUIL_LIBRARY_STREAM category, naming its own function, in call order.
 */
#include "library/stream.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

TEST(Stream, OptionalOperationsFailByDefault) {
    stream s;
    s.header.mark = 0;
    ASSERT_EQ(stream_instantiate(&s), &s);
    EXPECT_EQ(s.read, nullptr);
    EXPECT_EQ(s.close, nullptr);
    EXPECT_EQ(s.closed, 0);

    log_capture capture;
    int64_t size = 99;
    EXPECT_EQ(s.get_as_memory_area(&s, &size), nullptr);
    // size is set to 0 even on failure, so the preset 99 is overwritten.
    EXPECT_EQ(size, 0);
    s.free_memory_area(&s, nullptr);
    EXPECT_EQ(s.get_length(&s), -1);
    EXPECT_EQ(s.fork(&s), nullptr);

    struct Line { const char* function; const char* text; };
    const Line expected[] = {
        {"stream_get_as_memory_area", "get_as_memory_area unsupported."},
        {"stream_free_memory_area", "free_memory_area unsupported."},
        {"stream_get_length", "get_length not supported."},
        {"stream_fork", "fork not supported."},
    };
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(lines[i].category, "QUIL_LIBRARY_STREAM");
        EXPECT_EQ(lines[i].priority, LOG_ERROR);
        EXPECT_EQ(lines[i].function, expected[i].function);
        EXPECT_EQ(lines[i].text, expected[i].text);
        EXPECT_EQ(lines[i].file, "library/stream.cpp");
    }
    object_retire(&s);
}

}  // namespace
