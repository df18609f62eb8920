#include "intro/game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "demos/x-7/image.h"
#include "demos/x-7/image_save_png.h"
#include "tests/intro/map_picture.h"
#include "tests/support/log_capture.h"

namespace {

TEST(WallGridLoad, TopRowIsTheHighestYAndCellsHoldTwoByTwoBlocks) {
    map_picture p({"##..", ".###"});
    scoped_grid g;
    ASSERT_TRUE(g.grid.load(*p.picture));
    EXPECT_EQ(g.grid.width, 4u);
    EXPECT_EQ(g.grid.height, 2u);
    EXPECT_EQ(g.grid.count, 3u);
    const uint8_t cell0[4] = {1, 0, 0, 0};  // (0,0) (1,0) (0,1) (1,1)
    const uint8_t cell1[4] = {0, 0, 1, 1};  // (2,0) (3,0) (2,1) (3,1)
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.grid.cells[0].flags[i], cell0[i]) << i;
        EXPECT_EQ(g.grid.cells[1].flags[i], cell1[i]) << i;
    }
}

TEST(WallGridLoad, OnlyRedGreenAndBlueDecideAlphaIsIgnored) {
    image* picture = image_instantiate(nullptr);
    image_init(picture, 4, 2, 6);  // a stride wider than the rows
    const uint32_t row0[4] = {0xFF000000u, 0x00000001u, 0x00000100u, 0x00010000u};
    const uint32_t row1[4] = {0x00000000u, 0x7F000000u, 0xFFFFFFFFu, 0x00FFFFFFu};
    for (int c = 0; c < 4; ++c) {
        picture->pixels[c] = row0[c];
        picture->pixels[6 + c] = row1[c];
    }
    scoped_grid g;
    ASSERT_TRUE(g.grid.load(*picture));
    const uint8_t top[4] = {0, 1, 1, 1}, bottom[4] = {0, 0, 1, 1};
    for (unsigned x = 0; x < 4; ++x) {
        EXPECT_EQ(g.grid.open(x, 1), top[x]) << x;
        EXPECT_EQ(g.grid.open(x, 0), bottom[x]) << x;
    }
    image_destroy(picture);
    object_retire(picture);
}

TEST(WallGridLoad, OddSizesKeepEveryPixelApartInsideTheArray) {
    // A diagonal of walls shows each pixel has a flag of its own; the sanitized build shows
    // that no lookup passes the array.
    struct Case {
        int width, height;
        unsigned count;
    };
    const Case cases[] = {{3, 3, 5}, {5, 1, 4}, {1, 5, 4}, {1, 1, 2}, {6, 4, 7}, {7, 2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        std::vector<std::string> rows(c.height, std::string(c.width, '.'));
        for (int r = 0; r < c.height; ++r)
            for (int x = 0; x < c.width; ++x)
                if ((x + r) % 3 == 0) rows[r][x] = '#';
        map_picture p(rows);
        scoped_grid g;
        ASSERT_TRUE(g.grid.load(*p.picture));
        EXPECT_EQ(g.grid.count, c.count);
        for (int r = 0; r < c.height; ++r)
            for (int x = 0; x < c.width; ++x) {
                const unsigned y = unsigned(c.height - 1 - r);
                const uint8_t want = rows[r][x] == '#' ? 0 : 1;
                EXPECT_EQ(g.grid.open(unsigned(x), y), want) << x << ", " << y;
                WallNeighbourhood n = WallGrid::neighbourhood(g.grid, float(x), float(y));
                EXPECT_EQ(n.open(4), want) << x << ", " << y;
                for (int i = 0; i < 9; ++i)
                    EXPECT_LT(size_t(n.cells[i].cell - g.grid.cells), size_t(g.grid.count));
            }
    }
}

TEST(WallGridLoad, LoadingAgainReplacesTheCells) {
    map_picture big({"....", "....", "....", "...."}), small({"#."});
    scoped_grid g;
    ASSERT_TRUE(g.grid.load(*big.picture));
    ASSERT_TRUE(g.grid.load(*small.picture));
    EXPECT_EQ(g.grid.width, 2u);
    EXPECT_EQ(g.grid.height, 1u);
    EXPECT_EQ(g.grid.count, 2u);
    EXPECT_EQ(g.grid.open(0, 0), 0);
    EXPECT_EQ(g.grid.open(1, 0), 1);
}

std::string temp_path(const char* name) {
    char dir[] = "/tmp/intro_game_test_XXXXXX";
    const char* made = mkdtemp(dir);
    return std::string(made ? made : "/tmp") + "/" + name;
}

TEST(WallGridRead, AMapThatCannotBeReadLeavesAnEmptyGridAndOneErrorNamingThePath) {
    const std::string missing = temp_path("missing.png");
    const std::string garbage = temp_path("garbage.png");
    FILE* f = fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a picture at all", f);
    ASSERT_EQ(fclose(f), 0);
    const std::string empty_file = temp_path("empty.png");
    f = fopen(empty_file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fclose(f), 0);

    for (const std::string& path : {missing, garbage, empty_file}) {
        SCOPED_TRACE(path);
        map_picture p({"..", ".."});
        scoped_grid g;
        ASSERT_TRUE(g.grid.load(*p.picture));  // a grid that had cells loses them
        log_capture capture;
        EXPECT_FALSE(g.grid.read(path.c_str()));
        EXPECT_EQ(g.grid.cells, nullptr);
        EXPECT_EQ(g.grid.width, 0u);
        EXPECT_EQ(g.grid.height, 0u);
        EXPECT_EQ(g.grid.count, 0u);
        std::vector<captured_line> errors = capture.lines_of("QUIL_INTRO_GAME");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].priority, LOG_ERROR);
        EXPECT_NE(errors[0].text.find("\"" + path + "\""), std::string::npos) << errors[0].text;
        EXPECT_TRUE(WallGrid::neighbourhood(g.grid, 0.0f, 0.0f).empty);
    }
    unlink(garbage.c_str());
    unlink(empty_file.c_str());
}

TEST(WallGridRead, ReadsAWrittenPngThroughTheUrlLayer) {
    map_picture p({"#..", "...", "..#"});
    const std::string path = temp_path("odd.png");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    image_save_png(p.picture, f);
    ASSERT_EQ(fclose(f), 0);
    scoped_grid g;
    ASSERT_TRUE(g.grid.read(path.c_str()));
    EXPECT_EQ(g.grid.width, 3u);
    EXPECT_EQ(g.grid.height, 3u);
    EXPECT_EQ(g.grid.open(0, 2), 0);
    EXPECT_EQ(g.grid.open(2, 0), 0);
    EXPECT_EQ(g.grid.open(1, 1), 1);
    unlink(path.c_str());
}

}  // namespace
