// ctest-labels: threads
#include "library/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

LOG_DEFINE_CATEGORY(TEST_THREADS, root);
LOG_DEFINE_CATEGORY(TEST_THREADS_ONE, TEST_THREADS);
LOG_DEFINE_CATEGORY(TEST_THREADS_TWO, TEST_THREADS);
LOG_DEFINE_CATEGORY(TEST_SLOW, root);
LOG_DEFINE_CATEGORY(TEST_SLOW_MAIN, TEST_SLOW);
LOG_DEFINE_CATEGORY(TEST_SLOW_AUDIO, TEST_SLOW);
LOG_DEFINE_CATEGORY(TEST_SWAP, root);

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

// An appender that stands for slow output: the line "slow" holds it until the test opens the
// latch; every other line is counted at once.
struct slow_appender {
    log_appender base = {append, nullptr};
    std::promise<void> entered;
    std::promise<void> latch;
    std::shared_future<void> opened = latch.get_future().share();
    std::atomic<int> others{0};

    static void append(log_appender* self, log_event* event) {
        auto* me = reinterpret_cast<slow_appender*>(self);
        if (std::strcmp(event->format, "slow") == 0) {
            me->entered.set_value();
            me->opened.wait();
        } else {
            me->others.fetch_add(1);
        }
    }
};

TEST(LogThreads, ALineBeingWrittenNeverHoldsAnotherThreadsLogCall) {
    slow_appender slow;
    log_initCategory(&log_category_TEST_SLOW);
    log_category_TEST_SLOW.log_to_parent = 0;
    log_setAppender(&log_category_TEST_SLOW, &slow.base);

    std::thread main_thread([] { LOG_IN(&log_category_TEST_SLOW_MAIN, LOG_WARNING, "slow"); });
    slow.entered.get_future().wait();  // the main thread's line is now being written
    // The audio thread logs through the same appender, from a category not yet resolved.
    auto audio = std::async(std::launch::async, [] {
        LOG_IN(&log_category_TEST_SLOW_AUDIO, LOG_WARNING, "from the audio thread");
        LOG_IN(&log_category_TEST_SLOW_AUDIO, LOG_DEBUG, "below the threshold");
    });
    // Bounded only so that a failure reports instead of hanging; the calls take microseconds.
    const bool finished = audio.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    slow.latch.set_value();
    main_thread.join();
    audio.wait();
    EXPECT_TRUE(finished) << "the audio thread's log call waited for the main thread's line";
    EXPECT_EQ(slow.others.load(), 1);
    log_setAppender(&log_category_TEST_SLOW, nullptr);
}

// Counts its lines in a plain field: only safe when no other thread still appends through it
// once it has been replaced, which is what log_setAppender promises.
struct counting_appender {
    log_appender base = {append, nullptr};
    int lines = 0;
    static void append(log_appender* self, log_event*) {
        ++reinterpret_cast<counting_appender*>(self)->lines;
    }
};

TEST(LogThreads, AReplacedAppenderIsNoLongerCalledOnceTheReplacementReturns) {
    counting_appender first, second;
    log_initCategory(&log_category_TEST_SWAP);
    log_category_TEST_SWAP.log_to_parent = 0;
    log_setAppender(&log_category_TEST_SWAP, &first.base);
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop.load()) LOG_IN(&log_category_TEST_SWAP, LOG_ERROR, "line");
    });
    for (int i = 0; i < 300; ++i) {
        const bool to_second = i % 2 == 0;
        log_setAppender(&log_category_TEST_SWAP, to_second ? &second.base : &first.base);
        (to_second ? first : second).lines = 0;  // a race if the old one could still be running
    }
    stop.store(true);
    logger.join();
    log_setAppender(&log_category_TEST_SWAP, nullptr);
}

}  // namespace
