// Test helper: the production's 800 x 600 OpenGL window for the play-scene and challenge
// tests (one per program, kept to its end), and the pixel at a point of the -1..1 screen.
#pragma once

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/demos/system/framebuffer.h"

class PlayWindow : public ::testing::Environment {
  public:
    static constexpr int width = 800;
    static constexpr int height = 600;

    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        ASSERT_NE(SDL_SetVideoMode(width, height, 0, SDL_OPENGL), nullptr) << SDL_GetError();
        keep_gl_driver_loaded();
    }
    void TearDown() override { SDL_Quit(); }
};

inline ::testing::Environment* play_window() {
    return ::testing::AddGlobalTestEnvironment(new PlayWindow);
}

// The pixel under the point (x, y) of a projection spanning -aspect..aspect by -1..1, as
// 0xAARRGGBB.
inline uint32_t pixel_at_view(float x, float y, float aspect = 1.0f) {
    const int px = int((x / aspect + 1.0f) * 0.5f * PlayWindow::width);
    const int py = int((y + 1.0f) * 0.5f * PlayWindow::height);
    uint32_t p = 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(px, py, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &p);
    return p;
}

inline int red(uint32_t p) { return int((p >> 16) & 0xFF); }
inline int green(uint32_t p) { return int((p >> 8) & 0xFF); }
inline int blue(uint32_t p) { return int(p & 0xFF); }
