// Test helper: builds map images from small text pictures ('#' black wall, '.' white floor),
// the first line being the image's top row, as the map's own text picture is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demos/x-7/image.h"
#include "intro/game.h"

struct map_picture {
    image* picture;

    explicit map_picture(const std::vector<std::string>& rows) {
        picture = image_instantiate(nullptr);
        const int h = int(rows.size()), w = h ? int(rows[0].size()) : 0;
        image_init(picture, w, h, w);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                picture->pixels[r * w + c] = rows[r][c] == '#' ? 0xFF000000u : 0xFFFFFFFFu;
    }
    ~map_picture() {
        image_destroy(picture);
        object_retire(picture);
    }
    map_picture(const map_picture&) = delete;
    map_picture& operator=(const map_picture&) = delete;
};

// A WallGrid that frees its cells at the end of the scope.
struct scoped_grid {
    WallGrid grid{};
    ~scoped_grid() { grid.release(); }
};

#include <gtest/gtest.h>

// A game record built and ended without its buffer messages on the test's output.
struct quiet_game {
    MapGame* game;
    quiet_game() {
        testing::internal::CaptureStdout();
        game = new MapGame();
        testing::internal::GetCapturedStdout();
    }
    ~quiet_game() {
        testing::internal::CaptureStdout();
        delete game;
        testing::internal::GetCapturedStdout();
    }
    quiet_game(const quiet_game&) = delete;
    quiet_game& operator=(const quiet_game&) = delete;
    MapGame* operator->() { return game; }
    MapGame& operator*() { return *game; }
};
