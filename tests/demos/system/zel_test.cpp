// The video front: registration by name, opening by name, the start-up default driver.
#include "demos/system/zel.h"

#include <gtest/gtest.h>

#include "library/ordered_map.h"
#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"

namespace {

// Counts its calls and answers 7, so a 7 shows the driver was asked and a -1 shows the front
// answered alone.
int output_handle_calls = 0;
int counting_get_output_handle(zel_driver*) { return ++output_handle_calls, 7; }
int open_result = 1;
const char* opened_title = nullptr;
int opened_width = 0;
// Keeps the title and width it was opened with and returns open_result; the height is ignored.
int recording_open(zel_driver*, const char* title, int width, int) {
    opened_title = title;
    opened_width = width;
    return open_result;
}

}  // namespace

// The start-up driver must be a separate default object with unset start and stop slots, which
// zel_start and zel_stop skip; its answers are -1, null frame, null listener, the argb32[] frame
// type and a close that returns 1.
TEST(Zel, StartUpRegistersNullAndMakesAnotherDefaultCurrent) {
    dictionary* dict = get_dictionary();
    atom* name = dict->get_atom(dict, "null");
    ASSERT_NE(name, nullptr);
    ordered_map* registry = get_zel_driver_registry();
    // The registry is keyed by the value of the interned atom, not by the string.
    ordered_map_result registered = registry->get(registry, atom_get_value(name));
    ASSERT_TRUE(registered.found);

    zel_driver* current = zel_current_driver();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current, registered.value);  // a fresh default, not the registered one
    EXPECT_EQ(current->start, nullptr);
    EXPECT_EQ(current->stop, nullptr);
    zel_start();  // unset slots are skipped
    zel_stop();
    EXPECT_EQ(zel_get_output_handle(), -1);
    EXPECT_EQ(zel_get_frame(), nullptr);
    EXPECT_EQ(zel_get_event_listener(), nullptr);
    atom* type = zel_get_frame_type();
    EXPECT_EQ(type, dict->get_atom(dict, "argb32[]"));
    EXPECT_EQ(zel_close(), 1);
    zel_present(nullptr, 1);
}

// zel_get_output_handle calls get_output_handle only once has_output_handle answers nonzero; until
// then it returns -1 without calling it.
TEST(Zel, OutputHandleAsksTheDriverOnlyWhenItHasOne) {
    zel_driver* driver = zel_driver_instantiate(nullptr);
    driver->open = recording_open;
    driver->get_output_handle = counting_get_output_handle;
    put_zel_driver("zel-test-handle", driver);
    ASSERT_EQ(zel_open("zel-test-handle", "t", 1, 1), 1);
    EXPECT_EQ(zel_get_output_handle(), -1);
    EXPECT_EQ(output_handle_calls, 0);
    // A lambda without captures converts to the plain function pointer the slot holds.
    driver->has_output_handle = [](zel_driver*) { return 1; };
    EXPECT_EQ(zel_get_output_handle(), 7);
    EXPECT_EQ(output_handle_calls, 1);
}

// Registering a name again logs exactly one warning, and the later driver is the one zel_open
// uses.
TEST(Zel, SecondRegistrationWarnsAndReplaces) {
    log_capture capture;
    static zel_driver replaced;  // caller storage: nothing to free once it is replaced
    zel_driver* first = zel_driver_instantiate(&replaced);
    zel_driver* second = zel_driver_instantiate(nullptr);
    second->open = recording_open;
    put_zel_driver("zel-test-twice", first);
    EXPECT_EQ(capture.size(), 0u);
    put_zel_driver("zel-test-twice", second);
    EXPECT_EQ(capture.count("QUIL_DEMOS_SYSTEM_ZEL_DRIVER", LOG_WARNING,
                            "Redefining zel driver 'zel-test-twice'\n"),
              1u);

    // Set here so the test does not depend on what an earlier test left in open_result.
    open_result = 1;
    EXPECT_EQ(zel_open("zel-test-twice", "title", 320, 200), 1);
    EXPECT_EQ(zel_current_driver(), second);
    EXPECT_STREQ(opened_title, "title");
    EXPECT_EQ(opened_width, 320);
}

// A driver whose open fails still becomes current, and 0 is returned.
TEST(Zel, FailedOpenLeavesTheDriverCurrent) {
    zel_driver* driver = zel_driver_instantiate(nullptr);
    driver->open = recording_open;
    put_zel_driver("zel-test-fails", driver);
    open_result = 0;
    EXPECT_EQ(zel_open("zel-test-fails", "t", 1, 1), 0);
    EXPECT_EQ(zel_current_driver(), driver);
    open_result = 1;

    // The registered null driver opens as a failure too, but becomes current.
    EXPECT_EQ(zel_open("null", "t", 1, 1), 0);
    EXPECT_NE(zel_current_driver(), driver);
}

// A name that was never registered logs an error, returns 0 and leaves the previous driver
// current.
TEST(Zel, UnknownNameFailsAndKeepsTheCurrentDriver) {
    zel_driver* before = zel_current_driver();
    log_capture capture;
    EXPECT_EQ(zel_open("zel-test-never-registered", "t", 1, 1), 0);
    EXPECT_EQ(zel_current_driver(), before);
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM_ZEL_DRIVER", LOG_ERROR,
                                 "couldn't find driver zel-test-never-registered"));
}
