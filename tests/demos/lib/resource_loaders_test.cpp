/*
 * Tests the table that maps protocol names to open functions, and the file protocol's turning of
 * Windows-style locations into native paths. The OwnTable fixture fills a private table through
 * get_resource_loaders and frees every stored name afterwards, because the table holds its own
 * heap copies of the names. The tests cover case-insensitive lookup, replacement in place, the
 * 32-entry limit and its logged warning, and the process-wide table. They also cover drive mapping
 * through file_url_set_drive_root, and real writes and reads through file_url_open in a temporary
 * folder.
 */
#include "demos/lib/resource_loaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/stdio_stream.h"
#include "tests/support/log_capture.h"

namespace {

// Two distinct functions whose addresses show which entry a lookup returned; the tests only
// compare them and never call them.
stream* open_a(const char*, const char*) { return nullptr; }
stream* open_b(const char*, const char*) { return nullptr; }

struct OwnTable : ::testing::Test {
    resource_loaders table{};
    // Passing the fixture's table fills it in place, starting with one entry, "file", and a
    // capacity of 32.
    void SetUp() override { get_resource_loaders(&table); }
    void TearDown() override {
        // Each name is a heap copy held by the table, so each of the count entries is released
        // with free.
        for (int i = 0; i < table.count; ++i) free(table.names[i]);
    }
};

TEST_F(OwnTable, StartsWithFileAndMatchesNamesIgnoringCase) {
    EXPECT_EQ(table.capacity, 32);
    EXPECT_EQ(table.count, 1);
    // Lookup ignores letter case, and a fresh private table has no "virtual" entry; only the
    // process-wide table has one.
    EXPECT_EQ(table.get_fopen(&table, "file"), file_url_open);
    EXPECT_EQ(table.get_fopen(&table, "FILE"), file_url_open);
    EXPECT_EQ(table.get_fopen(&table, "virtual"), nullptr);
    // Registering a known name again replaces the function in place.
    table.set_fopen(&table, "File", open_a);
    EXPECT_EQ(table.count, 1);
    EXPECT_EQ(table.get_fopen(&table, "file"), open_a);
    // The replacement also stores the new spelling of the name, so the first slot now reads
    // "File".
    EXPECT_EQ(std::string(table.names[0]), "File");
}

TEST_F(OwnTable, HoldsThirtyTwoProtocols) {
    // The loop starts at 1 because "file" already takes a slot, so 31 more names bring the count
    // to exactly 32.
    for (int i = 1; i < 32; ++i) {
        std::string name = "p" + std::to_string(i);
        table.set_fopen(&table, name.c_str(), open_a);
    }
    EXPECT_EQ(table.count, 32);
    log_capture capture;
    table.set_fopen(&table, "one-too-many", open_b);
    // A 33rd distinct name is refused: one warning is logged, the count stays 32 and the name
    // cannot be found.
    ASSERT_EQ(capture.count("QUIL_DEMOS_LIB_RESOURCE_LOADERS", LOG_WARNING,
                            "../../../quil/demos/lib/resource_loaders: reached static limit in "
                            "set_fopen."),
              1u);
    EXPECT_EQ(capture.lines()[0].function, "res_set_fopen");
    EXPECT_EQ(table.count, 32);
    EXPECT_EQ(table.get_fopen(&table, "one-too-many"), nullptr);
    table.set_fopen(&table, "p31", open_b);  // replacing still works when full
    EXPECT_EQ(table.get_fopen(&table, "P31"), open_b);
}

TEST(ResourceLoaders, ProcessWideTableHasFileAndVirtualBeforeMain) {
    resource_loaders* table = get_resource_loaders(nullptr);
    // Handing the process-wide table back returns the same pointer rather than filling a new one.
    EXPECT_EQ(get_resource_loaders(table), table);
    EXPECT_EQ(table->get_fopen(table, "file"), file_url_open);
    // "virtual" is registered before main runs, so it is present without any setup in this test.
    EXPECT_NE(table->get_fopen(table, "virtual"), nullptr);
}

TEST(FileProtocol, WindowsPathsReachNativeFiles) {
    struct Case {
        const char* location;
        const char* native;
    };
    // Backslashes become slashes and a leading drive letter with ':' is dropped, so "c:\x" gives
    // "/x" and a bare "D:" gives "/". A digit before ':' is not a drive, so "1:x" is unchanged.
    const Case cases[] = {
        {"data/map2.png", "data/map2.png"},
        {"/abs/x", "/abs/x"},
        {"dir\\file.txt", "dir/file.txt"},
        {"C:/WINDOWS\\Fonts\\arial.ttf", "/WINDOWS/Fonts/arial.ttf"},
        {"c:\\x", "/x"},
        {"D:", "/"},
        {"1:x", "1:x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        char* native = file_url_native_path(c.location);
        EXPECT_EQ(std::string(native), c.native);
        free(native);
    }
    // With a root set for C, the drive prefix is replaced by that root: "c:\WINDOWS\Fonts\" gives
    // "/mnt/c/WINDOWS/Fonts/".
    file_url_set_drive_root('C', "/mnt/c");
    char* native = file_url_native_path("c:\\WINDOWS\\Fonts\\");
    EXPECT_EQ(std::string(native), "/mnt/c/WINDOWS/Fonts/");
    free(native);
    // The drive letter's case does not matter, and a trailing '/' on the root is not doubled:
    // "C:x" gives "/mnt/c/x".
    file_url_set_drive_root('c', "/mnt/c/");
    native = file_url_native_path("C:x");
    EXPECT_EQ(std::string(native), "/mnt/c/x");
    free(native);
    // A null root removes the mapping, so later tests see drive paths start at "/" again.
    file_url_set_drive_root('C', nullptr);
}

TEST(FileProtocol, OpensTheFileWithTheMode) {
    char folder[] = "/tmp/quil-file-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Both texts name the same file: it is written through the backslash form and read back
    // through the native form.
    std::string windows = std::string(folder) + "\\sub";
    std::string native = std::string(folder) + "/sub";
    stream* out = file_url_open(windows.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->write("abc", 1, 3, out), 3u);
    out->close(out);
    // The stream is closed first and only then retired.
    object_retire(out);
    stream* in = file_url_open(native.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(in->read(buffer, 1, sizeof buffer, in), 3u);
    EXPECT_EQ(std::string(buffer), "abc");
    in->close(in);
    object_retire(in);
    // A file that does not exist gives null instead of a stream.
    EXPECT_EQ(file_url_open((native + "-missing").c_str(), "rb"), nullptr);
    remove(native.c_str());
    remove(folder);
}

}  // namespace
