/*
 * Tests the wall grid, which turns a map picture into floor and wall flags, and the MapGame
 * record, which reads its map when it is built. A picture reaches the grid directly through load
 * or from a file through read. Cells group 2x2 pixels, and row 0 of the picture becomes the
 * highest y. neighbourhood returns the nine cells around a point, with index 4 as the point's own
 * cell, and reports empty when the grid has no cells. MapGame prints its buffer allocations and
 * frees to stdout, so every test that builds one captures stdout, either to compare it or to keep
 * the run quiet.
 */
#include "intro/game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "demos/x-7/image.h"
#include "demos/x-7/image_save_png.h"
#include "tests/demos/x-7/png_maker.h"
#include "tests/intro/map_picture.h"
#include "tests/support/counting_new.h"
#include "tests/support/log_capture.h"

namespace {

// The bottom row ".###" is y 0 and the top row "##.." is y 1. So the first cell, holding x 0 and
// 1, has floor only at (0,0), giving {1,0,0,0}. Count 3 is the two blocks plus one more cell, the
// same extra cell the later size table shows.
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
    // Only the low 24 bits decide: 0xFF000000 and 0x7F000000, with nothing below the top byte,
    // stay walls, while a single low bit such as 0x00000001 makes floor.
    const uint32_t row0[4] = {0xFF000000u, 0x00000001u, 0x00000100u, 0x00010000u};
    const uint32_t row1[4] = {0x00000000u, 0x7F000000u, 0xFFFFFFFFu, 0x00FFFFFFu};
    for (int c = 0; c < 4; ++c) {
        picture->pixels[c] = row0[c];
        // Row 1 starts at index 6, the stride, not at 4, so the grid must step rows by the stride.
        // Memory row 0 is the top, y 1.
        picture->pixels[6 + c] = row1[c];
    }
    scoped_grid g;
    ASSERT_TRUE(g.grid.load(*picture));
    const uint8_t top[4] = {0, 1, 1, 1}, bottom[4] = {0, 0, 1, 1};
    for (unsigned x = 0; x < 4; ++x) {
        EXPECT_EQ(g.grid.open(x, 1), top[x]) << x;
        EXPECT_EQ(g.grid.open(x, 0), bottom[x]) << x;
    }
    // This picture was made here rather than by map_picture, so it is destroyed and then retired
    // by hand.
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
    // Each expected count is ceil(width/2) * ceil(height/2) plus one. For example, 3x3 gives 2*2+1
    // = 5 and 7x2 gives 4*1+1 = 5, so an odd edge still gets a whole cell.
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
                // Picture row r is y height-1-r, so the top row of a 3-high picture is y 2.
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

// After a 4x4 load, a 2x1 load must leave only the second picture's sizes and flags, with nothing
// kept from the first.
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

// Each call makes a fresh directory under /tmp, so the test files never collide. If mkdtemp fails,
// the file goes straight into /tmp.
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

    // A missing file, non-PNG bytes and a zero-length file must all fail in the same way.
    for (const std::string& path : {missing, garbage, empty_file}) {
        SCOPED_TRACE(path);
        map_picture p({"..", ".."});
        scoped_grid g;
        // Loading first proves that a failed read clears cells that existed, not just a grid that
        // was never filled.
        ASSERT_TRUE(g.grid.load(*p.picture));  // a grid that had cells loses them
        log_capture capture;
        EXPECT_FALSE(g.grid.read(path.c_str()));
        EXPECT_EQ(g.grid.cells, nullptr);
        EXPECT_EQ(g.grid.width, 0u);
        EXPECT_EQ(g.grid.height, 0u);
        EXPECT_EQ(g.grid.count, 0u);
        // Exactly one line must appear under this tag, at error priority, with the path in double
        // quotes.
        std::vector<captured_line> errors = capture.lines_of("QUIL_INTRO_GAME");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].priority, LOG_ERROR);
        EXPECT_NE(errors[0].text.find("\"" + path + "\""), std::string::npos) << errors[0].text;
        // An empty grid answers a lookup with the empty flag instead of reading cells.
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
    // The round trip through the PNG encoder and read keeps the orientation: the top-left '#'
    // lands at (0,2) and the bottom-right '#' at (2,0).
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

TEST(WallGridRead, TheLargestPictureTheLoaderTakesCostsTheGridOneBytePerPixel) {
    // 16384 x 16384 pixels, the loader's cap of 1 GiB of pixels, as a one-bit grey PNG of
    // about 32 KB: floor everywhere but the top-left pixel.
    const uint32_t side = 16384;
    // At one bit per pixel a row is 16384/8 = 2048 bytes. PNG puts a filter byte before each row,
    // so the raw data is 2049 * 16384 bytes, nearly all 0xFF.
    const size_t row_bytes = side / 8;
    png_maker::spec s;
    s.width = s.height = side;
    s.depth = 1;
    s.colour_type = 0;
    s.rows.assign((row_bytes + 1) * side, 0xFF);
    for (size_t r = 0; r < side; ++r) s.rows[r * (row_bytes + 1)] = 0;  // filter byte: none
    // 0x7F clears only the top bit of the first row's first byte, so the leftmost pixel of the top
    // row is black, a wall. Every other bit is 1, white, floor.
    s.rows[1] = 0x7F;
    const png_maker::bytes file = png_maker::make(s);
    // 16384 * 16384 = 268,435,456 must equal the cap, so this is exactly the largest picture
    // accepted.
    ASSERT_EQ(int64_t(side) * side, IMAGE_MAX_PIXELS);
    const std::string path = temp_path("large.png");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(file.data(), 1, file.size(), f), file.size());
    ASSERT_EQ(fclose(f), 0);

    scoped_grid g;
    bool read = false;
    // Any allocation above 2 GiB is refused during the read, so a loader asking for a larger
    // buffer fails the test instead of taking the memory.
    counting_new::refuse_above = size_t(2) << 30;  // what would ask more is refused, not made
    counting_new::allocations_in([&] { read = g.grid.read(path.c_str()); });
    // The limit is lifted and the file removed before any expectation runs, so a failing check
    // cannot leave later tests limited or the file behind.
    counting_new::refuse_above = SIZE_MAX;
    unlink(path.c_str());
    EXPECT_TRUE(read);
    // 8192 * 8192 + 1 = 67,108,865 cells of four flag bytes come to 268,435,460 bytes. That is
    // within the 1024-byte slack over one byte per pixel.
    EXPECT_LE(counting_new::bytes, size_t(side) * side + 1024) << "the cells, one byte a pixel";
    EXPECT_EQ(g.grid.count, (side / 2) * (side / 2) + 1);
    // The top-left pixel is (0, side-1), since the first picture row is the highest y.
    EXPECT_EQ(g.grid.open(0, side - 1), 0);
    EXPECT_EQ(g.grid.open(1, side - 1), 1);
    EXPECT_EQ(g.grid.open(side - 1, 0), 1);
}

TEST(MapGame, ConstructionWritesTheStartingValuesAndReadsTheMap) {
    testing::internal::CaptureStdout();
    auto* game = new MapGame();
    const std::string built = testing::internal::GetCapturedStdout();
    // One line is printed for each of the two click buffers, whose capacity of 256 is checked
    // below.
    EXPECT_EQ(built, "Allocating buffer for 256 * 8\nAllocating buffer for 256 * 8\n");

    EXPECT_EQ(game->step_ms, 20.0);
    EXPECT_EQ(game->tuning_d, 0.02);
    // These compare exactly against the double values of the floats 0.0075f, 0.01f and 1e20f, so
    // the fields hold float-precision numbers.
    EXPECT_EQ(game->item_size, 0.007499999832361937);
    EXPECT_STREQ(game->map_path, "data/map2.png");
    EXPECT_EQ(game->scan_for_start, 0);
    EXPECT_EQ(game->start_x, 0);
    EXPECT_EQ(game->start_y, 14);
    EXPECT_EQ(game->level, 0);
    EXPECT_EQ(game->view_scale, 2.0f);
    EXPECT_EQ(game->view_x, 0.0f);
    EXPECT_EQ(game->next_state, 0u);
    EXPECT_TRUE(game->state_change_pending);  // the first frame installs the title
    EXPECT_EQ(game->audio_samples.load(), 0.0);
    EXPECT_EQ(game->click_selector.load(), 0);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(game->click_buffer_ptrs[b], &game->click_buffers[b]);
        EXPECT_EQ(game->click_buffers[b].capacity, 256u);
        EXPECT_EQ(game->click_buffers[b].count, 0u);
    }
    const MapGame::avatar_t& a = game->avatar;
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.velocity.x, 0.0f);
    EXPECT_EQ(a.box.left, 0.0f);
    EXPECT_EQ(a.box.top, 0.0f);
    EXPECT_EQ(a.glow.base, 0.0);
    EXPECT_EQ(a.glow.log_base, 0.0);
    EXPECT_EQ(a.glow.floor, 0.009999999776482582);
    EXPECT_EQ(a.glow.duration, 1.0000000200408773e20);
    EXPECT_EQ(a.glow.value(0.0), 0.0f);
    // Both point back into the record itself, at its avatar.
    EXPECT_EQ(a.transform.avatar, &game->avatar);
    EXPECT_EQ(a.head.avatar, &game->avatar);
    for (const MapGame::object_slot_t& slot : game->objects)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(slot.box[k].right, 0.0f);
            EXPECT_EQ(slot.position[k].x, 0.0f);
            EXPECT_EQ(slot.position[k].y, 0.0f);
        }
    for (const AgentGroup& g : game->agent_groups)
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g.motion[i].position.x, 0.0f);
            EXPECT_EQ(g.motion[i].velocity.y, 0.0f);
            EXPECT_EQ(g.force[i].x, 0.0f);
        }
    // The record reads data/map2.png relative to the working directory; here it is 16x16 pixels.
    EXPECT_EQ(game->walls.width, 16u);
    EXPECT_EQ(game->walls.height, 16u);

    testing::internal::CaptureStdout();
    delete game;
    // Deleting the record frees both click buffers.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Freeing 256\nFreeing 256\n");
}

TEST(MapGame, CreateAndDestroyKeepTheProductionPointer) {
    testing::internal::CaptureStdout();
    intro_destroy_game();  // nothing to destroy: nothing happens
    EXPECT_EQ(intro_game, nullptr);
    intro_create_game();
    ASSERT_NE(intro_game, nullptr);
    EXPECT_TRUE(intro_game->state_change_pending);
    // The expected output shows that the first record's two buffers are freed before the second
    // record's are allocated.
    intro_create_game();  // a second record replaces the first, which is freed
    intro_destroy_game();
    EXPECT_EQ(intro_game, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Allocating buffer for 256 * 8\nAllocating buffer for 256 * 8\n"
                   "Freeing 256\nFreeing 256\n"
                   "Allocating buffer for 256 * 8\nAllocating buffer for 256 * 8\n"
                   "Freeing 256\nFreeing 256\n");
    // Both calls report success even though no record is present.
    EXPECT_TRUE(intro_start());
    EXPECT_TRUE(intro_stop());
}

TEST(MapGame, WithoutItsMapTheRecordHasAnEmptyGridAndSaysWhy) {
    char dir[] = "/tmp/intro_game_nomap_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // getcwd with a null buffer allocates the path, which is released with free below.
    char* previous = getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(chdir(dir), 0);  // no data/map2.png here
    log_capture capture;
    testing::internal::CaptureStdout();
    auto* game = new MapGame();
    testing::internal::GetCapturedStdout();
    // The working directory is restored right after construction, before any check can end the
    // test, so later tests still find the shipped map.
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
    rmdir(dir);
    EXPECT_EQ(game->walls.width, 0u);
    EXPECT_EQ(game->walls.cells, nullptr);
    // The message quotes the relative path the constructor tried.
    EXPECT_EQ(capture.count("QUIL_INTRO_GAME", LOG_ERROR, "cannot open the map \"data/map2.png\"."),
              1u);
    // The player start at (0, 14) falls into an empty neighbourhood instead of touching cells.
    EXPECT_TRUE(WallGrid::neighbourhood(game->walls, 0.0f, 14.0f).empty);
    testing::internal::CaptureStdout();
    delete game;
    testing::internal::GetCapturedStdout();
}

// The shipped map, read the way the game reads it.
class ShippedMap : public testing::Test {
  protected:
    void SetUp() override {
        // The constructor's allocation lines are captured and dropped.
        testing::internal::CaptureStdout();
        game = new MapGame();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        delete game;
        testing::internal::GetCapturedStdout();
    }
    // The floor cells reachable on foot from (x, y), wrapping at the edges. Corners count as
    // passages too, so rooms that only touch diagonally are not taken as closed.
    std::set<std::pair<unsigned, unsigned>> room_of(int x, int y) const {
        const WallGrid& w = game->walls;
        std::set<std::pair<unsigned, unsigned>> seen;
        std::vector<std::pair<unsigned, unsigned>> todo;
        // ((v % n) + n) % n keeps negative values in range: wrap(-1, 16) is 15 and wrap(16, 16) is
        // 0.
        auto wrap = [](int v, unsigned n) { return unsigned(((v % int(n)) + int(n)) % int(n)); };
        todo.push_back({wrap(x, w.width), wrap(y, w.height)});
        while (!todo.empty()) {
            auto [cx, cy] = todo.back();
            todo.pop_back();
            // Walls stop the fill, and a cell is expanded only when insert reports it as new. So
            // each floor cell pushes its neighbours once and the loop ends.
            if (!w.open(cx, cy) || !seen.insert({cx, cy}).second) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    todo.push_back({wrap(int(cx) + dx, w.width), wrap(int(cy) + dy, w.height)});
        }
        return seen;
    }
    bool floor_at(float x, float y) const {
        WallNeighbourhood n = WallGrid::neighbourhood(game->walls, x, y);
        // Index 4 is the centre cell, and an empty grid counts as no floor.
        return !n.empty && n.open(4) == 1;
    }
    MapGame* game = nullptr;
};

TEST_F(ShippedMap, IsEvenSizedAndFloorWhereTheLevelsPlaceThings) {
    const WallGrid& w = game->walls;
    ASSERT_GT(w.width, 0u);
    EXPECT_EQ(w.width % 2, 0u);
    EXPECT_EQ(w.height % 2, 0u);
    // For the 16x16 map this is 16*16/4+1 = 65 cells.
    EXPECT_EQ(w.count, w.width * w.height / 4 + 1);
    // The start, the item grids, flies and the target: every point within 0.3 of the level
    // centres (0.25 of scatter plus the largest box) lies on floor, and so does the first
    // item with its box.
    struct Around {
        float x, y, r;
    };
    const Around places[] = {{0, 14, 0.3f}, {0, 14.25f, 0.017f}, {0, 12, 0.3f},
                             {0, 10, 0.3f}, {4, 1, 0.3f}};
    for (const Around& c : places)
        for (int j = -6; j <= 6; ++j)
            for (int i = -6; i <= 6; ++i) {
                // i and j run from -6 to 6, sampling a 13x13 lattice over a square of half-side r.
                // For r 0.3 that means steps of 0.05.
                const float x = c.x + c.r * float(i) / 6.0f, y = c.y + c.r * float(j) / 6.0f;
                EXPECT_TRUE(floor_at(x, y)) << x << ", " << y;
            }
    // Each door sits 0.49 or 0.51 from a cell centre, just inside the cell that rounding picks:
    // 14.49 rounds to 14 and 11.51 to 12.
    const float doors[][2] = {{0, 14.49f}, {0, 11.51f}, {0, 12.49f}, {0, 9.51f}, {0, 10.49f},
                              {4, 0.51f}};
    for (const auto& d : doors) EXPECT_TRUE(floor_at(d[0], d[1])) << d[0] << ", " << d[1];
    // The flies of the third level wander over open floor around (0, 10): the five cells
    // across and the two rows below are all open.
    for (int y = 8; y <= 10; ++y)
        for (int x = -2; x <= 2; ++x) EXPECT_TRUE(floor_at(float(x), float(y))) << x << ", " << y;
}

TEST_F(ShippedMap, RoomsAreClosedSoThatDoorsAreTheWayOn) {
    // Room by room: where a level's things lie, and the room its door pair leads into.
    const auto start = room_of(0, 14);   // level 0, door 0
    const auto second = room_of(0, 12);  // level 1 (door 1 arrives), door 2
    const auto third = room_of(0, 10);   // level 2 (door 3 arrives), door 4
    const auto last = room_of(4, 1);     // level 3 (door 5 arrives)
    const std::set<std::pair<unsigned, unsigned>>* rooms[] = {&start, &second, &third, &last};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_TRUE(rooms[i]->count(*rooms[j]->begin()) == 0) << "rooms " << i << " and " << j;
    // Each door arrives in the room it is meant for (rounded as the lookup rounds).
    auto cell = [](float x, float y) {
        // 16 is the shipped map's width and height, and the rounding matches the grid lookup's
        // floor(x + 0.5).
        return std::pair<unsigned, unsigned>(unsigned(std::floor(x + 0.5f)) % 16,
                                             unsigned(std::floor(y + 0.5f)) % 16);
    };
    EXPECT_TRUE(start.count(cell(0, 14.49f)));
    EXPECT_TRUE(second.count(cell(0, 11.51f)));
    EXPECT_TRUE(second.count(cell(0, 12.49f)));
    EXPECT_TRUE(third.count(cell(0, 9.51f)));
    EXPECT_TRUE(third.count(cell(0, 10.49f)));
    EXPECT_TRUE(last.count(cell(4, 0.51f)));
    // The flies have room to wander: the room around (0, 10) is the largest.
    EXPECT_GT(third.size(), 100u);
}

}  // namespace
