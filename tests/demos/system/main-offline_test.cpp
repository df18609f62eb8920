#include "demos/system/main-offline.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/video_effect.h"
#include "demos/system/zel.h"
#include "demos/system/zel_disk_driver.h"
#include "tests/demos/system/file_size_limit.h"
#include "tests/demos/system/scratch_dir.h"
#include "tests/scripting/counting_allocator.h"
#include "tests/support/log_capture.h"

namespace {

// Each frame is filled with its own time; each audio part with 0.25.
void paint_time(effect* self, void* frame, double t) {
    argb32_video_effect* e = reinterpret_cast<argb32_video_effect*>(self);
    uint32_t* pixels = static_cast<uint32_t*>(frame);
    for (int i = 0; i < e->width * e->height; i++) pixels[i] = 0xFF000000u | uint32_t(t);
}

void quarter(audio_effect* self, audio_area* part, double) {
    for (int i = 0; i < part->count * self->channels; i++)
        part->buffer[part->offset * self->channels + i] = 0.25f;
}

struct OfflineLoopTest : ::testing::Test {
    scratch_dir dir;
    demo* d = get_demo();
    void SetUp() override {
        argb32_video_effect* video = argb32_video_effect_instantiate(nullptr);
        video->base.compute = paint_time;
        audio_effect* audio = audio_effect_instantiate(nullptr);
        audio->compute_part = quarter;
        d->set_video_effect(d, &video->base);
        d->set_audio_effect(d, &audio->base);
        d->name = "intro";
        d->width = 4;
        d->height = 3;
        d->sample_rate = 44100;
        d->audio_device = "default";
        d->frame_period = 20.0;
        d->running = 1;
        d->no_sound = 0;
        d->offline = 1;
        // The registered "disk" driver numbers its files for the whole process: start at 0.
        zel_open("disk", "reset", 1, 1);
        reinterpret_cast<zel_disk_driver*>(zel_current_driver())->frame_counter = 0;
        zel_close();
    }
    // Runs the loop, expecting the given exit status, and returns what it printed on the
    // standard output.
    std::string run(int status = 0) {
        fflush(stdout);
        int saved = dup(1);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        close(out);
        EXPECT_EQ(status, demo_run(d));  // the loop's status, passed on
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        std::vector<uint8_t> bytes = scratch_dir::read("stdout.txt");
        return std::string(bytes.begin(), bytes.end());
    }
    // "frames size" of the sound file, read by an independent reader that takes every frame
    // its header promises.
    static std::string wav_check() {
        return scratch_dir::python(
            "import os, sys, wave; w = wave.open(sys.argv[1]); n = w.getnframes(); "
            "assert len(w.readframes(n)) == 4 * n; print(n, os.path.getsize(sys.argv[1]))",
            "intro.wav");
    }
    static std::string wav_frames() {
        return scratch_dir::python("import sys, wave; print(wave.open(sys.argv[1]).getnframes())",
                                   "intro.wav");
    }
};

#define UP "\033[1A"

TEST_F(OfflineLoopTest, AudioLedInterleavesBlocksAndFramesInTimeOrder) {
    d->duration = 100.0;  // n_audio = 2 blocks of 92.88 ms, n_video = 5 frames of 20 ms
    EXPECT_EQ("diskwriting:\n"
              "\taudio frame: 0/2 [0.000000]\n" UP
              "\taudio frame: 1/2 [92.879819]\n"
              "\tvideo frame: 0/5 [0.000000]\n" UP
              "\tvideo frame: 1/5 [20.000000]\n" UP
              "\tvideo frame: 2/5 [40.000000]\n" UP
              "\tvideo frame: 3/5 [60.000000]\n" UP
              "\tvideo frame: 4/5 [80.000000]\n" UP
              "\033[1B\n"
              "diskwriting done.\n",
              run());
    EXPECT_EQ(5, scratch_dir::count(".tga"));
    EXPECT_EQ("8192\n", wav_frames());
    EXPECT_EQ(44100, d->sample_rate);
    EXPECT_EQ(4096, d->frames_per_buffer);
    // Frame 3 was computed at 60 ms; the sound is 0.25 of full scale.
    std::vector<uint8_t> tga = scratch_dir::read("intro-0000000003.tga");
    ASSERT_EQ(18u + 4 * 3 * 3 + 26, tga.size());
    EXPECT_EQ(60, tga[18]);
    EXPECT_EQ("8192\n", wav_frames());
    EXPECT_EQ("(8192, 8192)\n",
              scratch_dir::python("import sys, wave, struct; w = wave.open(sys.argv[1]); "
                                  "print(struct.unpack('<2h', w.readframes(1)))",
                                  "intro.wav"));
}

TEST_F(OfflineLoopTest, OneSecondWritesTwelveBlocksAndFiftyOneFrames) {
    d->duration = 1000.0;
    run();
    EXPECT_EQ(51, scratch_dir::count(".tga"));
    EXPECT_TRUE(scratch_dir::exists("intro-0000000050.tga"));
    EXPECT_EQ(std::to_string(12 * 4096) + "\n", wav_frames());
}

TEST_F(OfflineLoopTest, VideoLedWhenFramesAreLongerThanBlocks) {
    d->frame_period = 100.0;
    d->duration = 200.0;  // n_video = 2, n_audio = 3
    EXPECT_EQ("diskwriting:\n"
              "\tvideo frame: 0/2 [0.000000]\n" UP
              "\tvideo frame: 1/2 [100.000000]\n"
              "\taudio frame: 0/3 [0.000000]\n" UP
              "\taudio frame: 1/3 [92.879819]\n" UP UP
              "\tvideo frame: 2/2 [200.000000]\n"
              "\taudio frame: 2/3 [185.759637]\n" UP
              "diskwriting done.\n",
              run());
    EXPECT_EQ(3, scratch_dir::count(".tga"));
    EXPECT_EQ("12288\n", wav_frames());
}

TEST_F(OfflineLoopTest, WithoutSoundOnlyFramesAtTheTimeAfterTheirStep) {
    d->no_sound = 1;
    d->duration = 60.0;
    EXPECT_EQ("diskwriting:\n"
              "\tvideo frame: 0/3 [20.000000]\n" UP
              "\tvideo frame: 1/3 [40.000000]\n" UP
              "\tvideo frame: 2/3 [60.000000]\n",
              run());
    EXPECT_EQ(3, scratch_dir::count(".tga"));
    EXPECT_FALSE(scratch_dir::exists("intro.wav"));
    EXPECT_EQ(0, scratch_dir::read("intro-0000000000.tga")[18]);  // computed at 0
}

TEST_F(OfflineLoopTest, AnAudioOpenFailureEndsTheRunBeforeAnythingElse) {
    d->name = "no/such/dir/intro";
    d->duration = 0.0;
    zel_driver* before = zel_current_driver();
    log_capture capture;
    EXPECT_EQ("", run(1));
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM_OFFLINE", LOG_ERROR, "audio: cannot open."));
    EXPECT_EQ(before, zel_current_driver());
    EXPECT_EQ(300000.0, d->duration);  // no duration: five minutes
}

TEST_F(OfflineLoopTest, NoAudioEffectEndsTheRunWithTheSoundFileClosed) {
    d->set_audio_effect(d, nullptr);
    log_capture capture;
    EXPECT_EQ("", run(1));
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM_OFFLINE", LOG_ERROR,
                                 "audio: couldn't configure demo."));
    EXPECT_EQ("0 44\n", wav_check());  // opened before the failure: finished, not left open
}

// A video side that cannot be opened or has no effect is logged; the run goes on and writes
// the sound, and no frame is computed into a buffer that does not exist.
TEST_F(OfflineLoopTest, AVideoDriverThatDoesNotOpenIsLoggedAndTheRunGoesOn) {
    d->duration = 100.0;
    d->width = 0;
    log_capture capture;
    run(1);  // the sound is there, the pictures are not: not a complete render
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM_OFFLINE", LOG_ERROR, "video: cannot open."));
    EXPECT_EQ(0, scratch_dir::count(".tga"));
    EXPECT_EQ("8192\n", wav_frames());
    for (const auto& line : capture.lines())
        EXPECT_TRUE(line.category != "QUIL_DEMOS_SYSTEM_OFFLINE" || line.function == "main_offline_loop");
}

TEST_F(OfflineLoopTest, NoVideoEffectIsLoggedAndBlackFramesAreWritten) {
    d->duration = 100.0;
    d->set_video_effect(d, nullptr);
    log_capture capture;
    run(1);
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM_OFFLINE", LOG_ERROR,
                                 "video: couldn't configure demo."));
    EXPECT_EQ(5, scratch_dir::count(".tga"));
    EXPECT_EQ(0, scratch_dir::read("intro-0000000000.tga")[18]);
    EXPECT_EQ("8192\n", wav_frames());
}

}  // namespace

namespace {

// A run gives back what it made: a second run in the same process leaves no framework object
// behind (before, each run left the two event sources it replaced).
TEST_F(OfflineLoopTest, RunsAfterTheFirstLeaveNothingBehind) {
    d->duration = 100.0;
    run();
    d->running = 1;
    pushed_counting_allocator counting;
    run();
    counting.pop();
    EXPECT_GT(counting.allocations(), 0);
    EXPECT_EQ(counting.allocations(), counting.frees());
    // The demo takes events from no source of a finished run but the video driver's, which
    // feeds the root listener once.
    EXPECT_EQ(nullptr, d->event_source);
    event_listener* video = d->video_event_source;
    ASSERT_NE(nullptr, video);
    EXPECT_EQ(1u, video->children.size(&video->children));
}

// A frame file that takes nothing stops the render there: no later item is rendered, the sound
// file holds the blocks written before and is valid, and the run fails.
TEST_F(OfflineLoopTest, AFrameThatCannotBeWrittenStopsTheRender) {
    d->duration = 1000.0;
    ASSERT_EQ(0, symlink("/dev/full", "intro-0000000002.tga"));
    log_capture capture;
    EXPECT_EQ("diskwriting:\n"
              "\taudio frame: 0/11 [0.000000]\n" UP
              "\taudio frame: 1/11 [92.879819]\n"
              "\tvideo frame: 0/50 [0.000000]\n" UP
              "\tvideo frame: 1/50 [20.000000]\n" UP
              "\033[1B\n",
              run(1));
    EXPECT_TRUE(capture.contains(
        "QUIL_DEMOS_SYSTEM_ZEL_DISK", LOG_ERROR,
        "video: couldn't close 'intro-0000000002.tga'. (No space left on device)"));
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM_OFFLINE", LOG_ERROR,
                                 "diskwriting stopped: output was lost."));
    EXPECT_EQ(2, scratch_dir::count(".tga") - 1);  // frames 0 and 1, and the device's name
    EXPECT_EQ("8192 32812\n", wav_check());
    EXPECT_EQ(0, d->running);
}

// The sound file meets a full disk (here: a file size limit) after 36 864 bytes: the render
// stops at that block and the WAV left behind is valid for the frames it holds.
TEST_F(OfflineLoopTest, AFullDiskForTheSoundStopsTheRender) {
    d->duration = 1000.0;
    int status = with_file_size_limit(36864, [&] {
        if (!freopen("stdout.txt", "w", stdout)) return 4;
        log_capture capture;
        int result = demo_run(d);
        bool said = capture.contains("QUIL_DEMOS_SYSTEM_PAN_DISK", LOG_ERROR,
                                     "audio: couldn't write 'intro.wav'. (File too large)");
        return result | (said ? 0 : 2);
    });
    EXPECT_EQ(1, status);
    std::vector<uint8_t> out = scratch_dir::read("stdout.txt");
    EXPECT_EQ(std::string::npos, std::string(out.begin(), out.end()).find("done"));
    EXPECT_EQ("9205 36864\n", wav_check());
    EXPECT_FALSE(scratch_dir::exists("intro-0000000010.tga"));  // 10 frames come after block 2
}

}  // namespace
