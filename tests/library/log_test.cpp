/*
 * These tests cover a logging library in which categories form a tree under root. Each threshold
 * starts at -1, meaning unresolved, and is resolved on first use by copying it from the parent
 * unless the category has a threshold of its own. Events go to the category's appender and then
 * climb to each parent until one has log_to_parent cleared; the default appender writes a fixed
 * line layout. A control string, which can be set only once per process, assigns thresholds to
 * categories by name prefix as they resolve, so the tests that use it run each case in a child
 * process.
 */
#include "library/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tests/support/log_capture.h"

// This is the file's own category; the tests below show that its parent is root and that it
// inherits root's threshold of 5.
LOG_CATEGORY(TEST_LOG);
LOG_DEFINE_CATEGORY(TEST_TREE_P, root);
LOG_DEFINE_CATEGORY(TEST_TREE_C1, TEST_TREE_P);
LOG_DEFINE_CATEGORY(TEST_TREE_C2, TEST_TREE_P);
LOG_DEFINE_CATEGORY(TEST_TREE_G, TEST_TREE_C1);
LOG_DEFINE_CATEGORY(TEST_CHAIN_P, root);
LOG_DEFINE_CATEGORY(TEST_CHAIN_C, TEST_CHAIN_P);
// TEST_CS_AB hangs directly under root, not under TEST_CS_A, so the control-string cases can show
// that an item matches by name prefix and not by position in the tree.
LOG_DEFINE_CATEGORY(TEST_CS_A, root);
LOG_DEFINE_CATEGORY(TEST_CS_AB, root);
LOG_DEFINE_CATEGORY(TEST_CS_B, root);
LOG_DEFINE_CATEGORY(TEST_CS_BC, TEST_CS_B);
LOG_DEFINE_CATEGORY(TEST_CS_BD, TEST_CS_B);
LOG_DEFINE_CATEGORY(TEST_CS_BDE, TEST_CS_BD);

namespace {

// Runs the default appender into a temporary file and returns what it wrote.
std::string default_line(int priority, const char* format, ...) {
    // The event carries the temporary file through its appender, and the whole output is read back
    // after rewinding.
    FILE* file = std::tmpfile();
    log_appender appender = {log_defaultAppend, file};
    log_event event = {&log_category_TEST_LOG, priority, "library/x.cpp", "f", 12, format, nullptr};
    va_list args;
    va_start(args, format);
    va_list copy;
    // The event holds a pointer to a va_list that the appender consumes, so it is given its own
    // copy, which is ended before args.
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

// Each level name is padded to eight characters, so "ERROR" is followed by three spaces, and the
// line continues with file:line, the function in parentheses and the message; critical, zero and
// negative priorities get their own labels.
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

    // Without a file of its own the appender writes the standard error stream.
    testing::internal::CaptureStderr();
    log_appender appender = {log_defaultAppend, nullptr};
    log_event event = {&log_category_TEST_LOG, LOG_WARNING, "library/x.cpp", "f", 12, "plain", nullptr};
    // "plain" has no conversions, so this zero-initialised va_list is never read.
    va_list none{};
    event.args = &none;
    log_defaultAppend(&appender, &event);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING library/x.cpp:12: (f) plain\n");
}

TEST(Log, RealSourcePositionAndThreshold) {
    log_capture capture;
    // Taken one line before the LOG call, so it equals the line that the macro records.
    const int line = __LINE__ + 1;
    LOG(LOG_WARNING, "value %d", 7);
    // The first LOG resolves TEST_LOG to root's threshold of 5, which lets WARNING through but
    // drops INFO, so exactly one line is captured.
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

    // A caller may log a failure before it reads errno: an appender's own I/O leaves it as it was.
    log_appender failing = {[](log_appender*, log_event*) { errno = EIO; }, nullptr};
    log_setAppender(&log_category_TEST_LOG, &failing);
    errno = EACCES;
    LOG(LOG_ERROR, "failed");
    EXPECT_EQ(errno, EACCES);
    // Passing null removes the appender again, because categories are global and shared by every
    // test in the process.
    log_setAppender(&log_category_TEST_LOG, nullptr);
}

}  // namespace

namespace {


int threshold_of(log_category& category) { return category.threshold.load(); }

// Resolving G with log_initAndCheck resolves C1 and P on the way, giving all three root's 5; the
// call returns 1 for WARNING and 0 for NOTICE, so NOTICE falls below 5.
TEST(Log, ResolvingLinksAncestorsAndInheritsThresholds) {
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_G), -1);
    EXPECT_EQ(log_initAndCheck(LOG_WARNING, &log_category_TEST_TREE_G), 1);
    EXPECT_EQ(log_initAndCheck(LOG_NOTICE, &log_category_TEST_TREE_G), 0);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_P), 5);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_C1), 5);
    // C2 is resolved after G's ancestors, so it is linked ahead of C1 at the head of P's child
    // list.
    log_initCategory(&log_category_TEST_TREE_C2);
    // Most recently resolved child first.
    EXPECT_EQ(log_category_TEST_TREE_P.first_child, &log_category_TEST_TREE_C2);
    EXPECT_EQ(log_category_TEST_TREE_C2.next_sibling, &log_category_TEST_TREE_C1);
    EXPECT_EQ(log_category_TEST_TREE_C1.first_child, &log_category_TEST_TREE_G);

    // Setting P pushes the value down to every descendant that still inherits its threshold.
    log_setThreshold(&log_category_TEST_TREE_P, 2);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_C1), 2);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_C2), 2);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_G), 2);

    // A child with a threshold of its own keeps it, with its whole subtree.
    log_setThreshold(&log_category_TEST_TREE_C1, 7);
    log_setThreshold(&log_category_TEST_TREE_P, 3);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_C1), 7);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_G), 7);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_C2), 3);

    // Re-resolving unlinks first, so the child appears once.
    log_initCategory(&log_category_TEST_TREE_C1);
    EXPECT_EQ(log_category_TEST_TREE_P.first_child, &log_category_TEST_TREE_C1);
    EXPECT_EQ(log_category_TEST_TREE_C1.next_sibling, &log_category_TEST_TREE_C2);
    EXPECT_EQ(log_category_TEST_TREE_C2.next_sibling, nullptr);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_C1), 3);

    // Moving under root: linked there, threshold taken, nothing pushed down.
    log_setParent(&log_category_TEST_TREE_C2, &log_category_root);
    EXPECT_EQ(log_category_TEST_TREE_P.first_child, &log_category_TEST_TREE_C1);
    EXPECT_EQ(log_category_TEST_TREE_C1.next_sibling, nullptr);
    EXPECT_EQ(log_category_root.first_child, &log_category_TEST_TREE_C2);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_C2), 5);
    EXPECT_EQ(log_category_TEST_TREE_C2.inherits_threshold, 1);

    // Only priorities are thresholds: -1 would make the category look unresolved.
    log_setThreshold(&log_category_TEST_TREE_C1, -1);
    log_setThreshold(&log_category_TEST_TREE_C1, 10);
    EXPECT_EQ(threshold_of(log_category_TEST_TREE_C1), 3);
}


// at_root captures on root by default, and at_parent captures on P. C has no appender, so the
// event climbs to P and then to root until P's log_to_parent is cleared; the flag is restored
// afterwards for later tests.
TEST(Log, EventsClimbToParentAppendersUntilOneStops) {
    log_capture at_root;
    log_capture at_parent(&log_category_TEST_CHAIN_P);
    LOG_IN(&log_category_TEST_CHAIN_C, LOG_ERROR, "up %s", "there");
    EXPECT_TRUE(at_parent.contains("TEST_CHAIN_C", LOG_ERROR, "up there"));
    EXPECT_TRUE(at_root.contains("TEST_CHAIN_C", LOG_ERROR, "up there"));

    log_category_TEST_CHAIN_P.log_to_parent = 0;
    LOG_IN(&log_category_TEST_CHAIN_C, LOG_ERROR, "stops");
    EXPECT_TRUE(at_parent.contains("TEST_CHAIN_C", LOG_ERROR, "stops"));
    EXPECT_FALSE(at_root.contains("TEST_CHAIN_C", LOG_ERROR, "stops"));
    log_category_TEST_CHAIN_P.log_to_parent = 1;
}

// The control string is set once per process, so each case runs in a child process of its own
// and reports a mismatch on stderr.
#define CHILD_EXPECT(condition)                                                   \
    do {                                                                          \
        if (!(condition)) {                                                       \
            std::fprintf(stderr, "failed at line %d: %s\n", __LINE__, #condition); \
            std::_Exit(1);                                                        \
        }                                                                         \
    } while (0)
// EXPECT_EXIT runs the body in a forked child and passes only if it exits with code 0; std::_Exit
// ends the child at once without running destructors or exit handlers.
template <class Body>
void in_child(Body body) {
    EXPECT_EXIT({ body(); std::_Exit(0); }, ::testing::ExitedWithCode(0), "");
}


int resolved(log_category& category) {
    // Priority 0 only forces resolution; the check's result is discarded and the resolved
    // threshold is read instead.
    log_initAndCheck(0, &category);
    return category.threshold.load();
}

// Each row gives a string, the message it must return, and the resulting thresholds of root, A, AB
// and B. An item has the form name.key=value, and items are separated by single spaces. An empty
// name matches every category and "r" matches root. A key must be a prefix of "thresh", so an item
// with "threshold" is skipped silently and AB keeps 1 from the TEST_CS_A item. Parsing stops at
// the first malformed item: earlier items still apply, but later ones do not, as in the
// "TEST_CS_A=2" row.
TEST(LogControlString, ItemsApplyByNamePrefixAndKeyPrefix) {
    struct Case { const char* text; const char* result; int root, a, ab, b; };
    const Case cases[] = {
        {"TEST_CS_A.thresh=2", "", 5, 2, 2, 5},
        {".thresh=3", "", 3, 3, 3, 3},
        {"TEST_CS_A.t=1 TEST_CS_B.=4 TEST_CS_AB.threshold=9", "", 5, 1, 1, 4},
        {"TEST_CS_AB.thresh=8  TEST_CS_A.thresh=2", "", 5, 2, 2, 5},  // last one wins
        {"TEST_CS_A.thresh=2 bogus", "Invalid control string", 5, 2, 2, 5},
        {"TEST_CS_A.thresh=2 TEST_CS_B.thresh", "Invalid control string", 5, 2, 2, 5},
        {"TEST_CS_A.thresh=2 ", "Invalid control string", 5, 2, 2, 5},
        {"TEST_CS_A=2 TEST_CS_B.thresh=1", "Invalid control string", 5, 5, 5, 5},
        {"r.thresh=4", "", 4, 4, 4, 4},
        {"", "", 5, 5, 5, 5},
        // Thresholds outside the priorities are refused like any malformed item; -1 would mark
        // the category unresolved.
        {"TEST_CS_A.thresh=-1", "Invalid control string", 5, 5, 5, 5},
        {"root.thresh=-1", "Invalid control string", 5, 5, 5, 5},
        {".thresh=-1", "Invalid control string", 5, 5, 5, 5},
        {"TEST_CS_A.thresh=2 TEST_CS_B.thresh=10", "Invalid control string", 5, 2, 2, 5},
        {"TEST_CS_A.thresh=4294967295", "Invalid control string", 5, 5, 5, 5},
        {"TEST_CS_A.thresh=99999999999999999999", "Invalid control string", 5, 5, 5, 5},
        {"TEST_CS_A.thresh=0 TEST_CS_B.thresh=9", "", 5, 0, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        in_child([&] {
            CHILD_EXPECT(std::string(log_setControlString(c.text)) == c.result);
            CHILD_EXPECT(log_category_root.threshold.load() == c.root);
            CHILD_EXPECT(resolved(log_category_TEST_CS_A) == c.a);
            CHILD_EXPECT(resolved(log_category_TEST_CS_AB) == c.ab);
            CHILD_EXPECT(resolved(log_category_TEST_CS_B) == c.b);
            // Each later resolution reports the same result.
            CHILD_EXPECT(std::string(log_applyControlString(&log_category_TEST_CS_B)) == c.result);
            // Logging again and pushing root's threshold down still ends (the tree has no loop).
            LOG_IN(&log_category_TEST_CS_A, LOG_TRACE, "again");
            LOG_IN(&log_category_TEST_CS_AB, LOG_TRACE, "again");
            log_setThreshold(&log_category_root, 4);
            CHILD_EXPECT(log_category_root.threshold.load() == 4);
        });
    }
}

// Before a string is set, applying returns null. Setting "TEST_CS_A.thresh=1 root.thresh=3"
// changes root to 3, which reaches A because A inherits, but not B, which was set to 6 explicitly.
// AB, resolved only afterwards, gets 1 because its name begins with TEST_CS_A. A second set
// returns an error and leaves root at 3.
TEST(LogControlString, SetOnceAndOnlyLaterResolutionsApplyIt) {
    in_child([&] {
        CHILD_EXPECT(log_applyControlString(&log_category_TEST_CS_A) == nullptr);
        CHILD_EXPECT(resolved(log_category_TEST_CS_A) == 5);
        log_setThreshold(&log_category_TEST_CS_B, 6);
        CHILD_EXPECT(std::string(log_setControlString("TEST_CS_A.thresh=1 root.thresh=3")).empty());
        // Resolved before: the item naming it has no effect, but root's value reaches it.
        CHILD_EXPECT(log_category_TEST_CS_A.threshold.load() == 3);
        CHILD_EXPECT(log_category_TEST_CS_B.threshold.load() == 6);
        // Resolved after: its name begins with the item's.
        CHILD_EXPECT(resolved(log_category_TEST_CS_AB) == 1);
        CHILD_EXPECT(std::string(log_setControlString("root.thresh=9")) ==
                     "log_setControlString should not be invoked twice.");
        CHILD_EXPECT(log_category_root.threshold.load() == 3);
    });
}

// Resolving BDE also resolves BD, which is then given 7 of its own. Applying B's item gives B the
// value 2 and pushes it to BC, which inherits, but it stops at BD, so BDE keeps BD's 7.
TEST(LogControlString, ItemForAParentReachesInheritingDescendantsOnly) {
    in_child([&] {
        log_initCategory(&log_category_TEST_CS_BC);
        log_initCategory(&log_category_TEST_CS_BDE);
        log_setThreshold(&log_category_TEST_CS_BD, 7);
        log_setControlString("TEST_CS_B.thresh=2");
        // B was resolved before the string was set: applying it again pushes its value down.
        CHILD_EXPECT(std::string(log_applyControlString(&log_category_TEST_CS_B)).empty());
        CHILD_EXPECT(log_category_TEST_CS_B.threshold.load() == 2);
        CHILD_EXPECT(log_category_TEST_CS_BC.threshold.load() == 2);
        CHILD_EXPECT(log_category_TEST_CS_BD.threshold.load() == 7);
        CHILD_EXPECT(log_category_TEST_CS_BDE.threshold.load() == 7);
    });
}

// A's threshold of 2 passes DEBUG but not TRACE, while B stays at root's 5 and drops NOTICE, so
// two lines are captured.
TEST(LogControlString, LoweredThresholdLetsDebugThroughButNotTrace) {
    in_child([&] {
        log_setControlString("TEST_CS_A.thresh=2");
        log_capture capture;
        LOG_IN(&log_category_TEST_CS_A, LOG_DEBUG, "debug line");
        LOG_IN(&log_category_TEST_CS_A, LOG_TRACE, "trace line");
        LOG_IN(&log_category_TEST_CS_B, LOG_NOTICE, "notice line");
        LOG_IN(&log_category_TEST_CS_B, LOG_WARNING, "warning line");
        CHILD_EXPECT(capture.contains("TEST_CS_A", LOG_DEBUG, "debug line"));
        CHILD_EXPECT(capture.contains("TEST_CS_B", LOG_WARNING, "warning line"));
        CHILD_EXPECT(capture.size() == 2);
    });
}

TEST(LogControlString, RootItemBeforeAnyResolutionIsInheritedEverywhere) {
    in_child([&] {
        log_setControlString("root.thresh=1");
        // Resolving BDE resolves BD on the way, and both inherit root's 1.
        CHILD_EXPECT(resolved(log_category_TEST_CS_BDE) == 1);
        CHILD_EXPECT(log_category_TEST_CS_BD.threshold.load() == 1);
        CHILD_EXPECT(log_category_TEST_CS_BDE.inherits_threshold == 1);
    });
}

}  // namespace
