// The framework's plain 32-bit picture: 0xAARRGGBB pixels (bytes blue, green, red, alpha in
// memory), row 0 at the top, rows `stride` pixels apart. The PNG loader fills one, the text
// renderer draws into one, the disk video driver writes one per frame. The blits copy an image
// into a raw destination buffer given as (pixels, width, height, pitch in pixels).
#pragma once

#include <cstdint>

#include "library/memory.h"

struct image {
    object_header header;
    uint32_t* pixels;  // stride * height pixels, owned; null when the image holds none
    int width;
    int height;
    int stride;  // >= width
};

// The largest pixel buffer image_init agrees to make (1 GiB of pixels): sizes are checked
// before anything is allocated, so hostile dimensions fail cleanly instead of overflowing.
constexpr int64_t IMAGE_MAX_PIXELS = int64_t(1) << 28;

image* image_instantiate(image* storage);
// Stores the geometry and allocates stride * height zeroed pixels. Returns 0, leaving the image
// empty (all fields 0), for negative sizes, a stride below the width, a buffer above
// IMAGE_MAX_PIXELS, or when the memory cannot be had.
int image_init(image* self, int width, int height, int stride);
// Frees the pixels; the image can be initialised again. Harmless on an empty image.
int image_destroy(image* self);

void image_blit(image* self, int x, int y, uint32_t* dest, int dest_width, int dest_height,
                int dest_pitch);
void image_blit_blend(image* self, int x, int y, uint32_t* dest, int dest_width,
                      int dest_height, int dest_pitch);
// Nearest-neighbour scaling in 16.16 fixed point; both scales must be positive (others draw
// nothing).
void image_blit_scaled(image* self, int x, int y, float x_scale, float y_scale, uint32_t* dest,
                       int dest_width, int dest_height, int dest_pitch);
void image_blit_scaled_blend(image* self, int x, int y, float x_scale, float y_scale,
                             uint32_t* dest, int dest_width, int dest_height, int dest_pitch);
// Texture-maps the image, repeating, onto a width x height destination rectangle. (u, v) pairs
// of the corners: top-left, bottom-left, bottom-right, top-right.
void image_fill_mapped(image* self, float u0, float v0, float u1, float v1, float u2, float v2,
                       float u3, float v3, uint32_t* dest, int unused_a, int unused_b,
                       int dest_pitch, int width, int height);

// One pixel of the blend: every channel, alpha included, moves from d toward s by
// (alpha of s) / 256, two channels at a time in one 32-bit word.
inline uint32_t image_blend_pixel(uint32_t s, uint32_t d) {
    uint32_t inv = 256u - (s >> 24);
    uint32_t lo = s & 0x00FF00FFu, hi = (s >> 8) & 0x00FF00FFu;
    uint32_t dlo = d & 0x00FF00FFu, dhi = (d >> 8) & 0x00FF00FFu;
    return (((((dlo - lo) * inv) >> 8) + lo) & 0x00FF00FFu) |
           ((((((dhi - hi) * inv) >> 8) + hi) << 8) & 0xFF00FF00u);
}
