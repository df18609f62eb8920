// Test helper: a small SDL OpenGL window for the render core's tests, opened once per test
// program and kept to its end (SDL 1.2 keeps one window; reopening costs a context each time).
#pragma once

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include "tests/demos/system/framebuffer.h"

class GlWindow : public ::testing::Environment {
  public:
    static constexpr int width = 64;
    static constexpr int height = 64;

    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        ASSERT_NE(SDL_SetVideoMode(width, height, 0, SDL_OPENGL), nullptr) << SDL_GetError();
        keep_gl_driver_loaded();
    }
    void TearDown() override { SDL_Quit(); }
};

// Registers the window for the whole program: `static auto* env = gl_window();` at file scope.
inline ::testing::Environment* gl_window() { return ::testing::AddGlobalTestEnvironment(new GlWindow); }

// Back to a known state between tests: identity matrices, nothing enabled, white, cleared.
inline void reset_gl() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The pixel at (x, y), y counted from the top row, as 0xAARRGGBB.
inline uint32_t pixel_at(int x, int y) {
    uint32_t p = 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, GlWindow::height - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &p);
    return p;
}
