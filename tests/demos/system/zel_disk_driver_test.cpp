#include "demos/system/zel_disk_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "demos/system/demo.h"
#include "demos/system/event_listener.h"
#include "demos/system/zel.h"
#include "scripting/dictionary.h"
#include "tests/demos/system/file_size_limit.h"
#include "tests/demos/system/scratch_dir.h"
#include "tests/support/log_capture.h"

namespace {

struct ZelDiskDriverTest : ::testing::Test {
    scratch_dir dir;
    zel_disk_driver* disk = zel_disk_driver_instantiate(nullptr);
    zel_driver* d = &disk->base;
    void TearDown() override {
        d->close(d);
        object_retire(disk);
    }
    // A 3 x 2 frame whose pixels carry the given tag in their blue byte.
    std::vector<uint32_t> frame(uint32_t tag) {
        return {0xFF112200 | tag, 0xFF445500 | tag, 0xFF778800 | tag,
                0xFFAABB00 | tag, 0xFFDDEE00 | tag, 0x00010200 | tag};
    }
};

TEST_F(ZelDiskDriverTest, RegisteredAsDisk) {
    zel_open("disk", "reg", 2, 2);
    EXPECT_EQ(zel_disk_driver_open, zel_current_driver()->open);
    zel_close();
}

TEST_F(ZelDiskDriverTest, RecordsOneNumberedFilePerFrameBetweenStartAndStop) {
    ASSERT_EQ(1, d->open(d, "intro", 3, 2));
    std::vector<uint32_t> f = frame(1);
    d->present(d, f.data(), 0);  // not recording yet
    EXPECT_EQ(0, disk->frame_counter);
    d->start(d);
    d->present(d, f.data(), 0);
    d->present(d, f.data(), 1);
    disk->frame_counter = 123;
    d->present(d, f.data(), 0);
    d->stop(d);
    d->present(d, f.data(), 0);
    EXPECT_EQ(124, disk->frame_counter);
    EXPECT_TRUE(scratch_dir::exists("intro-0000000000.tga"));
    EXPECT_TRUE(scratch_dir::exists("intro-0000000001.tga"));
    EXPECT_TRUE(scratch_dir::exists("intro-0000000123.tga"));
    EXPECT_EQ(3, scratch_dir::count(".tga"));
    // A later open goes on with the numbering.
    d->close(d);
    ASSERT_EQ(1, d->open(d, "intro", 3, 2));
    d->start(d);
    d->present(d, f.data(), 0);
    EXPECT_TRUE(scratch_dir::exists("intro-0000000124.tga"));
}

TEST_F(ZelDiskDriverTest, EachFileHoldsTheFrameAsTga) {
    ASSERT_EQ(1, d->open(d, "pic", 3, 2));
    d->start(d);
    std::vector<uint32_t> f = frame(0x33);
    d->present(d, f.data(), 0);
    std::vector<uint8_t> bytes = scratch_dir::read("pic-0000000000.tga");
    ASSERT_EQ(18u + 18u + 26u, bytes.size());
    EXPECT_EQ(24, bytes[16]);
    // Bottom row first, blue, green, red.
    const std::vector<uint8_t> bottom = {0x33, 0xBB, 0xAA, 0x33, 0xEE, 0xDD, 0x33, 0x02, 0x01};
    EXPECT_EQ(bottom, std::vector<uint8_t>(bytes.begin() + 18, bytes.begin() + 27));
    EXPECT_EQ("RGB (3, 2) [(17, 34, 51), (68, 85, 51), (119, 136, 51), (170, 187, 51), "
              "(221, 238, 51), (1, 2, 51)]\n",
              scratch_dir::python("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                  "print(im.mode, im.size, list(im.getdata()))",
                                  "pic-0000000000.tga"));
}

TEST_F(ZelDiskDriverTest, NullTitleAndUncreatableFiles) {
    ASSERT_EQ(1, d->open(d, nullptr, 2, 2));
    d->start(d);
    std::vector<uint32_t> f(4, 0);
    d->present(d, f.data(), 0);
    EXPECT_TRUE(scratch_dir::exists("-0000000000.tga"));
    d->close(d);
    // A directory that does not exist: the frame is skipped and its number used up.
    ASSERT_EQ(1, d->open(d, "missing/intro", 2, 2));
    d->start(d);
    log_capture capture;
    d->present(d, f.data(), 0);
    EXPECT_EQ(1u, capture.size());
    EXPECT_EQ(2, disk->frame_counter);
    EXPECT_EQ(1, scratch_dir::count(".tga"));
}

// A frame whose file cannot be created, written whole or closed is logged with the file's name
// and the system's reason and reported as lost; a partly written file is removed, and the next
// frame still takes the next number.
TEST_F(ZelDiskDriverTest, ALostFrameIsLoggedAndReported) {
    struct Case {
        const char* title;
        int size;               // width and height of the frame
        const char* link;       // the file is this device, when set
        rlim_t limit;           // or files cannot grow beyond this, when set
        const char* message;
    };
    const Case cases[] = {
        {"missing/intro", 2, nullptr, 0,
         "video: couldn't open 'missing/intro-0000000000.tga' for writing. (No such file or "
         "directory)"},
        // small enough for stdio's buffer: lost at the close
        {"small", 2, "/dev/full", 0,
         "video: couldn't close 'small-0000000000.tga'. (No space left on device)"},
        {"large", 512, "/dev/full", 0,
         "video: couldn't write 'large-0000000000.tga'. (No space left on device)"},
        {"limited", 64, nullptr, 5000,
         "video: couldn't write 'limited-0000000000.tga'. (File too large)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::string file = std::string(c.title) + "-0000000000.tga";
        if (c.link) {
            ASSERT_EQ(0, symlink(c.link, file.c_str()));
        }
        disk->frame_counter = 0;
        ASSERT_EQ(1, d->open(d, c.title, c.size, c.size));
        d->start(d);
        EXPECT_EQ(0, zel_disk_driver_lost_frame(d));
        std::vector<uint32_t> f(size_t(c.size) * c.size, 0xFF123456);
        // The child answers: bit 0 the loss was reported, bit 1 the one line logged by the
        // driver was the expected one, bit 2 the counter moved on.
        auto present = [&] {
            log_capture capture;
            int seen = 0;
            d->present(d, f.data(), 0);
            if (zel_disk_driver_lost_frame(d)) seen |= 1;
            if (capture.lines_of("QUIL_DEMOS_SYSTEM_ZEL_DISK").size() == 1 &&
                capture.contains("QUIL_DEMOS_SYSTEM_ZEL_DISK", LOG_ERROR, c.message))
                seen |= 2;
            if (disk->frame_counter == 1) seen |= 4;
            return seen;
        };
        EXPECT_EQ(7, c.limit ? with_file_size_limit(c.limit, present) : present());
        if (c.limit) {
            EXPECT_FALSE(scratch_dir::exists(file));
        }
        d->close(d);
        // Another open starts afresh.
        ASSERT_EQ(1, d->open(d, c.title, c.size, c.size));
        EXPECT_EQ(0, zel_disk_driver_lost_frame(d));
        d->close(d);
    }
    EXPECT_EQ(0, zel_disk_driver_lost_frame(nullptr));
    zel_driver* other = zel_driver_instantiate(nullptr);
    EXPECT_EQ(0, zel_disk_driver_lost_frame(other));
    object_retire(other);
}

TEST_F(ZelDiskDriverTest, OtherOperations) {
    EXPECT_EQ(nullptr, d->get_frame(d));  // nothing opened
    ASSERT_EQ(1, d->open(d, "ops", 5, 4));
    uint32_t* f = static_cast<uint32_t*>(d->get_frame(d));
    ASSERT_NE(nullptr, f);
    for (int i = 0; i < 20; i++) EXPECT_EQ(0u, f[i]);
    free(f);
    dictionary* dict = get_dictionary();
    EXPECT_EQ(dict->get_atom(dict, "argb32[]"), d->get_frame_type(d));
    EXPECT_EQ(0, d->has_output_handle(d));
    EXPECT_EQ(-1, d->get_output_handle(d));
    // One event source for the driver's life; the driver retires it.
    event_listener* a = d->get_event_listener(d);
    EXPECT_NE(nullptr, a);
    EXPECT_EQ(a, d->get_event_listener(d));
}

// A retired driver leaves the demo nothing to reach: its event source is detached first.
TEST_F(ZelDiskDriverTest, RetiringTheDriverDetachesItsEventSource) {
    demo* demo_record = get_demo();
    event_listener* before = demo_record->video_event_source;
    zel_disk_driver* other = zel_disk_driver_instantiate(nullptr);
    event_listener* source = other->base.get_event_listener(&other->base);
    demo_record->set_video_event_source(demo_record, source);
    EXPECT_EQ(1u, source->children.size(&source->children));
    object_retire(other);
    EXPECT_EQ(nullptr, demo_record->video_event_source);
    demo_record->set_video_event_source(demo_record, before);
}

TEST_F(ZelDiskDriverTest, AFailedOpenRecordsNothingAndClosesTwice) {
    EXPECT_EQ(0, d->open(d, "zero", 0, 10));
    EXPECT_EQ(0, d->open(d, "huge", 100000, 100000));
    d->start(d);
    std::vector<uint32_t> f(100, 0);
    d->present(d, f.data(), 0);
    d->present(d, nullptr, 0);
    EXPECT_EQ(0, scratch_dir::count(".tga"));
    EXPECT_EQ(1, d->close(d));
    EXPECT_EQ(1, d->close(d));
}

}  // namespace
