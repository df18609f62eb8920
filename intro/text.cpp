// Text on screen: the production's renderer, the "fonts" host mapping, and the draw of one
// text as a fresh canvas through glDrawPixels. No glyph or texture cache: a frame draws only a
// handful of texts, and each is measured, rendered and drawn anew.
#include "intro/text.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "demos/freetype/ft_renderer.h"
#include "demos/lib/url.h"
#include "demos/lib/url_open.h"
#include "demos/lib/virtual_loader.h"
#include "demos/x-7/image.h"
#include "intro/visuals_material.h"
#include "library/float_math.h"
#include "library/memory.h"
#include "library/strings.h"

// Where the build put the free faces; the build defines both.
#ifndef QUIL_DEFAULT_FONTS_DIR
#define QUIL_DEFAULT_FONTS_DIR "fonts/"
#endif
#ifndef QUIL_DEFAULT_DIN_DIR
#define QUIL_DEFAULT_DIN_DIR "fonts/"
#endif

namespace {

constexpr int text_pixel_size = 64;
constexpr uint32_t text_colour = 0xFFFFFFFFu;
constexpr float pixel_width = 0.0025f;        // 2 units over 800 pixels
constexpr float pixel_height = 0.0033333334f;  // 2 units over 600 pixels

// A setting from the environment; unset or empty gives the default.
std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : fallback;
}

// Base paths are joined to what follows by plain concatenation, so they end with a separator.
std::string as_folder(std::string dir) {
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
}

void add_fonts_search_path(virtual_loader* loader, const std::string& folder) {
    url* u = url_instantiate(nullptr);
    if (!u) return;
    u->set_location(u, "file", folder.c_str());
    loader->add_search_path(loader, "fonts", u);  // keeps its own copy
    u->destroy(u);
    object_retire(u);
}

ft_renderer* make_renderer() {
    virtual_loader* loader = get_virtual_loader();
    add_fonts_search_path(loader, intro_fonts_dir());
    add_fonts_search_path(loader, intro_windows_fonts_dir());

    ft_renderer* r = ft_renderer_instantiate(nullptr);
    if (!r) return nullptr;
    r->set_defaults(r);
    r->pixel_size = text_pixel_size;
    r->colour = text_colour;
    // A missing file gives no stream; load_font says so and the default face stays selected.
    int id = r->load_font(r, quil_demos_lib_url_open(intro_preferred_face_path().c_str(), "rb"));
    if (id) r->select_font(r, id);
    return r;
}

int power_of_two_at_least(int n) {
    int64_t p = 2;
    while (p < n) p *= 2;
    return p > (int64_t(1) << 30) ? 0 : int(p);
}

}  // namespace

std::string intro_fonts_dir() { return as_folder(setting("QUIL_FONTS_DIR", QUIL_DEFAULT_FONTS_DIR)); }

std::string intro_preferred_face_path() {
    return as_folder(setting("QUIL_DIN_DIR", QUIL_DEFAULT_DIN_DIR)) + "dat/din.ttf";
}

std::string intro_windows_fonts_dir() {
    const char* windir = std::getenv("WINDIR");
    return std::string(windir ? windir : "C:/WINDOWS") + "\\Fonts\\";
}

ft_renderer* intro_text_renderer() {
    // One attempt per process: a renderer that cannot be made is not retried every text, and
    // the host's search list never grows past the two folders.
    static bool attempted = false;
    static ft_renderer* renderer = nullptr;
    if (!attempted) {
        attempted = true;
        renderer = make_renderer();
    }
    return renderer;
}

intro_text_layout intro_layout_text(int width, int height, float x, float y, int align) {
    intro_text_layout l;
    l.canvas_width = power_of_two_at_least(width);
    l.canvas_height = power_of_two_at_least(height);
    l.baseline = static_cast<int>(height * 0.8f);
    float dx = 0.0f;
    if (align == INTRO_TEXT_RIGHT) dx = width * pixel_width;
    if (align == INTRO_TEXT_CENTRE) dx = -(width * 0.00125f);
    float left = x + dx;
    l.raster_y = y + height * pixel_height;
    if (left > -1.0f) {
        l.raster_x = left;
        l.zoom = 1.0f;
    } else {
        l.raster_x = -1.0f;
        l.zoom = -1.0f / left;
    }
    return l;
}

void intro_draw_text(const char* text, float x, float y, int align) {
    ft_renderer* r = intro_text_renderer();
    if (!r || !text) return;

    string s;
    s.header.mark = 0;
    string_instantiate(&s);
    s.set(&s, text);  // over the caller's text, not a copy

    image extent;
    extent.header.mark = 0;
    image_instantiate(&extent);
    r->compute_string_extent(r, &extent, &s);
    intro_text_layout l = intro_layout_text(extent.width, extent.height, x, y, align);

    image canvas;
    canvas.header.mark = 0;
    image_instantiate(&canvas);
    // A text too large for any canvas is not drawn.
    if (l.canvas_width && l.canvas_height &&
        image_init(&canvas, l.canvas_width, l.canvas_height, l.canvas_width)) {
        r->pen_x = 0;
        r->pen_y = l.baseline;
        r->replace = 1;  // white pixels whose alpha is the coverage
        r->draw_string(r, &canvas, &s);

        Material material;
        material.set(MATERIAL_BLEND);
        glRasterPos2f(l.raster_x, l.raster_y);
        glPixelZoom(l.zoom, -l.zoom);  // rows go down from the raster position: upright text
        Material::apply(material);
        glDrawPixels(canvas.width, canvas.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     canvas.pixels);
        Material::undo(material);
    }

    image_destroy(&canvas);
    object_retire(&canvas);
    object_retire(&extent);
    s.clear(&s);
    object_retire(&s);
}

std::string intro_number_text(double v, int* align) {
    *align = INTRO_TEXT_CENTRE;
    if (v > 100.0 || std::isnan(v)) return "cheater!";
    if (v < 0.0) return "<...>";
    float r = float_round(static_cast<float>(v * 100.0)) * 0.01f;
    char text[8];
    std::snprintf(text, sizeof text, "%2.2f", r);
    *align = INTRO_TEXT_LEFT;
    return text;
}

void intro_draw_number(float x, float y, double v) {
    int align = 0;
    std::string text = intro_number_text(v, &align);
    intro_draw_text(text.c_str(), x, y, align);
}
