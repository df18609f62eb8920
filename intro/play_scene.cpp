// intro/play_scene: projection, walls, clicks, units, inset and draw; see play_scene.h.
#include "intro/play_scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "intro/hud.h"
#include "intro/scene_content.h"
#include "intro/visuals_material.h"
#include "intro/visuals_scene.h"

// Each entry is {left, right, top, bottom}, in the same row-major order as the neighbourhood: the
// top row first, so entry 0 is the upper-left neighbour. For example, entry 1 {-1, 1, 2, 1} is 2
// units wide and spans y 1 to 2, the half of the cell above that touches the centre cell.
const GenericAlignedBox<float> play_scene_wall_squares[9] = {
    {-2, -1, 2, 1}, {-1, 1, 2, 1},   {1, 2, 2, 1},   {-2, -1, 1, -1}, {-1, 1, 1, -1},
    {1, 2, 1, -1},  {-2, -1, -1, -2}, {-1, 1, -1, -2}, {1, 2, -1, -2},
};

namespace {

void set_projection(const MapGame* game) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The flat branch returns with the projection as the current matrix mode and leaves the
    // modelview alone.
    if (game->level <= 0) {
        const float aspect = 4.0f / 3.0f;
        glOrtho(-aspect, aspect, -1, 1, -1, 10);
        return;
    }
    // z ramps from 0 to 1 over 2000 ms. At 1000 ms, z = 0.5, so the field of view is 52.5 degrees
    // and the eye sits at 2.225.
    double z = (game->clock - game->level_start) * 0.0005;
    z = z < 0.0 ? 0.0 : (z > 1.0 ? 1.0 : z);
    gluPerspective(45.0 + 15.0 * z, 4.0 / 3.0, 1, 10);
    gluLookAt(0, 0, 2.6f - 0.75f * z, 0, 0, 0, 0, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void draw_walls(const WallNeighbourhood& around) {
    for (unsigned i = 0; i < 9; ++i) {
        // An open entry has no wall, so only closed entries get a square.
        if (around.open(i)) continue;
        const GenericAlignedBox<float>& b = play_scene_wall_squares[i];
        glColor4f(1, 1, 1, 1);
        draw_flat_quad(b.left, b.right, b.top, b.bottom);
    }
}

}  // namespace

void draw_play_scene(MapGame* game, double elapsed, ClickEventBuffer* clicks,
                     const WallNeighbourhood& neighbourhood) {
    set_projection(game);

    // Units appended to this scene by the builders are drawn only at the very end, after the
    // inset. The immediate-mode quads are drawn as each step runs.
    visuals::Scene scene;
    draw_walls(neighbourhood);
    draw_background_crosses(game, elapsed, scene);

    Material solid;
    solid.set(0);
    Material::apply(solid);

    MapGame::avatar_t& avatar = game->avatar;
    // The click synthesis continues a burst over the frames that carry its time.
    if (clicks && game->clock - avatar.last_pickup <= 300.0) clicks->append(avatar.last_pickup);
    build_avatar_units(avatar, game, scene);

    draw_objects(game, elapsed, scene);
    Material::undo(solid);

    draw_map_inset(game, neighbourhood);
    scene.draw();
}
