// ctest-labels: display
#include "demos/system/opengl_adapter.h"

#include <gtest/gtest.h>

#include "demos/system/demo.h"
#include "tests/demos/system/framebuffer.h"
#include "tests/support/log_capture.h"

// Raised to info in one test to catch the adapter's success line, then set to inherit again.
extern log_category log_category_QUIL_DEMOS_SYSTEM_OPENGL_ADAPTER;

namespace {

// Used both as the window size and as the demo size that the adapter gives to the hosted effect.
constexpr int width = 800;
constexpr int height = 600;

// An argb32 effect that draws the test pattern and notes whether it found its frame cleared.
struct pattern_effect {
    // Kept first, so the effect pointer given to the callbacks can be cast straight back to
    // pattern_effect.
    argb32_video_effect base;
    int computes;
    // Set when any pixel is nonzero on entry; a result of 0 after two computes shows that the
    // adapter cleared the frame each time.
    int found_dirty;
    int closes;
};

// Rows are stepped by pitch and not by width, so pixel (x, y) with pitch 800 sits at y*800 + x.
void draw_pattern(effect* base, void* frame, double) {
    auto* self = reinterpret_cast<pattern_effect*>(base);
    auto* pixels = static_cast<uint32_t*>(frame);
    const argb32_video_effect& geometry = self->base;
    for (int y = 0; y < geometry.height; ++y) {
        for (int x = 0; x < geometry.width; ++x) {
            uint32_t& p = pixels[size_t(y) * geometry.pitch + x];
            if (p != 0) self->found_dirty = 1;
            p = test_pattern(x, y);
        }
    }
    ++self->computes;
}
// A global counter, because after the adapter retires an owned effect its own closes field can no
// longer be read.
int closes_seen = 0;  // outlives effects retired by their adapter
int count_close(effect* base) {
    ++closes_seen;
    ++reinterpret_cast<pattern_effect*>(base)->closes;
    return 1;
}

// The whole struct is allocated first, then its argb32 part is set up in place, and only then are
// compute and close overridden, so the base setup cannot overwrite them.
pattern_effect* pattern_effect_instantiate(void* storage) {
    auto* self = static_cast<pattern_effect*>(object_instantiate(storage, sizeof(pattern_effect)));
    argb32_video_effect_instantiate(self);
    self->base.base.compute = draw_pattern;
    self->base.base.close = count_close;
    return self;
}

class OpenglAdapter : public ::testing::Test {
  protected:
    // A double-buffered SDL OpenGL window of the demo's size; each later test draws into it and
    // reads it back.
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        ASSERT_NE(SDL_SetVideoMode(width, height, 0, SDL_OPENGL), nullptr) << SDL_GetError();
        keep_gl_driver_loaded();
        demo* d = get_demo();
        d->width = width;
        d->height = height;
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    // Every test starts from a black framebuffer, so a read-back cannot show an earlier test's
    // pixels.
    void SetUp() override {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

}  // namespace

TEST_F(OpenglAdapter, TexturesArePowersOfTwoAboveTheFrame) {
    struct SizeCase {
        int w, h, pitch;
        int texture_w, texture_h;
        float u, v;
    };
    // The texture side is the smallest power of two strictly above the frame side: 800 gives 1024
    // with u = 800/1024 = 0.78125, 1024 gives 2048 with u = 0.5, and 0 gives 2 with u = 0.
    const SizeCase cases[] = {
        {800, 600, 800, 1024, 1024, 0.78125f, 0.5859375f},
        {1024, 768, 1024, 2048, 1024, 0.5f, 0.75f},
        {0, 1, 0, 2, 2, 0.0f, 0.5f},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.w);
        gl_texture_renderer* renderer = gl_texture_renderer_instantiate(nullptr);
        effect* base = &renderer->base.base;
        EXPECT_EQ(base->get_frame_type(base), frame_converter_frame_type());
        frame_area_descriptor source = {};
        frame_area_descriptor_instantiate(&source);
        source.width = c.w;
        source.height = c.h;
        source.pitch = c.pitch;
        frame_converter_area area = {};
        frame_converter_area_instantiate(&area);
        area.source = &source;
        base->set_area(base, &area);
        EXPECT_EQ(renderer->texture_width, c.texture_w);
        EXPECT_EQ(renderer->texture_height, c.texture_h);
        EXPECT_EQ(renderer->u_max, c.u);
        EXPECT_EQ(renderer->v_max, c.v);
        EXPECT_NE(renderer->texture, 0u);
        // Here pitch equals width, so no repack buffer is made.
        EXPECT_EQ(renderer->repack_buffer, nullptr);
        base->close(base);
        object_retire(renderer);
    }
}

TEST_F(OpenglAdapter, ShowsThePluggedEffectTopRowFirstOnAClearedFrame) {
    log_capture capture;
    log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM_OPENGL_ADAPTER, LOG_INFO);
    opengl_adapter* adapter = opengl_adapter_instantiate(nullptr);
    effect* shown = &adapter->base.base;
    EXPECT_EQ(shown->get_frame_type(shown), opengl_frame_effect_frame_type());
    pattern_effect* hosted = pattern_effect_instantiate(nullptr);
    // The last argument 1 hands ownership of the hosted effect to the adapter, so the adapter
    // closes it.
    ASSERT_EQ(adapter->plug_effect(adapter, &hosted->base.base, 1), 1);
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM_OPENGL_ADAPTER", LOG_INFO, "all is fine and dandy."));
    log_inheritThreshold(&log_category_QUIL_DEMOS_SYSTEM_OPENGL_ADAPTER);
    // The hosted effect has the demo's size.
    EXPECT_EQ(hosted->base.width, width);
    EXPECT_EQ(hosted->base.height, height);
    EXPECT_EQ(hosted->base.pitch, width);
    // 800 × 600 pixels at four bytes each, 1,920,000 bytes.
    EXPECT_EQ(adapter->buffer_size, width * height * 4);

    // The second frame checks that the buffer was cleared between computes and that the pattern
    // still reads back top row first.
    for (int frame = 0; frame < 2; ++frame) {
        shown->compute(shown, nullptr, frame * 20.0);
        EXPECT_EQ(pattern_mismatches(read_framebuffer(width, height), width, height), 0u);
        SDL_GL_SwapBuffers();
    }
    EXPECT_EQ(hosted->computes, 2);
    EXPECT_EQ(hosted->found_dirty, 0);

    EXPECT_EQ(shown->close(shown), 1);
    // Closing the adapter releases its renderer and buffer.
    EXPECT_EQ(adapter->renderer, nullptr);
    EXPECT_EQ(adapter->buffer, nullptr);
    object_retire(adapter);
}

TEST_F(OpenglAdapter, RepacksPaddedRows) {
    // 37 pixels of magenta padding per row must never reach the screen.
    constexpr int pitch = width + 37;
    std::vector<uint32_t> padded(size_t(pitch) * height, 0xFFFF00FFu);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) padded[size_t(y) * pitch + x] = test_pattern(x, y);

    gl_texture_renderer* renderer = gl_texture_renderer_instantiate(nullptr);
    effect* base = &renderer->base.base;
    frame_area_descriptor source = {};
    frame_area_descriptor_instantiate(&source);
    source.width = width;
    source.height = height;
    source.pitch = pitch;
    frame_converter_area area = {};
    frame_converter_area_instantiate(&area);
    area.source = &source;
    base->set_area(base, &area);
    // The pitch differs from the width, so set_area allocates a buffer to copy the rows into.
    ASSERT_NE(renderer->repack_buffer, nullptr);
    frame_converter_frame frame = {nullptr, padded.data()};
    base->compute(base, &frame, 0.0);
    EXPECT_EQ(pattern_mismatches(read_framebuffer(width, height), width, height), 0u);
    base->close(base);
    // Close frees the repack buffer.
    EXPECT_EQ(renderer->repack_buffer, nullptr);
    object_retire(renderer);
}

TEST_F(OpenglAdapter, RefusesEffectsThatAreNotArgb32) {
    log_capture capture;
    opengl_adapter* adapter = opengl_adapter_instantiate(nullptr);
    opengl_frame_effect* other = opengl_frame_effect_instantiate(nullptr);
    // An effect of another frame type is refused; the log names its type, and the renderer, buffer
    // and effect fields stay empty.
    EXPECT_EQ(adapter->plug_effect(adapter, &other->base, 1), 0);
    EXPECT_TRUE(capture.contains("QUIL_DEMOS_SYSTEM_OPENGL_ADAPTER", LOG_ERROR,
                                 "Unknown frame type: 'opengl_frame'\n"));
    EXPECT_EQ(adapter->renderer, nullptr);
    EXPECT_EQ(adapter->buffer, nullptr);
    EXPECT_EQ(adapter->effect, nullptr);
    // An effect of no type at all is refused the same way.
    effect* plain = effect_instantiate(nullptr);
    EXPECT_EQ(adapter->plug_effect(adapter, plain, 1), 0);
    // Nothing plugged: compute and close are harmless.
    adapter->base.base.compute(&adapter->base.base, nullptr, 0.0);
    EXPECT_EQ(adapter->base.base.close(&adapter->base.base), 1);
}

TEST_F(OpenglAdapter, ClosesTheHostedEffectOnlyWhenItOwnsIt) {
    // With own 0 the adapter's close leaves the hosted effect unclosed and keeps the pointer, and
    // with own 1 it closes the effect once and clears the pointer.
    for (int own : {0, 1}) {
        SCOPED_TRACE(own);
        closes_seen = 0;
        opengl_adapter* adapter = opengl_adapter_instantiate(nullptr);
        pattern_effect* hosted = pattern_effect_instantiate(nullptr);
        ASSERT_EQ(adapter->plug_effect(adapter, &hosted->base.base, own), 1);
        adapter->base.base.close(&adapter->base.base);
        EXPECT_EQ(closes_seen, own);
        EXPECT_EQ(adapter->effect, own ? nullptr : &hosted->base.base);
        if (!own) {
            // Still alive and usable: the adapter only let go of it.
            EXPECT_EQ(hosted->closes, 0);
            EXPECT_EQ(reinterpret_cast<object_header*>(hosted)->mark, OBJECT_MARK_INSTANTIATED);
        }
        object_retire(adapter);
    }
}
