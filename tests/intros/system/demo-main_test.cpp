// The production's effects, clock and key listener: the start hook's once-only run, the sample
// rate's conversion, the two clocks, compute_part's placement, the key events that reach the
// game, and the module's log functions.
#include "intros/system/demo-main.h"

#include <gtest/gtest.h>

#include <vector>

#include "demos/system/demo.h"
#include "demos/system/event.h"
#include "demos/system/event_listener.h"
#include "intro/game.h"
#include "intro/keys.h"
#include "intro/screens.h"
#include "library/clock.h"
#include "library/log.h"
#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"

// Declared here so the log test can raise this category's threshold and then let it inherit again.
extern log_category log_category_QUIL_INTROS_SYSTEM;

namespace {

// A configure hook that always reports failure.
int refuse(effect*) { return 0; }

struct DemoMain : ::testing::Test {
    // Every test starts with production values reset and sound on; TearDown destroys any game so
    // none is left for the next test.
    void SetUp() override {
        intro_reset_production_values();
        get_demo()->no_sound = 0;
    }
    void TearDown() override {
        intro_destroy_game();
        intro_reset_production_values();
    }
};

TEST_F(DemoMain, TheStartHookRunsOnceAtTheFirstSuccessfulConfigure) {
    intro_audio_effect* audio = intro_audio_effect_instantiate(nullptr);
    intro_video_effect* video = intro_video_effect_instantiate(nullptr);
    effect* a = &audio->base.base;
    effect* v = &video->base.base;

    // A failing base configure: not ready, and the hook is not taken as run.
    audio->saved_configure = refuse;
    EXPECT_EQ(a->configure(a), 0);
    EXPECT_FALSE(intro_started());

    audio->saved_configure = core_effect_configure;
    EXPECT_EQ(a->configure(a), 1);
    EXPECT_TRUE(intro_started());
    // After the start, the video effect configures normally as long as its own base succeeds.
    EXPECT_EQ(v->configure(v), 1);
    video->saved_configure = refuse;
    EXPECT_EQ(v->configure(v), 0) << "a failing base still fails after the start";
    EXPECT_TRUE(intro_started());
}

TEST_F(DemoMain, SampleCountsBecomeMillisecondsAtTheFormatsRate) {
    // Before any format is set, 441 samples give 10 ms, the rate of 44100 per second; at 48000 the
    // same count gives 441 / 48 = 9.1875 ms.
    EXPECT_EQ(intro_samples_to_ms(441), 10.0);
    // A game must exist so the frames per buffer can be seen in its audio_frames.
    intro_create_game();
    audio_effect* a = &intro_audio_effect_instantiate(nullptr)->base;
    a->set_format(a, 48000, 512, 2);
    EXPECT_EQ(intro_samples_to_ms(441), 9.1875);
    EXPECT_EQ(a->sample_rate, 48000) << "the base keeps the format too";
    EXPECT_EQ(intro_frames_per_buffer(), 512);
    EXPECT_EQ(intro_game->audio_frames.load(), 512);
}

TEST_F(DemoMain, ComputePartFillsItsPieceAndPublishesTheClock) {
    audio_effect* a = &intro_audio_effect_instantiate(nullptr)->base;
    a->set_format(a, 44100, 64, 2);
    // 128 floats of 7.0, so any position compute_part writes stands out.
    std::vector<float> buffer(2 * 64, 7.0f);
    audio_area area = {buffer.data(), 16, 32};
    a->compute_part(a, &area, 1234.5);
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(i);
        // Only positions 32 to 95 are zeroed; every other float keeps its 7.0.
        EXPECT_EQ(buffer[i], i >= 32 && i < 96 ? 0.0f : 7.0f) << "silence without a record";
    }
    // The time given to compute_part becomes both the part time and the clock.
    EXPECT_EQ(intro_part_time(), 1234.5);
    EXPECT_EQ(intro_clock(), 1234.5);

    // No-sound mode: the high-resolution clock, never the part time.
    get_demo()->no_sound = 1;
    // Reading clock_get_time before and after brackets the value intro_clock must return.
    const double before = clock_get_time();
    const double now = intro_clock();
    const double after = clock_get_time();
    get_demo()->no_sound = 0;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST_F(DemoMain, TheVideoEffectBuildsTheGameAtItsAreaAndDestroysItAtClose) {
    intro_video_effect* video = intro_video_effect_instantiate(nullptr);
    effect* v = &video->base.base;
    EXPECT_EQ(v->get_frame_type(v), opengl_frame_effect_frame_type());
    EXPECT_EQ(v->compute, intro_video_compute);
    // Setting the area, even a null one, builds the game with a state change pending.
    v->set_area(v, nullptr);
    ASSERT_NE(intro_game, nullptr);
    EXPECT_TRUE(intro_game->state_change_pending);
    // close reports success and clears intro_game.
    EXPECT_EQ(v->close(v), 1);
    EXPECT_EQ(intro_game, nullptr);
}

// A key event as the input layer makes it: "key" direction name 0.
event* key(const char* direction, const char* name) {
    dictionary* d = get_dictionary();
    event* e = key_event_instantiate(nullptr);
    // Items 1 and 2 receive the direction and key name as atoms.
    for (uint32_t i = 1; i < 3; ++i) {
        e->items[i].value = atom_get_value(d->new_atom(d, i == 1 ? direction : name));
        e->items[i].type = d->get_atom(d, "atom");
    }
    // Item 3 is typed as an integer and keeps the value the event was made with.
    e->items[3].type = d->get_atom(d, "integer");
    return e;
}

TEST_F(DemoMain, KeyEventsReachTheGameThroughTheBinding) {
    intro_create_game();
    // The play screen, with no state change pending, is the state in which keys reach the avatar.
    intro_game->state = SCREEN_PLAY;
    intro_game->state_change_pending = false;
    event_binding* binding = intro_make_key_binding();
    ASSERT_NE(binding->target, nullptr);
    EXPECT_EQ(binding->target->handle, intro_key_handle);

    struct Case {
        const char* direction;
        const char* name;
        int key;  // the avatar key that must change, or -1 for none
        bool held;
    };
    // Avatar keys run left, right, up, down, so "left" is 0 and "down" is 3. "space" and
    // "left-shift" change none of them.
    const Case cases[] = {
        {"down", "left", 0, true},  {"down", "down", 3, true}, {"up", "left", 0, false},
        {"down", "space", -1, false}, {"down", "left-shift", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.direction << " " << c.name);
        bool before[4];
        // Snapshot of the keys, so every key other than the expected one can be checked as
        // unchanged.
        std::copy(intro_game->avatar.keys, intro_game->avatar.keys + 4, before);
        event* e = key(c.direction, c.name);
        EXPECT_TRUE(binding->signature.match(&binding->signature, e));
        binding->target->handle(binding->target, e);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(intro_game->avatar.keys[k], k == c.key ? c.held : before[k]) << k;
        // Each event is cleared and retired so the next case starts with a fresh one.
        event_clear(e);
        object_retire(e);
    }
    // Not a key event: the binding does not take it.
    event* mouse = mouse_button_event_instantiate(nullptr);
    EXPECT_FALSE(binding->signature.match(&binding->signature, mouse));
    event_clear(mouse);
    object_retire(mouse);

    // Releases the listener's children, the listener, the signature and the binding that
    // intro_make_key_binding built.
    event_listener* target = binding->target;
    target->children.destroy(&target->children);
    object_retire(target);
    event_clear(&binding->signature.base);
    object_retire(binding);
}

TEST_F(DemoMain, LogFunctionsQuitAndTheDeviceContext) {
    log_capture capture;
    error("one");
    // Both overloads log under this category, and each line records which function produced it.
    error("two", true);
    const auto lines = capture.lines_of("QUIL_INTROS_SYSTEM");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, LOG_ERROR);
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[0].function, "void error(const char*)");
    EXPECT_EQ(lines[1].function, "void error(const char*, bool)");
    EXPECT_EQ(lines[1].file, "intros/system/demo-main.cpp");
    // Trace level lets info through; inheriting afterwards restores the category's usual
    // threshold.
    log_setThreshold(&log_category_QUIL_INTROS_SYSTEM, LOG_TRACE);
    // The text is logged as given; "%d" is not read as a format.
    info("%d no format");
    log_inheritThreshold(&log_category_QUIL_INTROS_SYSTEM);
    ASSERT_EQ(capture.lines_of("QUIL_INTROS_SYSTEM").size(), 3u);
    EXPECT_EQ(capture.lines_of("QUIL_INTROS_SYSTEM")[2].text, "%d no format");
    EXPECT_EQ(capture.lines_of("QUIL_INTROS_SYSTEM")[2].function, "void info(const char*)");

    demo* d = get_demo();
    d->running = 1;
    // intro_quit clears the demo's running flag.
    intro_quit();
    EXPECT_EQ(d->running, 0);
    EXPECT_EQ(intro_window_dc(), nullptr);
}

}  // namespace
