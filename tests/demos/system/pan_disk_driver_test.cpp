#include "demos/system/pan_disk_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "demos/system/demo.h"
#include "demos/system/pan.h"
#include "tests/demos/system/file_size_limit.h"
#include "tests/demos/system/scratch_dir.h"
#include "tests/support/log_capture.h"

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct PanDiskDriverTest : ::testing::Test {
    scratch_dir dir;
    pan_disk_driver* disk = pan_disk_driver_instantiate(nullptr);
    pan_driver* d = &disk->base;
    std::vector<float> block = std::vector<float>(2 * PAN_DISK_FRAMES_PER_BUFFER);
    void SetUp() override { get_demo()->name = "intro"; }
    void TearDown() override {
        d->close(d);
        object_retire(disk);
    }
    void fill(float left, float right) {
        for (size_t i = 0; i < block.size(); i += 2) {
            block[i] = left;
            block[i + 1] = right;
        }
    }
};

TEST_F(PanDiskDriverTest, WritesA16BitStereoWavWhoseTimeIsTheFramesWritten) {
    ASSERT_EQ(1, d->open(d, "unused", 44100));
    EXPECT_EQ(44100, d->get_sample_rate(d));
    EXPECT_EQ(4096, d->get_frames_per_buffer(d));
    EXPECT_EQ(1, d->is_offline(d));
    EXPECT_EQ(1, d->has_output_handle(d));
    EXPECT_NE(0, d->get_output_handle(d));
    fill(0.5f, -1.0f);
    d->write(d, block.data());  // before start: nothing
    EXPECT_EQ(0.0, d->get_time(d));
    d->start(d);
    for (int i = 0; i < 3; i++) d->write(d, block.data());
    EXPECT_NEAR(278.64, d->get_time(d), 0.01);
    d->stop(d);
    d->write(d, block.data());  // after stop: nothing
    EXPECT_NEAR(278.64, d->get_time(d), 0.01);
    EXPECT_EQ(1, d->close(d));

    std::vector<uint8_t> f = scratch_dir::read("intro.wav");
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(0, memcmp(f.data(), "RIFF", 4));
    EXPECT_EQ(f.size() - 8, le32(&f[4]));
    EXPECT_EQ(0, memcmp(f.data() + 8, "WAVE", 4));
    size_t data_size = 0;
    for (size_t i = 12; i + 8 <= f.size(); i += 8 + le32(&f[i + 4])) {
        if (memcmp(&f[i], "fmt ", 4) == 0) {
            EXPECT_EQ(1, le16(&f[i + 8]));            // PCM
            EXPECT_EQ(2, le16(&f[i + 10]));           // channels
            EXPECT_EQ(44100u, le32(&f[i + 12]));      // rate
            EXPECT_EQ(176400u, le32(&f[i + 16]));     // byte rate
            EXPECT_EQ(4, le16(&f[i + 20]));           // block align
            EXPECT_EQ(16, le16(&f[i + 22]));          // bits
        }
        if (memcmp(&f[i], "data", 4) == 0) data_size = le32(&f[i + 4]);
    }
    EXPECT_EQ(12288u * 4, data_size);
    // An independent reader agrees; 0.5 is half of full scale and -1.0 the negative full scale.
    std::string out = scratch_dir::python(
        "import sys, wave, struct; w = wave.open(sys.argv[1]); "
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()); "
        "l, r = struct.unpack('<2h', w.readframes(1)); print(abs(l - 16384) <= 1, r <= -32767)",
        "intro.wav");
    EXPECT_EQ("2 2 44100 12288\nTrue True\n", out);
}

TEST_F(PanDiskDriverTest, SamplesBeyondFullScaleAreClipped) {
    ASSERT_EQ(1, d->open(d, "", 8000));
    d->start(d);
    fill(1.5f, -3.0f);
    d->write(d, block.data());
    d->close(d);
    EXPECT_EQ("(32767, -32768)\n",
              scratch_dir::python("import sys, wave, struct; w = wave.open(sys.argv[1]); "
                                  "print(struct.unpack('<2h', w.readframes(1)))",
                                  "intro.wav"));
}

TEST_F(PanDiskDriverTest, StartAfterStopRestartsTheTimeAndAppends) {
    ASSERT_EQ(1, d->open(d, "", 44100));
    fill(0.0f, 0.0f);
    d->start(d);
    d->write(d, block.data());
    d->stop(d);
    d->start(d);
    EXPECT_EQ(0.0, d->get_time(d));
    d->write(d, block.data());
    d->close(d);
    EXPECT_EQ("8192\n", scratch_dir::python("import sys, wave; print(wave.open(sys.argv[1]).getnframes())",
                                            "intro.wav"));
}

TEST_F(PanDiskDriverTest, ADemoWithoutANameWritesDefaultWav) {
    get_demo()->name = nullptr;
    ASSERT_EQ(1, d->open(d, "", 44100));
    d->close(d);
    EXPECT_TRUE(scratch_dir::exists("default.wav"));
}

TEST_F(PanDiskDriverTest, AnUnwritablePlaceFailsWithTheSystemsReason) {
    get_demo()->name = "no/such/dir/intro";
    log_capture capture;
    EXPECT_EQ(0, d->open(d, "", 44100));
    EXPECT_TRUE(capture.contains(
        "QUIL_DEMOS_SYSTEM_PAN_DISK", LOG_ERROR,
        "audio: error occured opening 'no/such/dir/intro.wav' for writing. (No such file or directory)"));
    for (const auto& line : capture.lines())
        EXPECT_TRUE(line.category != "QUIL_DEMOS_SYSTEM_PAN_DISK" || line.function == "pan_disk_new");
    // Nothing happens on an unopened driver, closing included, twice.
    d->start(d);
    d->write(d, block.data());
    EXPECT_EQ(0.0, d->get_time(d));
    EXPECT_EQ(1, d->close(d));
    EXPECT_EQ(1, d->close(d));
}

// What an independent reader makes of the file: "frames size" when it reads every frame the
// header promises and the header accounts for every byte of the file.
std::string wav_check(const char* file) {
    return scratch_dir::python(
        "import os, sys, wave; w = wave.open(sys.argv[1]); n = w.getnframes(); "
        "d = w.readframes(n); print(n, os.path.getsize(sys.argv[1]), len(d) == 4 * n)",
        file);
}

// A disk that fills up at `limit` bytes of the file: the write that meets it is logged with the
// system's reason, the track ends there and close leaves a valid WAV of the whole frames that
// reached the disk. When not even the header fits, the open fails and leaves no file.
TEST_F(PanDiskDriverTest, AFullDiskLeavesAValidWavOfWhatReachedIt) {
    struct Case { rlim_t limit; const char* message; const char* check; };
    const Case cases[] = {
        // 44 header bytes and 9205 whole frames
        {36864, "audio: couldn't write 'intro.wav'. (File too large)", "9205 36864 True\n"},
        // the partial frame at the end is cut off
        {40001, "audio: couldn't write 'intro.wav'. (File too large)", "9989 40000 True\n"},
        {20, "audio: error occured opening 'intro.wav' for writing. (File too large)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        remove("intro.wav");
        // The child answers with what it saw: bit 0 the open failed, bit 1 a loss was reported,
        // bit 2 close said so, bit 3 the one line logged was the expected one.
        int answer = with_file_size_limit(c.limit, [&] {
            log_capture capture;
            int seen = 0;
            if (d->open(d, "", 44100)) {
                fill(0.25f, -0.25f);
                d->start(d);
                for (int i = 0; i < 20; i++) d->write(d, block.data());
                if (pan_disk_driver_lost_audio(d)) seen |= 2;
                if (d->close(d) == 0) seen |= 4;
            } else {
                seen |= 1;
            }
            if (capture.size() == 1 &&
                capture.contains("QUIL_DEMOS_SYSTEM_PAN_DISK", LOG_ERROR, c.message))
                seen |= 8;
            return seen;
        });
        if (*c.check) {
            EXPECT_EQ(2 | 4 | 8, answer);
            EXPECT_EQ(c.check, wav_check("intro.wav"));
        } else {
            EXPECT_EQ(1 | 8, answer);
            EXPECT_FALSE(scratch_dir::exists("intro.wav"));
        }
    }
}

// A device that takes nothing fails the open; the device is not removed.
TEST_F(PanDiskDriverTest, AFileThatRefusesEveryWriteFailsTheOpenAndIsKept) {
    ASSERT_EQ(0, symlink("/dev/full", "intro.wav"));
    log_capture capture;
    EXPECT_EQ(0, d->open(d, "", 44100));
    EXPECT_EQ(1u, capture.size());
    EXPECT_TRUE(capture.contains(
        "QUIL_DEMOS_SYSTEM_PAN_DISK", LOG_ERROR,
        "audio: error occured opening 'intro.wav' for writing. (No space left on device)"));
    d->start(d);
    d->write(d, block.data());  // nothing happens on an unopened driver
    EXPECT_EQ(1, d->close(d));
    EXPECT_TRUE(scratch_dir::exists("/dev/full"));
    // Another open starts afresh.
    remove("intro.wav");
    ASSERT_EQ(1, d->open(d, "", 44100));
    EXPECT_EQ(0, pan_disk_driver_lost_audio(d));
    EXPECT_EQ(0, pan_disk_driver_lost_audio(nullptr));
}

TEST_F(PanDiskDriverTest, ClosingTwiceIsSafeAndRegisteredAsDisk) {
    ASSERT_EQ(1, d->open(d, "", 44100));
    EXPECT_EQ(1, d->close(d));
    EXPECT_EQ(1, d->close(d));
    ASSERT_EQ(1, pan_open("disk", "default", 22050));
    EXPECT_EQ(22050, pan_get_sample_rate());
    EXPECT_EQ(1, pan_close());
    EXPECT_EQ(1, pan_close());
}

}  // namespace
