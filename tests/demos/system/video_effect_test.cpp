// The argb32 video effect and the chained video effect.
#include "demos/system/video_effect.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records the last size the child was given and how many times it was set.
struct size_seen {
    int calls = 0;
    int width = -1, height = -1, pitch = -1;
} child_size;
// Records the size, then forwards it so the child still takes it.
void recording_set_size(argb32_video_effect* self, int width, int height, int pitch) {
    child_size = {child_size.calls + 1, width, height, pitch};
    argb32_video_effect_set_size(self, width, height, pitch);
}
// Writes green into the first pixel only, so any other pixel shows what the chain left there.
void draw_one(effect*, void* frame, double) { static_cast<uint32_t*>(frame)[0] = 0xFF00FF00u; }

}  // namespace

TEST(Argb32VideoEffect, ClearsWidthPixelsOfEveryRowAndNothingElse) {
    argb32_video_effect* e = argb32_video_effect_instantiate(nullptr);
    frame_area_descriptor area;
    area.header.mark = 0;
    frame_area_descriptor_instantiate(&area);
    area.width = 3;
    area.height = 2;
    area.pitch = 5;
    e->base.set_area(&e->base, &area);
    // The area is retired once it has been set; the effect keeps the size it took from it.
    object_retire(&area);

    // Pitch 5 × height 2, plus one sentinel word past the end. Only the first 3 words of each row
    // should become 0, leaving both padding words and the sentinel white.
    std::vector<uint32_t> frame(5 * 2 + 1, 0xFFFFFFFFu);
    e->base.compute(&e->base, frame.data(), 0.0);
    const std::vector<uint32_t> expected = {0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                            0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(frame, expected);

    // Height 0 must write nothing, even with width and pitch set.
    e->set_size(e, 3, 0, 5);  // no rows: nothing is touched
    std::vector<uint32_t> untouched(4, 7u);
    e->base.compute(&e->base, untouched.data(), 0.0);
    EXPECT_EQ(untouched, std::vector<uint32_t>(4, 7u));

    argb32_video_effect* other = argb32_video_effect_instantiate(nullptr);
    EXPECT_NE(e->base.get_frame_type(&e->base), nullptr);
    // Both instances return the same frame type.
    EXPECT_EQ(e->base.get_frame_type(&e->base), other->base.get_frame_type(&other->base));
}

TEST(ChainedVideoEffect, ClearsThenLetsItsChildDraw) {
    chained_video_effect* chain = chained_video_effect_instantiate(nullptr);
    argb32_video_effect* child = argb32_video_effect_instantiate(nullptr);
    child->set_size = recording_set_size;
    child->base.compute = draw_one;

    // set_child passes the chain's current size to the child at once, and with no area set yet
    // that is 0 × 0.
    chain->set_child(chain, child);  // before any size: the child gets 0 x 0
    EXPECT_EQ(child_size.calls, 1);
    EXPECT_EQ(child_size.width, 0);
    EXPECT_EQ(child_size.pitch, 0);

    frame_area_descriptor area;
    area.header.mark = 0;
    frame_area_descriptor_instantiate(&area);
    area.width = 2;
    area.height = 2;
    area.pitch = 2;
    chain->base.base.set_area(&chain->base.base, &area);
    object_retire(&area);
    EXPECT_EQ(child_size.calls, 2);
    EXPECT_EQ(child_size.width, 2);
    EXPECT_EQ(child_size.height, 2);

    std::vector<uint32_t> frame(4, 0x12345678u);
    chain->base.base.compute(&chain->base.base, frame.data(), 0.0);
    // The child's pixel survives while the other three are cleared, so the chain clears first and
    // lets the child draw afterwards.
    EXPECT_EQ(frame, (std::vector<uint32_t>{0xFF00FF00u, 0, 0, 0}));
}
