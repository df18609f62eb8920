// ctest-labels: threads
#include "library/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

LOG_DEFINE_CATEGORY(TEST_THREADS, root);
LOG_DEFINE_CATEGORY(TEST_THREADS_ONE, TEST_THREADS);
LOG_DEFINE_CATEGORY(TEST_THREADS_TWO, TEST_THREADS);

namespace {

constexpr int lines_per_thread = 300;

void log_lines(log_category* category, char tag) {
    const std::string payload(150, tag);
    for (int i = 0; i < lines_per_thread; ++i)
        LOG_IN(category, LOG_ERROR, "%c %d %s", tag, i, payload.c_str());
}

TEST(LogThreads, LinesOfTwoThreadsNeverInterleave) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    log_appender appender = {log_defaultAppend, file};
    log_setAppender(&log_category_TEST_THREADS, &appender);
    log_category_TEST_THREADS.log_to_parent = 0;

    // Both categories are unresolved: the threads also resolve them, and their parent, at once.
    std::thread one(log_lines, &log_category_TEST_THREADS_ONE, 'a');
    std::thread two(log_lines, &log_category_TEST_THREADS_TWO, 'b');
    one.join();
    two.join();

    std::rewind(file);
    const std::string prefix = "ERROR   tests/library/log_threads_test.cpp:";
    char buffer[512];
    int count[2] = {0, 0};
    while (std::fgets(buffer, sizeof buffer, file)) {
        const std::string line(buffer);
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        int source_line = 0, index = 0;
        char tag = 0;
        char payload[200] = {};
        ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(), "%d: (log_lines) %c %d %199s", &source_line,
                              &tag, &index, payload), 4) << line;
        ASSERT_TRUE(tag == 'a' || tag == 'b') << line;
        ASSERT_EQ(std::string(payload), std::string(150, tag)) << line;
        ASSERT_EQ(line.back(), '\n');
        ++count[tag - 'a'];
    }
    EXPECT_EQ(count[0], lines_per_thread);
    EXPECT_EQ(count[1], lines_per_thread);
    log_setAppender(&log_category_TEST_THREADS, nullptr);
    std::fclose(file);
}

}  // namespace
