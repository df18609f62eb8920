// ctest-labels: display
// A whole play frame (game step, scene, inset and units) allocates, once warmed up, only the
// render core's one node per unit and one sort buffer: this program counts every operator new
// during one frame of each level, the avatar standing still so that nothing is picked up.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "intro/game.h"
#include "intro/keys.h"
#include "intro/levels.h"
#include "tests/intro/gl_window.h"
#include "tests/intro/map_picture.h"
#include "tests/support/counting_new.h"

using counting_new::allocations_in;

namespace {

[[maybe_unused]] auto* const window = gl_window();

// The units a frame draws: 169 crosses, the avatar's three, and per object by representation.
unsigned frame_units(const MapGame& game) {
    unsigned n = 169 + 3;
    for (const MapGame::object_slot_t& slot : game.objects)
        for (unsigned k = 0; k < 4; ++k) {
            if (!slot.present[k]) continue;
            const int32_t r = slot.representation[k];
            if (r == REPRESENTATION_ITEM) n += 3;
            if (r == REPRESENTATION_FLY || r == REPRESENTATION_CHALLENGE_TARGET) n += 1;
        }
    return n;
}

TEST(PlayFrame, AllocatesOneNodePerUnitAndOneSortBuffer) {
    quiet_game game;
    ASSERT_GT(game->walls.width, 0u) << "the shipped map";
    intro_start_play(game.game);
    game->state = 5;
    testing::internal::CaptureStdout();
    double t = 0;
    for (int level = 0; level < 4; ++level) {
        game->next_level = level;
        game->reset_pending = true;
        for (int i = 0; i < 50; ++i) MapGame::step(game.game, t += 20, game->click_buffer_ptrs[1]);
        ASSERT_EQ(game->level, level);
        const unsigned units = frame_units(*game);
        EXPECT_EQ(allocations_in([&] {
            MapGame::step(game.game, t += 20, game->click_buffer_ptrs[1]);
        }), long(units) + 1) << "level " << level;
        EXPECT_EQ(game->level, level) << "nothing was picked up";
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
