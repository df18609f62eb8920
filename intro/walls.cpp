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
