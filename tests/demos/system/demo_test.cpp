/*
 * Tests the demo record. get_demo builds one shared, configured instance, while demo_instantiate
 * fills storage the caller provides and leaves configuration out. The tests cover set_time's
 * stopping rule, send evaluating at once versus post queueing, event sources bound once to the
 * root listener, and present forwarding frames to the currently open zel driver. Each test with
 * local storage zeroes header.mark before demo_instantiate and ends with object_retire.
 */
#include "demos/system/demo.h"

#include <gtest/gtest.h>

#include <vector>

#include "demos/system/event.h"
#include "demos/system/event_listener.h"
#include "demos/system/zel.h"
#include "demos/system/zel_driver.h"
#include "scripting/bytecode_stream.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"

namespace {

// Repeated calls return the same pointer, so these defaults are those of the one shared record.
TEST(DemoTest, GetDemoMakesOneRecordWithTheDefaults) {
    demo* d = get_demo();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(get_demo(), d);
    EXPECT_STREQ(d->name, "");
    EXPECT_EQ(d->running, 1);
    EXPECT_EQ(d->width, 640);
    EXPECT_EQ(d->height, 480);
    EXPECT_EQ(d->video_hint, 2);
    EXPECT_EQ(d->frame_period, 20.0);
    EXPECT_STREQ(d->audio_device, "default");
    EXPECT_EQ(d->sample_rate, 44100);
    EXPECT_EQ(d->audio_hint, 8);
    EXPECT_EQ(d->duration, 265071.8801466388);
    EXPECT_EQ(d->frames_per_buffer, 0);
    EXPECT_EQ(d->offline, 0);
    EXPECT_EQ(d->video_effect, nullptr);
    EXPECT_EQ(d->router.base.base.receive, wildcard_router_receive);
}

// set_time always stores the time. It clears running only when the duration is non-negative and
// the time is past it: 1000 at 1001 stops, 1000 at 1000 runs on, -1 never stops, and 0 at 0 runs
// on.
TEST(DemoTest, SetTimeStopsTheRunOnlyPastANonNegativeDuration) {
    demo storage;
    storage.header.mark = 0;
    demo* d = demo_instantiate(&storage);
    EXPECT_EQ(d->width, 0);  // configuration is left to get_demo and main
    struct Case { double duration; double time; int running; };
    const Case cases[] = {{1000.0, 1000.0, 1}, {1000.0, 1001.0, 0}, {-1.0, 1e12, 1}, {0.0, 0.0, 1}};
    for (const auto& c : cases) {
        d->running = 1;
        d->duration = c.duration;
        d->set_time(d, c.time);
        EXPECT_EQ(d->time, c.time);
        EXPECT_EQ(d->running, c.running) << c.duration << " at " << c.time;
    }
    object_retire(d);
}

std::vector<int> modes;
void set_mode(receiver*, int mode, message_stamp*) { modes.push_back(mode); }

// "set-mode" is defined with an integer description, so send compiles "integer:1 set-mode" and
// calls set_mode with 1 before returning. The post with a stamp at time 10 only queues the
// program, so the count stays 1.
TEST(DemoTest, SendIsEvaluatedAtOnceThroughTheRouter) {
    demo storage;
    storage.header.mark = 0;
    demo* d = demo_instantiate(&storage);
    receiver* r = &d->router.base.base;
    dictionary* dict = get_dictionary();
    bytecode_stream* description = compile_cstring("integer", nullptr);
    r->define(r, dict->new_atom(dict, "set-mode"), description,
              reinterpret_cast<message_handler>(set_mode));
    object_retire(description);
    modes.clear();
    d->send(d, "integer:1 set-mode");
    EXPECT_EQ(modes, (std::vector<int>{1}));

    message_stamp* later = message_stamp_instantiate(nullptr);
    later->time = 10;
    d->post(d, compile_cstring("integer:0 set-mode", nullptr), later);
    EXPECT_EQ(modes.size(), 1u);  // queued, not evaluated
    object_retire(d);
}

int reached = 0;
void count_event(event_listener*, event*) { ++reached; }

// One binding with signature "*" under the root listener sends every event to `production`.
// Setting the same source twice adds a single binding, and replacing the video source with null
// keeps the binding already made for `second`. One event through each source therefore reaches the
// counter 2 times, not 3 or more.
TEST(DemoTest, EverySourceFeedsTheRootListenerOnce) {
    demo storage;
    storage.header.mark = 0;
    demo* d = demo_instantiate(&storage);
    event_listener* production = event_listener_instantiate(nullptr);
    production->handle = count_event;
    event_binding* all = event_binding_instantiate(nullptr);
    all->set_signature(all, "*");
    all->target = production;
    d->root_listener.add_child(&d->root_listener, all);

    event_listener first_storage, second_storage;
    first_storage.header.mark = second_storage.header.mark = 0;
    event_listener* first = event_listener_instantiate(&first_storage);
    event_listener* second = event_listener_instantiate(&second_storage);
    d->set_event_source(d, first);
    d->set_event_source(d, first);  // the same source again adds no second binding
    d->set_video_event_source(d, second);
    d->set_video_event_source(d, nullptr);  // stored, and nothing is added to null
    EXPECT_EQ(d->video_event_source, nullptr);

    event e;
    e.header.mark = 0;
    event_instantiate(&e);
    event_from_text(&e, "mouse move");
    reached = 0;
    first->handle(first, &e);
    second->handle(second, &e);  // an earlier source keeps its binding
    EXPECT_EQ(reached, 2);
    event_clear(&e);

    // Cleanup releases the sources' children first, then the binding's signature and the binding,
    // then the production listener and the demo.
    for (event_listener* l : {first, second}) l->children.destroy(&l->children);
    event_clear(&all->signature.base);
    object_retire(all);
    production->children.destroy(&production->children);
    object_retire(production);
    object_retire(d);
}

std::vector<std::pair<void*, int>> presented;
void record_present(zel_driver*, void* frame, int flag) { presented.push_back({frame, flag}); }
int open_always(zel_driver*, const char*, int, int) { return 1; }

// A driver that always opens is registered and opened by name, so the demo's present goes to it. A
// null frame is not forwarded; a real frame arrives with flag 1.
TEST(DemoTest, PresentHandsARealFrameToTheCurrentVideoDriver) {
    zel_driver* driver = zel_driver_instantiate(nullptr);
    driver->open = open_always;
    driver->present = record_present;
    put_zel_driver("demo-test-present", driver);
    ASSERT_TRUE(zel_open("demo-test-present", "t", 4, 4));
    demo storage;
    storage.header.mark = 0;
    demo* d = demo_instantiate(&storage);
    int frame = 0;
    d->present(d, nullptr);
    d->present(d, &frame);
    EXPECT_EQ(presented, (std::vector<std::pair<void*, int>>{{&frame, 1}}));
    object_retire(d);
}

}  // namespace
