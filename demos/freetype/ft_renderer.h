// Text drawn into images with FreeType: TrueType faces loaded from framework streams (up to
// 16 per renderer), strings measured and rendered as anti-aliased spans straight into the
// image's 0xAARRGGBB pixels, either blended with a colour or written as a coverage mask.
// Outlines can also be drawn in the colour or filled with another image's pixels. Main thread.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>

#include "demos/x-7/image.h"
#include "library/memory.h"

struct stream;
struct string;

constexpr unsigned FT_RENDERER_MAX_FACES = 16;

// What draw_outline and draw_outlined_image take: a framework object holding an outline in
// FreeType's coordinates (26.6, origin at the pen, y up).
struct ft_outline_object {
    object_header header;
    FT_Outline outline;
};

struct ft_renderer {
    object_header header;
    int (*set_defaults)(ft_renderer* self);  // pixel size 12
    int (*close)(ft_renderer* self);         // closes every face
    // The new font's id (1-based), or 0. The stream belongs to the renderer from this call
    // on, also when the load fails (it is then closed and retired).
    int (*load_font)(ft_renderer* self, stream* source);
    void (*select_font)(ft_renderer* self, int id);
    void (*draw_string)(ft_renderer* self, image* target, string* text);
    // Writes the text's size into out's width, height and stride; allocates nothing.
    void (*compute_string_extent)(ft_renderer* self, image* out, string* text);
    void (*draw_cstring)(ft_renderer* self, image* target, const char* text);
    int (*draw_outline)(ft_renderer* self, image* target, ft_outline_object* outline);
    int (*draw_outlined_image)(ft_renderer* self, image* target, ft_outline_object* outline,
                               image* source, int dx, int dy);
    int pen_x;       // x of the glyph origin in image pixels; drawing advances it
    int pen_y;       // image row of the baseline (rows grow downwards)
    uint32_t colour;  // 0xAARRGGBB; its alpha scales the coverage when blending
    int replace;     // nonzero: write coverage as alpha with the colour instead of blending
    FT_Face faces[FT_RENDERER_MAX_FACES];  // font id n is faces[n - 1]
    unsigned face_count;
    int current_font;  // 0: none
    int pixel_size;    // nominal pixel height set before each measurement or drawing
    FT_SpanFunc span_function;  // the colour span function of draw_string and draw_outline
    // The stream records FreeType reads each face through, freed when the face is closed.
    // Each holds the face's whole file in memory, read once from its framework stream.
    FT_Stream face_streams[FT_RENDERER_MAX_FACES];
    // The size each face was last given, and the scale FreeType made of it: the size is set
    // again only when it differs (setting it runs the font's size program).
    struct face_size {
        int pixel_size;  // 0: never set
        FT_Size size;
        FT_Fixed x_scale, y_scale;
    } face_sizes[FT_RENDERER_MAX_FACES];
};

// A renderer with the default face "virtual://fonts/arial.ttf" selected when it loads (the
// host "fonts" is mapped by the caller); null only when FreeType cannot be initialised.
ft_renderer* ft_renderer_instantiate(ft_renderer* storage);
// The process-wide FreeType library, made by the first successful init and never released.
FT_Library ft_renderer_get_library();

int ft_renderer_init();
int ft_renderer_set_defaults(ft_renderer* self);
int ft_renderer_close(ft_renderer* self);
int ft_load_font_from_stream(ft_renderer* self, stream* source);
void ft_renderer_select_font(ft_renderer* self, int id);
void ft_draw_string_direct(ft_renderer* self, image* target, string* text);
void ft_compute_string_extent(ft_renderer* self, image* out, string* text);
void ft_renderer_draw_cstring(ft_renderer* self, image* target, const char* text);
int ft_draw_outline(ft_renderer* self, image* target, ft_outline_object* outline);
int ft_draw_outlined_image(ft_renderer* self, image* target, ft_outline_object* outline,
                           image* source, int dx, int dy);

// The span functions given to FreeType's rasterizer; user points at the renderer's span
// context (renderer, target image, and for the image fill the source and its offset).
void ft_renderer_span_colour(int y, int count, const FT_Span* spans, void* user);
void ft_renderer_span_image(int y, int count, const FT_Span* spans, void* user);
// The stream bridge. A face's file is read once into memory (FreeType then reads it in place);
// ft_renderer_stream_close, called by FreeType when the face is done, closes and retires the
// framework stream and frees that memory. ft_renderer_stream_read reads a framework stream
// the way FreeType's read callback does (seek, then read), for records that have no memory.
unsigned long ft_renderer_stream_read(FT_Stream record, unsigned long offset,
                                      unsigned char* buffer, unsigned long count);
void ft_renderer_stream_close(FT_Stream record);
