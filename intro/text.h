// Text on screen: every title, message, score and rate the production shows goes through
// intro_draw_text, which renders the text anew with the one FreeType renderer into a fresh
// power-of-two canvas and draws it with glDrawPixels at a position of the frame's -1..1
// orthographic projection (800 x 600 window: 0.0025 units a pixel across, 1/300 up). Main
// thread, inside the frame, with the OpenGL context current.
//
// Faces: the renderer's default face is "virtual://fonts/arial.ttf". The host "fonts" searches
// first the folder the setting QUIL_FONTS_DIR names (by default one made at build time holding
// a free face under the name "arial.ttf"), then the Windows fonts folder (WINDIR, or
// "C:/WINDOWS", followed by "\Fonts\"). The preferred face is QUIL_DIN_DIR followed by
// "dat/din.ttf" (by default a second free face made at build time); when it is missing the
// default face stays selected. With no face at all nothing visible is drawn.
#pragma once

#include <string>

struct ft_renderer;

enum : int {
    INTRO_TEXT_LEFT = 0,    // the text starts at x
    INTRO_TEXT_RIGHT = 1,   // the text is moved right by its own width
    INTRO_TEXT_CENTRE = 2,  // the text is centred on x
};

// The production's renderer, made at the first call (pixel size 64, opaque white); null when it
// cannot be made, and then no text is ever drawn. The "fonts" host is mapped once per process,
// whatever the outcome.
ft_renderer* intro_text_renderer();

// Draws the text with its top edge H pixels above y (H: the text's height). Text that would
// start left of the window is drawn from the left edge, shrunk to fit.
void intro_draw_text(const char* text, float x, float y, int align);

// A value from 0 to 100 with two decimals, left-aligned at x; "cheater!" above 100 (or not a
// number) and "<...>" below 0, centred on x.
void intro_draw_number(float x, float y, double v);

// Where a measured text goes: the pieces of intro_draw_text that need no renderer.
struct intro_text_layout {
    int canvas_width;   // the smallest power of two >= 2 and >= the text's width
    int canvas_height;  // likewise for its height; 0 when no canvas can be made that large
    int baseline;       // canvas row of the pen: 0.8 of the text's height
    float raster_x;
    float raster_y;
    float zoom;  // 1, or below 1 when the text is pushed in from the left edge
};
intro_text_layout intro_layout_text(int width, int height, float x, float y, int align);

// The text intro_draw_number draws for v (at most 7 characters) and its alignment.
std::string intro_number_text(double v, int* align);

// The settings, resolved: folders end with their separator.
std::string intro_fonts_dir();
std::string intro_preferred_face_path();
std::string intro_windows_fonts_dir();
