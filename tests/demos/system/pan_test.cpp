// The audio front: registration by name, opening by name, the start-up null driver.
#include "demos/system/pan.h"

#include <gtest/gtest.h>

#include "library/ordered_map.h"
#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"

namespace {

// Sets what recording_open returns. A test that sets it to 0 puts it back to 1.
int open_result = 1;
int opened_rate = 0;
int recording_open(pan_driver*, const char*, int rate) {
    opened_rate = rate;
    return open_result;
}

// Starts from a null driver and swaps in the recording open, so tests see the rate they opened
// with.
pan_driver* test_driver() {
    pan_driver* driver = null_pan_driver_instantiate();  // registered: kept to the end
    driver->open = recording_open;
    return driver;
}

}  // namespace

// Runs first in this program: nothing has opened a driver yet.
TEST(Pan, StartUpRegistersNullAndMakesAnotherNullDriverCurrent) {
    dictionary* dict = get_dictionary();
    atom* name = dict->get_atom(dict, "null");
    ASSERT_NE(name, nullptr);
    ordered_map* registry = get_pan_driver_registry();
    ordered_map_result registered = registry->get(registry, atom_get_value(name));
    ASSERT_TRUE(registered.found);
    // The current start-up driver is a separate null instance, not the one stored under "null".
    EXPECT_NE(pan_current_driver(), registered.value);

    EXPECT_EQ(pan_get_time(), 0.0);
    EXPECT_EQ(pan_get_frames_per_buffer(), 32);
    EXPECT_EQ(pan_get_sample_rate(), 0);
    EXPECT_EQ(pan_is_offline(), 0);
    EXPECT_EQ(pan_get_output_handle(), 0);
    pan_write(nullptr);
}

TEST(Pan, SecondRegistrationWarnsAndReplaces) {
    log_capture capture;
    // Static storage given to pan_driver_instantiate, which outlives the test once the second
    // registration replaces it.
    static pan_driver replaced;  // caller storage: nothing to free once it is replaced
    pan_driver* first = pan_driver_instantiate(&replaced);
    pan_driver* second = test_driver();
    put_pan_driver("pan-test-twice", first);
    EXPECT_EQ(capture.size(), 0u);
    put_pan_driver("pan-test-twice", second);
    EXPECT_EQ(capture.count("PAN_DRIVER", LOG_WARNING,
                            "Redefining pan driver 'pan-test-twice'\n"),
              1u);
    open_result = 1;
    EXPECT_EQ(pan_open("pan-test-twice", "default", 22050), 1);
    EXPECT_EQ(pan_current_driver(), second);
    EXPECT_EQ(opened_rate, 22050);
}

TEST(Pan, FailedOpenLeavesTheDriverCurrent) {
    pan_driver* driver = test_driver();
    put_pan_driver("pan-test-fails", driver);
    open_result = 0;
    EXPECT_EQ(pan_open("pan-test-fails", "default", 44100), 0);
    // A failed open still leaves the driver current.
    EXPECT_EQ(pan_current_driver(), driver);
    open_result = 1;
}

TEST(Pan, UnknownNameWarnsAndKeepsTheCurrentDriver) {
    pan_driver* before = pan_current_driver();
    log_capture capture;
    // An unknown name returns 0 and keeps whichever driver was current before.
    EXPECT_EQ(pan_open("pan-test-never-registered", "default", 44100), 0);
    EXPECT_EQ(pan_current_driver(), before);
    EXPECT_TRUE(capture.contains("PAN_DRIVER", LOG_WARNING,
                                 "driver 'pan-test-never-registered' not found."));
}
