// Pixel-format converters: the software-framebuffer driver keeps its frames as 32-bit
// 0xAARRGGBB pixels and writes them into whatever RGB format the display runs in.
// request_pixel_converter picks, once at open, the row converter for the display's bits per
// pixel and colour masks; the driver then calls it once per row of every frame, straight into
// the locked back buffer. Multi-byte destination pixels are little-endian; the 16-bit formats
// keep the top bits of each channel (no rounding, no dithering).
#pragma once

#include <cstdint>

// Converts `count` source pixels (alpha ignored unless the format keeps it) into exactly
// `count` destination pixels of the format's size. Source and destination do not overlap.
using pixel_converter = void (*)(const uint32_t* source, uint8_t* destination, int count);

// The eight members, named after the destination's bits and channel order, high bits first.
void pixel_convert_32_rgb(const uint32_t* source, uint8_t* destination, int count);  // unchanged
void pixel_convert_32_bgr(const uint32_t* source, uint8_t* destination, int count);
void pixel_convert_24_rgb(const uint32_t* source, uint8_t* destination, int count);  // bytes B G R
void pixel_convert_24_bgr(const uint32_t* source, uint8_t* destination, int count);  // bytes R G B
void pixel_convert_565_rgb(const uint32_t* source, uint8_t* destination, int count);
void pixel_convert_565_bgr(const uint32_t* source, uint8_t* destination, int count);
void pixel_convert_555_rgb(const uint32_t* source, uint8_t* destination, int count);
void pixel_convert_555_bgr(const uint32_t* source, uint8_t* destination, int count);

// The converter for exactly these four numbers, or null for any other combination (another
// depth, a palette mode's masks, 565 masks at 15 bits).
pixel_converter request_pixel_converter(int bits_per_pixel, uint32_t red_mask, uint32_t green_mask,
                                        uint32_t blue_mask);

// Whether the members may take their AVX2 steps (they do by default, where the processor has
// AVX2); 1 when they now do. Tests switch it off to check the other steps too.
int pixel_converters_allow_avx2(int allowed);
