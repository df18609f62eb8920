/*
 * Tests a stream over a C FILE: reading, seeking, length, whole content as one memory area,
 * forking, closing, and the standard stream singletons. The checks run against a file in the test
 * temp directory and against a pipe. Each stream is used through its base stream's function
 * pointers and is closed through base.close before it is retired. The fixture removes the file
 * after each test. Warnings and errors are checked through the log capture by category, priority
 * and text.
 */
#include "library/stdio_stream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/log_capture.h"

namespace {

class StdioStreamTest : public ::testing::Test {
  protected:
    // The process id and the test name keep the path apart across tests and parallel test
    // processes.
    std::string path_ = ::testing::TempDir() + "stdio_stream_test_" + std::to_string(getpid()) +
                        "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();

    void TearDown() override { std::remove(path_.c_str()); }

    void write_file(const std::string& content) {
        std::ofstream(path_, std::ios::binary) << content;
    }
    std::string read_file() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Closes first, then retires the object.
    static void finish(stdio_stream* s) {
        s->base.close(&s->base);
        object_retire(s);
    }
};

TEST_F(StdioStreamTest, ReadSeekTellAndLength) {
    write_file("0123456789");
    stdio_stream* s = stdio_open(nullptr, path_.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    stream* b = &s->base;
    EXPECT_EQ(std::string(s->path), path_);
    EXPECT_STREQ(s->mode, "rb");

    char buffer[4] = {};
    // read takes buffer, item size, item count and stream, and returns the number of whole items
    // read.
    EXPECT_EQ(b->read(buffer, 1, 3, b), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
    EXPECT_EQ(b->tell(b), 3);
    EXPECT_EQ(b->get_length(b), 10);
    EXPECT_EQ(b->tell(b), 3);  // unchanged by get_length
    // The origins act like fseek's: 0 is the start, 1 the current position, 2 the end. Here -2
    // from the end is position 8, and later 1 from the start plus 2 from there is 3.
    EXPECT_EQ(b->seek(b, -2, 2), 0);
    EXPECT_EQ(b->read(buffer, 2, 2, b), 1u);  // only one whole item of 2 left
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(b->seek(b, 1, 0), 0);
    EXPECT_EQ(b->seek(b, 2, 1), 0);
    EXPECT_EQ(b->tell(b), 3);
    EXPECT_EQ(b->error(b), 0);

    EXPECT_EQ(b->write("x", 1, 1, b), 0u);  // read-only
    EXPECT_NE(b->error(b), 0);
    b->clear_error(b);
    EXPECT_EQ(b->error(b), 0);

    EXPECT_EQ(b->close(b), 0);
    // Closing marks the base closed and nulls file and path.
    EXPECT_EQ(b->closed, 1);
    EXPECT_EQ(s->file, nullptr);
    EXPECT_EQ(s->path, nullptr);
    EXPECT_EQ(b->close(b), 0);  // second close does nothing
    EXPECT_EQ(b->read(buffer, 1, 1, b), 0u);  // and nothing is read from a closed stream
    object_retire(s);
}

TEST_F(StdioStreamTest, WholeContentAsMemoryArea) {
    write_file("0123456789");
    stdio_stream* s = stdio_open(nullptr, path_.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    stream* b = &s->base;
    int64_t size = -1;
    // The whole file comes back as one area with size 10, the position is left at the end, and
    // free_memory_area releases the area.
    char* area = static_cast<char*>(b->get_as_memory_area(b, &size));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::memcmp(area, "0123456789", 10), 0);
    EXPECT_EQ(b->tell(b), 10);
    b->free_memory_area(b, area);
    finish(s);

    write_file("");
    s = stdio_open(nullptr, path_.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    size = -1;
    // An empty file gives no area, and size is still set to 0.
    EXPECT_EQ(s->base.get_as_memory_area(&s->base, &size), nullptr);
    EXPECT_EQ(size, 0);
    finish(s);
}

TEST_F(StdioStreamTest, UnknownLengthGivesNothing) {
    // A pipe cannot seek: its length is unknown.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    close(fds[1]);
    stdio_stream* s = stdio_stream_instantiate(nullptr);
    ASSERT_NE(s, nullptr);
    // The stream is instantiated bare and file is set directly, so it has no path.
    s->file = fdopen(fds[0], "rb");
    ASSERT_NE(s->file, nullptr);
    stream* b = &s->base;
    // A pipe cannot seek, so the length is -1 and no area is made.
    EXPECT_EQ(b->get_length(b), -1);
    int64_t size = -1;
    EXPECT_EQ(b->get_as_memory_area(b, &size), nullptr);
    EXPECT_EQ(size, 0);
    char buffer[3];
    EXPECT_EQ(b->read(buffer, 1, 3, b), 3u);  // the pipe is still readable
    finish(s);

    // A closed stream has no length either.
    write_file("0123");
    s = stdio_open(nullptr, path_.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    // After close the stream also reports length -1 and gives no area.
    s->base.close(&s->base);
    size = -1;
    EXPECT_EQ(s->base.get_as_memory_area(&s->base, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(s->base.get_length(&s->base), -1);
    object_retire(s);
}

TEST_F(StdioStreamTest, ForkOfAReadingStreamStartsAtTheBeginning) {
    write_file("abcdef");
    stdio_stream* s = stdio_open(nullptr, path_.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    char c;
    // The fork starts at position 0 and reads on its own: it gets 'a' while the original, at 4,
    // gets 'e'.
    s->base.seek(&s->base, 4, 0);
    stream* f = s->base.fork(&s->base);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->tell(f), 0);
    ASSERT_EQ(f->read(&c, 1, 1, f), 1u);
    EXPECT_EQ(c, 'a');
    ASSERT_EQ(s->base.read(&c, 1, 1, &s->base), 1u);
    EXPECT_EQ(c, 'e');
    // The fork is cast back to stdio_stream and finished the same way.
    finish(reinterpret_cast<stdio_stream*>(f));
    finish(s);
}

TEST_F(StdioStreamTest, ForkOfAWritingStreamIsRefusedAndKeepsTheContent) {
    stdio_stream* s = stdio_open(nullptr, path_.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    stream* b = &s->base;
    EXPECT_EQ(b->write("hello", 1, 5, b), 5u);
    std::fflush(s->file);
    log_capture capture;
    // A writing stream is not forked. One error line names the path, and writing goes on, so the
    // file ends up as "hello world".
    EXPECT_EQ(b->fork(b), nullptr);
    ASSERT_EQ(capture.size(), 1u);
    auto line = capture.lines()[0];
    EXPECT_EQ(line.category, "QUIL_LIBRARY_STDIO_STREAM");
    EXPECT_EQ(line.priority, LOG_ERROR);
    EXPECT_NE(line.text.find(path_), std::string::npos);
    EXPECT_EQ(b->write(" world", 1, 6, b), 6u);
    finish(s);
    EXPECT_EQ(read_file(), "hello world");

    // Standard output, opened for writing, is refused in the same way.
    EXPECT_EQ(stdio_get_stdout()->base.fork(&stdio_get_stdout()->base), nullptr);
}

TEST_F(StdioStreamTest, OpenOfAMissingFileWarnsWithThePath) {
    const std::string missing = path_ + "_missing/none.bin";
    log_capture capture;
    stdio_stream storage;
    storage.base.header.mark = 0;
    // Opening a missing file returns null both with caller storage and without, logging one
    // warning from stdio_open each time.
    EXPECT_EQ(stdio_open(&storage, missing.c_str(), "rb"), nullptr);
    EXPECT_EQ(stdio_open(nullptr, missing.c_str(), "rb"), nullptr);
    EXPECT_EQ(capture.count("QUIL_LIBRARY_STDIO_STREAM", LOG_WARNING,
                            "file '" + missing + "' not found"),
              2u);
    EXPECT_EQ(capture.lines()[0].function, "stdio_open");
    // After the failed open, the caller's storage is not marked as instantiated.
    EXPECT_NE(storage.base.header.mark, OBJECT_MARK_INSTANTIATED);
}

TEST_F(StdioStreamTest, StandardStreamsAreMadeOnce) {
    stdio_stream* out = stdio_get_stdout();
    ASSERT_NE(out, nullptr);
    // The same object comes back on each call; it wraps stdout with path "-" and mode "wb".
    EXPECT_EQ(out, stdio_get_stdout());
    EXPECT_EQ(out->file, stdout);
    EXPECT_STREQ(out->path, "-");
    EXPECT_STREQ(out->mode, "wb");
    EXPECT_EQ(stdio_get_stdin()->file, stdin);
    EXPECT_EQ(stdio_get_stderr()->file, stderr);
    // Writing zero items returns 0.
    EXPECT_EQ(out->base.write("", 1, 0, &out->base), 0u);
}

}  // namespace
