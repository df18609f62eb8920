// intro/hud: the map inset; see hud.h.
#include "intro/hud.h"

#include <GL/gl.h>

#include "intro/visuals_material.h"

namespace {

constexpr float inset_x = -0.81f;
constexpr float inset_y = -0.81f;

}  // namespace

void draw_flat_quad(float left, float right, float top, float bottom) {
    glBegin(GL_QUADS);
    glVertex2f(right, top);
    glVertex2f(left, top);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glEnd();
}

void draw_map_inset(MapGame* game, const WallNeighbourhood& neighbourhood) {
    Material material;
    material.set(MATERIAL_BLEND);
    Material::apply(material);

    const float item = float(game->item_size);
    const float s = 4.0f * item;
    const float ox = inset_x, oy = inset_y;

    glColor4f(0.0f, 0.0f, 0.0f, 0.5f);
    draw_flat_quad(ox - item / 2, ox + 6 * s + item / 2, oy + 6 * s + item / 2, oy - item / 2);

    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 3; ++c) {
            if (neighbourhood.open(3 * r + c))
                glColor4f(0.0f, 1.0f, 1.0f, 0.5f);
            else
                glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
            const float left = ox + 2 * c * s;
            const float bottom = oy + (4.0f - 2 * r) * s;
            draw_flat_quad(left, left + 2 * s, bottom + 2 * s, bottom);
        }
    }

    // The avatar's box in view units, grown about its centre by 4s and moved into the centre
    // cell by its offset from the view centre (at most one view unit, so at most s).
    const MapGame::avatar_t& a = game->avatar;
    const float sv = game->view_scale;
    const float l = a.box.left * sv, r = a.box.right * sv;
    const float t = a.box.top * sv, b = a.box.bottom * sv;
    const float cx = (l + r) * 0.5f, cy = (t + b) * 0.5f;
    const float hx = (r - l) * 0.5f * 4 * s, hy = (t - b) * 0.5f * 4 * s;
    const float ax = (a.x - game->view_x) * sv, ay = (a.y - game->view_y) * sv;
    const float mx = ox + 3 * s + s * ax + cx, my = oy + 3 * s + s * ay + cy;
    glColor4f(1.0f, 0.0f, 0.0f, 0.6f);
    draw_flat_quad(mx - hx, mx + hx, my + hy, my - hy);

    Material::undo(material);
}
