#include "library/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/log_capture.h"

LOG_CATEGORY(TEST_LOG);

namespace {

// Runs the default appender into a temporary file and returns what it wrote.
std::string default_line(int priority, const char* format, ...) {
    FILE* file = std::tmpfile();
    log_appender appender = {log_defaultAppend, file};
    log_event event = {&log_category_TEST_LOG, priority, "library/x.cpp", "f", 12, format, nullptr};
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    event.args = &copy;
    log_defaultAppend(&appender, &event);
    va_end(copy);
    va_end(args);
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
    std::fclose(file);
    return text;
}

TEST(Log, DefaultLineLayout) {
    struct Case { int priority; const char* expected; };
    const Case cases[] = {
        {LOG_ERROR, "ERROR   library/x.cpp:12: (f) n=3\n"},
        {LOG_CRITICAL, "CRITICAL ERROR library/x.cpp:12: (f) n=3\n"},
        {LOG_ZERO, "Zero Priority library/x.cpp:12: (f) n=3\n"},
        {LOG_INFO, "INFO    library/x.cpp:12: (f) n=3\n"},
        {-1, "Negative Priority NOT ALLOWED!! library/x.cpp:12: (f) n=3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(default_line(c.priority, "n=%d", 3), c.expected);
    }
    // A message far longer than any fixed buffer arrives whole.
    const std::string long_text(5000, 'x');
    EXPECT_EQ(default_line(LOG_ERROR, "%s", long_text.c_str()),
              "ERROR   library/x.cpp:12: (f) " + long_text + "\n");
}

TEST(Log, RealSourcePositionAndThreshold) {
    log_capture capture;
    const int line = __LINE__ + 1;
    LOG(LOG_WARNING, "value %d", 7);
    LOG(LOG_INFO, "below root's threshold");
    ASSERT_EQ(capture.size(), 1u);
    const captured_line got = capture.lines()[0];
    EXPECT_EQ(got.category, "TEST_LOG");
    EXPECT_EQ(got.priority, LOG_WARNING);
    EXPECT_EQ(got.text, "value 7");
    EXPECT_EQ(got.file, "tests/library/log_test.cpp");
    EXPECT_EQ(got.function, std::string("TestBody"));
    EXPECT_EQ(got.line, line);
    EXPECT_EQ(log_category_TEST_LOG.threshold.load(), 5);
    EXPECT_EQ(log_category_TEST_LOG.parent, &log_category_root);
}

}  // namespace
