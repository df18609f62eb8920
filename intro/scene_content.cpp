// intro/scene_content: the crosses, the avatar's units and the objects; see scene_content.h.
#include "intro/scene_content.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "intro/hud.h"
#include "intro/levels.h"
#include "library/float_math.h"

namespace {

constexpr float two_pi_f = 6.2831855f;
// 13 x 13 crosses per frame. The cross buffer is made with room for 1089.
constexpr unsigned cross_count = 169;
constexpr unsigned cross_capacity = 1089;
// The object buffer's capacity as first made. Each frame reserves object_transform_frame.
constexpr unsigned object_transform_allocation = 512;
// 21 slots x 4 sub-objects x at most 3 transforms (a flower).
constexpr unsigned object_transform_frame = 252;

float item_size(const MapGame* game) { return float(game->item_size); }

void quad(const GenericAlignedBox<float>& b) { draw_flat_quad(b.left, b.right, b.top, b.bottom); }

// One creep step of 1/900 toward the target; a value within a step of it swings around it.
void creep(float& current, float target) {
    // The step is fixed, so the arms approach linearly. For example, from 0.0625 to 0.1875 is
    // 0.125 / (1/900) = 112.5 steps, so they arrive after about 113 frames and then alternate
    // about the target.
    const float d = target - current;
    if (std::fabs(d) > 0.0f) current += (d > 0.0f ? 1.0f : -1.0f) * 0.0011111111f;
}

// Counts the transforms used into the buffer, refusing what would pass its capacity.
void count_used(GrowBuffer<ObjectTransform>& buffer, unsigned used) {
    // The test is written as a subtraction so that count + used cannot wrap. On refusal, count
    // stays as it was; entries already written are not undone.
    if (used > buffer.capacity - buffer.count) {
        std::printf("buffer overflow! (%d + %d/ %d)\n", int(buffer.count), int(used),
                    int(buffer.capacity));
        return;
    }
    buffer.count += used;
}

void add_unit(visuals::Scene& scene, Material& material, Promise<visuals::Mesh>& mesh,
              Promise<visuals::Transform>& transform) {
    // The unit keeps references to all three, so each must outlive the frame's scene.draw. This is
    // why the shapes, materials and transforms here are statics or game-owned.
    scene.append().set(&material, &mesh, &transform);
}

struct Shapes {
    DrawCross cross;
    Material cross_material;
    DrawFlower flower_a{scene_angle(2.0f, 2.0f)};
    DrawFlower flower_b{scene_angle(3.0f, 3.0f)};
    DrawDisc heart{0.25f, 0.0f, two_pi_f};
    DrawFly fly;
    DrawIsoceleTriangle triangle{1.0f, 1.2f};
    DrawArc ring_inner{1.0f, 0.0f, two_pi_f, 1.0f};
    DrawArc ring_outer{1.0f, 0.0f, two_pi_f, 1.0f};
    Material petals_a, petals_b, heart_material, fly_material, triangle_material, head, glow;

    // The cross starts with zero length and a thickness of 1.2 item, then creeps from there frame
    // by frame.
    explicit Shapes(float item) : cross(0.0f, 1.2f * item) {}
};

Shapes& shapes(const MapGame* game) {
    // Built at the first call only. A later game with another item size still gets shapes sized
    // for the first.
    static Shapes s(item_size(game));
    return s;
}

}  // namespace

GrowBuffer<ObjectTransform>& scene_cross_transforms() {
    static GrowBuffer<ObjectTransform> buffer(cross_capacity);
    return buffer;
}

GrowBuffer<ObjectTransform>& scene_object_transforms() {
    static GrowBuffer<ObjectTransform> buffer(object_transform_allocation);
    return buffer;
}

DrawCross& scene_cross_shape(const MapGame* game) { return shapes(game).cross; }
Material& scene_avatar_glow_material(const MapGame* game) { return shapes(game).glow; }

void draw_background_crosses(MapGame* game, double t, visuals::Scene& scene) {
    Shapes& s = shapes(game);
    const float item = item_size(game);
    s.cross_material.set(MATERIAL_ADDITIVE, 0.05f, 0.6f, 0.16f, 0.66f);

    // These are the sizes for every level other than 0 and 1.
    float length = 0.375f, thickness = item;
    if (game->level == 0) {
        length = 0.0625f;
        thickness = 1.2f * item;
    } else if (game->level == 1) {
        length = 0.1875f;
        thickness = 1.1f * item;
    }
    creep(s.cross.length, length);
    creep(s.cross.thickness, thickness);

    GrowBuffer<ObjectTransform>& transforms = scene_cross_transforms();
    // The buffer is emptied each frame. Entries 0..168 are rewritten and then counted as used
    // again, so the count stays at 169.
    transforms.count = 0;
    const double wobble = 2.0 * game->item_size;
    unsigned i = 0;
    // Rows run from y = 1.5 down to -1.5, and columns from x = -1.5 to 1.5, 0.25 apart. Each cross
    // is displaced by up to 2 item sizes along each axis.
    for (int row = 0; row < 13; ++row) {
        const double y = 1.5 - 0.25 * row;
        for (int column = 0; column < 13; ++column, ++i) {
            const double x = -1.5 + 0.25 * column;
            ObjectTransform& e = transforms.data[i];
            e.x = float(x + wobble * std::cos(0.001 * t + (x + y) * (x + y)));
            e.y = float(y + wobble * std::sin(t / 1200.0 + x * x - y * y));
            e.z = 0.0f;
            add_unit(scene, s.cross_material, s.cross, e);
        }
    }
    count_used(transforms, cross_count);
}

void build_avatar_units(MapGame::avatar_t& avatar, MapGame* game, visuals::Scene& scene) {
    Shapes& s = shapes(game);
    // Both promises get the game pointer again every frame before their units are appended.
    avatar.transform.game = game;
    avatar.head.game = game;

    s.head.set(0);
    add_unit(scene, s.head, avatar.head, avatar.transform);

    static const DecayEnvelope pulse(0.01, 850.0);
    const double clock = game->clock;
    // The game clock may move back past the last pick-up; the envelope would then grow without
    // bound (and the rings with it), so a pick-up ahead of the clock counts as one just now.
    const double since_pickup = clock - avatar.last_pickup;
    // The rings and the avatar box they hug are scaled by v. At pulse value 1, they are 1.65 times
    // as large.
    const float v = 1.0f + 0.65f * pulse.value(since_pickup < 0.0 ? 0.0 : since_pickup);

    const float sv = game->view_scale;
    const float height = (avatar.box.top - avatar.box.bottom) * sv * v;
    const float width = (avatar.box.right - avatar.box.left) * sv * v;

    const float since_touch = float(clock - avatar.spot_time - 100.0);
    // The glow peaks 100 ms after spot_time. Because of fabs, the envelope falls off equally
    // before and after that moment. The brightness n runs from 0.45 at k = 0 to 1 at k = 1.
    const float k = avatar.glow.value(std::fabs(since_touch));
    const float n = 0.45f + 0.55f * k;
    s.glow.set(MATERIAL_ADDITIVE, 0.4f * n, n, 0.3f * n, 0.6f * 1.15f * n);

    const float m = height > width ? height : width;
    const float sine = float_sin(float(3.141592 * clock * 0.001));
    // sine squared has a period of 1000 ms, so the band swings between 0.925 and 2.775 item sizes
    // once a second. With item 0.01, that is 0.00925 to 0.02775.
    const float band = float((1.5 - double(sine) * sine) * 1.85 * game->item_size);
    s.ring_inner.radius = 0.8f * m;
    s.ring_inner.thickness = band;
    s.ring_outer.radius = 1.3f * m;
    s.ring_outer.thickness = band;
    add_unit(scene, s.glow, s.ring_inner, avatar.transform);
    add_unit(scene, s.glow, s.ring_outer, avatar.transform);
}

void draw_objects(MapGame* game, double t, visuals::Scene& scene) {
    Shapes& s = shapes(game);
    GrowBuffer<ObjectTransform>& transforms = scene_object_transforms();
    transforms.reserve(object_transform_frame);

    const double item = game->item_size;
    const float sv = game->view_scale;
    static const float a1 = scene_angle(3.0f, 1.0f);
    // The scene's angle of (9, 9), left in double.
    static const double a2 = std::acos(double(9.0f * (1.0f / float_sqrt(90.0f))));
    // The breath factor stays within 1 +- 16 item. With item 0.01, it is 0.84 to 1.16.
    const double breath = 1.0 + 16.0 * item * std::cos(0.0025 * t) * std::sin(t / 560.0);
    const float pulse_sine = float_sin(float(3.141592 * t * 0.001));

    unsigned i = 0;
    // i counts the transforms written this frame: three per item flower, one per fly or target,
    // none for squares.
    for (MapGame::object_slot_t& slot : game->objects) {
        for (unsigned k = 0; k < 4; ++k) {
            if (!slot.present[k]) continue;
            // These are view units, as in the play scene: the object's map position relative to
            // the view centre, scaled. Its box is placed around that point.
            const float vx = (slot.position[k].x - game->view_x) * sv;
            const float vy = (slot.position[k].y - game->view_y) * sv;
            const GenericAlignedBox<float>& b = slot.box[k];
            const GenericAlignedBox<float> placed(b.left * sv + vx, b.right * sv + vx,
                                                  b.top * sv + vy, b.bottom * sv + vy);
            const float w = placed.right - placed.left;

            // Only blocks and doors get a quad here. Items only set the colour, which any later
            // default square then uses.
            switch (slot.kind[k]) {
            case OBJECT_ITEM:
                glColor3f(0.4f, 1.0f, 0.3f);
                break;
            case OBJECT_BLOCK:
                glColor3f(1.0f, 1.0f, 1.0f);
                quad(placed);
                break;
            case OBJECT_DOOR:
                glColor3f(0.9f, 0.6f, 0.1f);
                quad(placed);
                break;
            default:  // the colour stays whatever was drawn last
                break;
            }

            switch (slot.representation[k]) {
            // Three layers: the petals at z 0, a second flower at z -0.01 turned by angle_z, and
            // the black heart at z 0.01. For example, w = 0.2 with breath 1 gives petals scaled
            // 0.1 and a second flower and heart scaled 0.14.
            case REPRESENTATION_ITEM: {
                s.petals_a.set(0, 0.4f, 1.0f, 0.3f, 0.6f);
                s.petals_b.set(0, 0.8f, 0.4f, 0.24f, 0.8f);
                s.heart_material.set(0, 0.0f, 0.0f, 0.0f, 1.0f);
                ObjectTransform& petals = transforms.data[i];
                petals.x = vx;
                petals.y = vy;
                petals.z = 0.0f;
                petals.scale = float(w / 2.0 * breath);
                ObjectTransform& turned = transforms.data[i + 1];
                const double q = std::cos(double(vx) * vx - double(vy) * vy);
                turned.x = vx;
                turned.y = vy;
                turned.z = -0.01f;
                turned.scale = 0.7f * w;
                turned.angle_z =
                    float(a1 * (1.0 + a2 * std::sin(2.0 * M_PI * q + 0.002 * (t + q))));
                ObjectTransform& heart = transforms.data[i + 2];
                heart.x = vx;
                heart.y = vy;
                heart.z = 0.01f;
                heart.scale = 0.7f * w;
                add_unit(scene, s.petals_a, s.flower_a, petals);
                add_unit(scene, s.petals_b, s.flower_b, turned);
                add_unit(scene, s.heart_material, s.heart, heart);
                i += 3;
                break;
            }
            case REPRESENTATION_FLY: {
                s.fly_material.set(0, 0.4f, 1.0f, 0.3f, 0.6f);
                ObjectTransform& e = transforms.data[i];
                e.x = vx;
                e.y = vy;
                e.z = 0.0f;
                e.scale = float(w / 2.0 * breath);
                e.angle_z = 0.0f;
                add_unit(scene, s.fly_material, s.fly, e);
                i += 1;
                break;
            }
            case REPRESENTATION_CHALLENGE_TARGET: {
                s.triangle_material.set(0, 0.7f, 0.6f, 0.01f, 1.0f);
                s.triangle.width = 1.0f;
                s.triangle.height = 1.2f;
                ObjectTransform& e = transforms.data[i];
                e.x = vx;
                e.y = vy;
                e.z = 0.0f;
                // pulse_sine squared runs from 0 to 1, so the scale swings between w and 1.25 w.
                // The angle of pi turns the triangle's apex down.
                e.scale = w * (1.0f + 0.25f * (1.0f - pulse_sine * pulse_sine));
                e.angle_z = 3.14159265f;
                add_unit(scene, s.triangle_material, s.triangle, e);
                i += 1;
                break;
            }
            // An object with kind OBJECT_ITEM and an item representation gets no square at all.
            default:  // doors (representation 1) and the rest: a square in the current colour
                quad(placed);
                break;
            }
        }
    }
    // This is the total for all sub-objects. A total past the remaining capacity is reported and
    // not counted.
    count_used(transforms, i);
}
