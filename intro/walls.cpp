// intro/walls: the neighbourhood lookup on the wrapped map, the cursor-key direction, push_out
// and the wall push-out of the game step.
#include "intro/walls.h"

#include <cmath>

#include "intro/game.h"

const int wall_neighbourhood_dx[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
const int wall_neighbourhood_dy[9] = {1, 1, 1, 0, 0, 0, -1, -1, -1};

uint8_t WallNeighbourhood::open(unsigned i) const { return cells[i].cell->flags[cells[i].flag]; }

namespace {

// The centre column (or row) of a coordinate: floor(v + 0.5) with the sum rounded to float,
// wrapped into 0..size where a centre equal to size stays so. The wrap is computed in closed
// form on the exact double value, so its cost does not grow with the distance from the map.
int64_t wrapped_centre(float v, unsigned size) {
    const float half_up = v + 0.5f;
    double c = std::floor(double(half_up));
    const double n = double(size);
    if (c > n) {
        c = std::fmod(c, n);
        if (c == 0.0) c = n;
    } else if (c < 0.0) {
        c = std::fmod(c, n);
        if (c < 0.0) c += n;
    }
    return int64_t(c);
}

}  // namespace

WallNeighbourhood WallGrid::neighbourhood(const WallGrid& walls, float x, float y) {
    WallNeighbourhood result{};
    if (int(walls.width) < 1 || int(walls.height) < 1 || !walls.cells) {
        result.empty = true;
        return result;
    }
    int64_t cx = 0, cy = 0;
    // A position that is not a number has no cell of its own: it is looked up at the origin.
    if (std::isfinite(x) && std::isfinite(y)) {
        cx = wrapped_centre(x, walls.width);
        cy = wrapped_centre(y, walls.height);
    }
    const int64_t w = walls.width, h = walls.height;
    const size_t cells_per_row = walls.stride();
    for (int i = 0; i < 9; ++i) {
        const int64_t X = ((cx + wall_neighbourhood_dx[i]) % w + w) % w;
        const int64_t Y = ((cy + wall_neighbourhood_dy[i]) % h + h) % h;
        result.cells[i].cell = &walls.cells[size_t(X / 2) + size_t(Y / 2) * cells_per_row];
        result.cells[i].flag = uint32_t((X & 1) + 2 * (Y & 1));
    }
    result.centre_x = float(cx);
    result.centre_y = float(cy);
    result.empty = false;
    return result;
}

GenericPoint<float> MapGame::avatar_t::direction(const bool keys[4], float scale) {
    GenericPoint<float> d = {0.0f, 0.0f};
    if (keys[0]) d.x -= scale;
    if (keys[1]) d.x += scale;
    if (keys[2]) d.y += scale;
    if (keys[3]) d.y -= scale;
    return d;
}

GenericPoint<float> push_out(const GenericAlignedBox<float>& fixed,
                             const GenericAlignedBox<float>& moving) {
    GenericPoint<float> corners[4] = {{moving.left, moving.bottom},
                                      {moving.right, moving.bottom},
                                      {moving.right, moving.top},
                                      {moving.left, moving.top}};
    GenericPoint<float> total = {0.0f, 0.0f};
    for (int c = 0; c < 4; ++c) {
        const float px = corners[c].x, py = corners[c].y;
        if (!(fixed.left <= px && px <= fixed.right && fixed.bottom <= py && py <= fixed.top))
            continue;
        const float mx = (px - fixed.left < fixed.right - px) ? fixed.left - px : fixed.right - px;
        const float my = (py - fixed.bottom < fixed.top - py) ? fixed.bottom - py : fixed.top - py;
        GenericPoint<float> d = {mx, my};
        if (mx * mx < my * my) d.y = 0.0f;
        else if (mx * mx > my * my) d.x = 0.0f;
        for (GenericPoint<float>& corner : corners) {
            corner.x += d.x;
            corner.y += d.y;
        }
        total.x += d.x;
        total.y += d.y;
    }
    return total;
}

void wall_push_out(MapGame& game, const WallNeighbourhood& around,
                   const GenericAlignedBox<float>& avatar_box) {
    if (around.empty) return;
    // The wall boxes sit around the view centre, which the previous call left on the avatar's
    // rounded position; the neighbourhood names the same map cells.
    const GenericAlignedBox<float> r = avatar_box.translated(-game.view_x, -game.view_y);
    for (unsigned i = 0; i < 9; ++i) {
        if (around.open(i)) continue;
        const float dx = float(wall_neighbourhood_dx[i]), dy = float(wall_neighbourhood_dy[i]);
        const GenericAlignedBox<float> wall(dx - 0.5f, dx + 0.5f, dy + 0.5f, dy - 0.5f);
        if (r.top > wall.bottom && r.right > wall.left && wall.top > r.bottom &&
            wall.right > r.left) {
            const GenericPoint<float> d = push_out(wall, r);
            game.avatar.x += d.x;
            game.avatar.y += d.y;
        }
    }
}
