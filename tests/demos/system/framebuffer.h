// Test helpers for real windows: an SDL OpenGL window, and the framebuffer read back as
// 0xAARRGGBB words, top row first. Read before the swap: afterwards the back buffer is gone.
#pragma once

#include <GL/gl.h>
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Keeps the OpenGL driver modules loaded to the end of the process, so that what they leave
// behind is reported under their own names (and matched by the leak suppressions) instead of
// under an unloaded module.
inline void keep_gl_driver_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so")) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

inline std::vector<uint32_t> read_framebuffer(int width, int height) {
    std::vector<uint32_t> bottom_up(size_t(width) * size_t(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bottom_up.data());
    std::vector<uint32_t> top_down(bottom_up.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            top_down[size_t(y) * width + x] = bottom_up[size_t(height - 1 - y) * width + x];
        }
    }
    return top_down;
}

// A pattern with exact 8-bit colours that differs from row to row and column to column.
inline uint32_t test_pattern(int x, int y) {
    return 0xFF000000u | (uint32_t(x & 0xff) << 16) | (uint32_t(y & 0xff) << 8) |
           uint32_t((x / 256) * 64 + (y / 256) * 16 + 1);
}

// How many pixels of the image differ from the pattern.
inline size_t pattern_mismatches(const std::vector<uint32_t>& pixels, int width, int height) {
    size_t wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[size_t(y) * width + x] != test_pattern(x, y)) ++wrong;
    return wrong;
}
