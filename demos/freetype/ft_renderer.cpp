// FreeType text renderer. Glyph outlines go to FreeType's anti-aliasing rasterizer in direct
// mode, which calls the span functions below clipped to the target image: no intermediate
// bitmaps. The span functions check every span against the image as well, so no span can
// write outside it whatever the pen position.
#include "demos/freetype/ft_renderer.h"

#include FT_GLYPH_H

#include <cmath>
#include <cstdlib>

#include "demos/lib/url_open.h"
#include "library/log.h"
#include "library/stream.h"
#include "library/strings.h"

LOG_CATEGORY(QUIL_DEMOS_FREETYPE_FT_RENDERER);

namespace {

FT_Library library = nullptr;

// What the rasterizer hands back to the span functions.
struct span_context {
    ft_renderer* renderer;
    image* target;
    image* source;  // the image fill only
    int dx, dy;
};

// Every channel of d moves toward c by g / 256, two channels at a time.
inline uint32_t blend_toward(uint32_t d, uint32_t c, uint32_t g) {
    uint32_t rb = d & 0x00FF00FFu, ag = (d >> 8) & 0x00FF00FFu;
    uint32_t crb = c & 0x00FF00FFu, cag = (c >> 8) & 0x00FF00FFu;
    return ((rb + (((crb - rb) * g) >> 8)) & 0x00FF00FFu) |
           (((ag + (((cag - ag) * g) >> 8)) << 8) & 0xFF00FF00u);
}

bool drawable(const image* target) {
    return target && target->pixels && target->width > 0 && target->height > 0;
}

// The box, in whole pixels relative to the pen and half-open as FreeType takes it, that
// covers exactly the target image.
FT_BBox clip_box(const ft_renderer* self, const image* target) {
    FT_BBox box;
    box.xMin = -FT_Pos(self->pen_x);
    box.yMin = FT_Pos(self->pen_y) - target->height + 1;
    box.xMax = FT_Pos(target->width) - self->pen_x;
    box.yMax = FT_Pos(self->pen_y) + 1;
    return box;
}

int render(ft_renderer* self, image* target, FT_Outline* outline, FT_SpanFunc spans,
           span_context* context) {
    if (!library || !outline) return FT_Err_Invalid_Argument;
    FT_Raster_Params params = {};
    params.source = outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = spans;
    params.user = context;
    params.clip_box = clip_box(self, target);
    return FT_Outline_Render(library, outline, &params);
}

// The stream is the renderer's once load_font has it: closed and retired when it cannot be
// used.
void discard(stream* source) {
    source->close(source);
    object_retire(source);
}

FT_Face current_face(ft_renderer* self) {
    if (self->current_font <= 0 || unsigned(self->current_font) > self->face_count)
        return nullptr;
    return self->faces[self->current_font - 1];
}

// Gives the current face the renderer's pixel size unless it has it already: the same size
// this renderer set last, and FreeType's size and scale untouched since (another user of the
// face may have changed them).
int use_pixel_size(ft_renderer* self, FT_Face face) {
    ft_renderer::face_size& last = self->face_sizes[self->current_font - 1];
    if (last.pixel_size == self->pixel_size && last.pixel_size > 0 && face->size == last.size &&
        face->size->metrics.x_scale == last.x_scale && face->size->metrics.y_scale == last.y_scale)
        return 0;
    const FT_Error error = FT_Set_Pixel_Sizes(face, 0, FT_UInt(self->pixel_size));
    if (error != 0) {
        last = {};
        return error;
    }
    last = {self->pixel_size, face->size, face->size->metrics.x_scale, face->size->metrics.y_scale};
    return 0;
}

// The stream's first `length` bytes in a new buffer (from the start), or null.
unsigned char* read_whole(stream* source, size_t length) {
    auto* content = static_cast<unsigned char*>(malloc(length));
    if (!content) return nullptr;
    size_t done = 0;
    while (done < length) {
        const size_t got = source->read(content + done, 1, length - done, source);
        if (got == 0) break;
        done += got;
    }
    if (done < length) {
        free(content);
        return nullptr;
    }
    return content;
}

// Loads the glyph of one character byte into the face's slot; the copy must be released.
FT_Glyph load_glyph(FT_Face face, const char* c) {
    FT_UInt index = FT_Get_Char_Index(face, FT_ULong(static_cast<unsigned char>(*c)));
    FT_Glyph glyph = nullptr;
    if (FT_Load_Glyph(face, index, 0) != 0 || FT_Get_Glyph(face->glyph, &glyph) != 0)
        return nullptr;
    return glyph;
}

}  // namespace

int ft_renderer_init() {
    if (library) return 1;
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        LOG(LOG_ERROR, "couldn't initialize the freetype library.");
        return 0;
    }
    return 1;
}

FT_Library ft_renderer_get_library() { return library; }

ft_renderer* ft_renderer_instantiate(ft_renderer* storage) {
    ft_renderer* self =
        static_cast<ft_renderer*>(object_instantiate(storage, sizeof(ft_renderer)));
    if (!self) return nullptr;
    if (!ft_renderer_init()) {
        object_retire(self);
        return nullptr;
    }
    self->set_defaults = ft_renderer_set_defaults;
    self->close = ft_renderer_close;
    self->load_font = ft_load_font_from_stream;
    self->select_font = ft_renderer_select_font;
    self->draw_string = ft_draw_string_direct;
    self->compute_string_extent = ft_compute_string_extent;
    self->draw_cstring = ft_renderer_draw_cstring;
    self->draw_outline = ft_draw_outline;
    self->draw_outlined_image = ft_draw_outlined_image;
    self->span_function = ft_renderer_span_colour;

    int id = self->load_font(self, quil_demos_lib_url_open("virtual://fonts/arial.ttf", "rb"));
    if (id)
        self->select_font(self, id);
    else
        LOG(LOG_ERROR, "couldn't load default font.");
    return self;
}

int ft_renderer_set_defaults(ft_renderer* self) {
    self->pixel_size = 12;
    return 1;
}

int ft_renderer_close(ft_renderer* self) {
    while (self->face_count > 0) {
        unsigned i = --self->face_count;
        FT_Done_Face(self->faces[i]);  // closes the face's framework stream, frees its memory
        self->faces[i] = nullptr;
        free(self->face_streams[i]);
        self->face_streams[i] = nullptr;
        self->face_sizes[i] = {};
    }
    self->current_font = 0;
    return 1;
}

unsigned long ft_renderer_stream_read(FT_Stream record, unsigned long offset,
                                      unsigned char* buffer, unsigned long count) {
    stream* source = static_cast<stream*>(record->descriptor.pointer);
    if (!source) return 0;
    source->seek(source, int64_t(offset), 0);
    if (count == 0) return 0;  // a seek only
    return source->read(buffer, 1, count, source);
}

void ft_renderer_stream_close(FT_Stream record) {
    free(record->base);
    record->base = nullptr;
    stream* source = static_cast<stream*>(record->descriptor.pointer);
    if (!source) return;
    record->descriptor.pointer = nullptr;
    discard(source);
}

int ft_load_font_from_stream(ft_renderer* self, stream* source) {
    if (!source) {
        LOG(LOG_WARNING, "stream was null.");
        return 0;
    }
    if (self->face_count >= FT_RENDERER_MAX_FACES || !ft_renderer_init()) {
        discard(source);
        return 0;
    }
    int32_t length = -1;
    if (source->seek(source, 0, 2) == 0) length = source->tell(source);
    source->seek(source, 0, 0);
    // The whole face in memory: FreeType reads a memory record in place, where a read
    // callback would seek and read the stream for every table and glyph.
    unsigned char* content = length > 0 ? read_whole(source, size_t(length)) : nullptr;
    FT_Stream record = content ? static_cast<FT_Stream>(calloc(1, sizeof(FT_StreamRec)))
                               : nullptr;
    if (!record) free(content);
    FT_Face face = nullptr;
    if (record) {
        record->base = content;
        record->size = static_cast<unsigned long>(length);
        record->descriptor.pointer = source;  // the face's stream, closed with it
        record->pathname.pointer = const_cast<char*>("bah");
        record->read = nullptr;  // a memory record
        record->close = ft_renderer_stream_close;
        FT_Open_Args args = {};
        args.flags = FT_OPEN_STREAM;
        args.stream = record;
        if (FT_Open_Face(library, &args, 0, &face) != 0) face = nullptr;
    }
    if (!face) {
        LOG(LOG_ERROR, "couldn't open face.");
        // FreeType closes the stream of a face it could not open; otherwise it is closed here.
        if (!record)
            discard(source);
        else if (record->descriptor.pointer)
            ft_renderer_stream_close(record);
        free(record);
        return 0;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
        LOG(LOG_WARNING, "couldn't set charmap to unicode.");
    self->faces[self->face_count] = face;
    self->face_streams[self->face_count] = record;
    self->face_sizes[self->face_count] = {};
    return int(++self->face_count);
}

void ft_renderer_select_font(ft_renderer* self, int id) {
    if (id <= 0) return;  // 0 keeps the selection, and no id is negative
    self->current_font = unsigned(id) < self->face_count ? id : int(self->face_count);
}

void ft_compute_string_extent(ft_renderer* self, image* out, string* text) {
    if (!out) return;
    out->width = out->height = out->stride = 0;
    FT_Face face = current_face(self);
    if (!face || !text) return;
    if (use_pixel_size(self, face) != 0) LOG(LOG_ERROR, "couldn't set pixel size");
    float w = 0.0f, h = float(self->pixel_size);
    string_iterator walk;
    if (!text->get_iterator(text, &walk)) return;
    while (const char* c = walk.next_character(&walk)) {
        FT_Glyph glyph = load_glyph(face, c);
        if (!glyph) continue;
        FT_Done_Glyph(glyph);
        w += float(face->glyph->advance.x >> 6);
        // The vertical advance is taken unscaled (26.6); horizontal text has 0 there.
        if (float(face->glyph->advance.y) > h) h = float(face->glyph->advance.y);
    }
    out->width = int(std::ceil(w));
    out->height = int(std::ceil(h));
    out->stride = out->width;
}

void ft_draw_string_direct(ft_renderer* self, image* target, string* text) {
    FT_Face face = current_face(self);
    if (!face || !text || !drawable(target)) return;
    if (use_pixel_size(self, face) != 0) LOG(LOG_ERROR, "couldn't set pixel size");
    string_iterator walk;
    if (!text->get_iterator(text, &walk)) return;
    span_context context = {self, target, nullptr, 0, 0};
    while (const char* c = walk.next_character(&walk)) {
        FT_Glyph glyph = load_glyph(face, c);
        if (!glyph) continue;
        if (glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
            if (render(self, target, outline, self->span_function, &context) != 0) {
                FT_Done_Glyph(glyph);
                continue;
            }
        } else {
            LOG(LOG_ERROR, "unsupported bitmap character.");
        }
        FT_Done_Glyph(glyph);
        self->pen_x += int(face->glyph->advance.x >> 6);
    }
}

void ft_renderer_draw_cstring(ft_renderer* self, image* target, const char* text) {
    string s;
    s.header.mark = 0;
    string_instantiate(&s);
    s.set(&s, text);
    self->draw_string(self, target, &s);
    s.clear(&s);
    object_retire(&s);
}

int ft_draw_outline(ft_renderer* self, image* target, ft_outline_object* outline) {
    if (!drawable(target) || !outline) return FT_Err_Invalid_Argument;
    FT_BBox box = clip_box(self, target);
    LOG(LOG_DEBUG, "clip_box: x: %d - %d, y: %d - %d\n", int(box.xMin >> 6), int(box.xMax >> 6),
        int(box.yMin >> 6), int(box.yMax >> 6));
    span_context context = {self, target, nullptr, 0, 0};
    return render(self, target, &outline->outline, ft_renderer_span_colour, &context);
}

int ft_draw_outlined_image(ft_renderer* self, image* target, ft_outline_object* outline,
                           image* source, int dx, int dy) {
    if (!drawable(target) || !outline || !drawable(source)) return FT_Err_Invalid_Argument;
    FT_BBox box = clip_box(self, target);
    LOG(LOG_DEBUG, "clip_box: x: %d - %d, y: %d - %d\n", int(box.xMin >> 6), int(box.xMax >> 6),
        int(box.yMin >> 6), int(box.yMax >> 6));
    span_context context = {self, target, source, dx, dy};
    return render(self, target, &outline->outline, ft_renderer_span_image, &context);
}

void ft_renderer_span_colour(int y, int count, const FT_Span* spans, void* user) {
    const span_context* c = static_cast<span_context*>(user);
    const ft_renderer* r = c->renderer;
    image* target = c->target;
    int64_t row = int64_t(r->pen_y) - y;
    if (row < 0 || row >= target->height) return;
    uint32_t* line = target->pixels + row * target->stride;
    const uint32_t colour = r->colour, alpha = colour >> 24;
    for (int k = 0; k < count; k++) {
        int64_t x0 = int64_t(r->pen_x) + spans[k].x, x1 = x0 + spans[k].len;
        if (x0 < 0) x0 = 0;
        if (x1 > target->width) x1 = target->width;
        const uint32_t coverage = spans[k].coverage;
        if (r->replace) {
            const uint32_t value = coverage << 24 | (colour & 0x00FFFFFFu);
            for (int64_t x = x0; x < x1; x++) line[x] = value;
        } else {
            const uint32_t g = (alpha * coverage) >> 8;
            for (int64_t x = x0; x < x1; x++) line[x] = blend_toward(line[x], colour, g);
        }
    }
}

void ft_renderer_span_image(int y, int count, const FT_Span* spans, void* user) {
    const span_context* c = static_cast<span_context*>(user);
    const ft_renderer* r = c->renderer;
    image* target = c->target;
    const image* source = c->source;
    int64_t row = int64_t(r->pen_y) - y;
    int64_t source_row = row + c->dy;
    if (row < 0 || row >= target->height || source_row < 0 || source_row >= source->height)
        return;
    uint32_t* line = target->pixels + row * target->stride;
    const uint32_t* from = source->pixels + source_row * source->stride;
    const uint32_t alpha = r->colour >> 24;
    for (int k = 0; k < count; k++) {
        int64_t t = int64_t(r->pen_x) + spans[k].x;
        int64_t s = t + c->dx;
        int64_t len = spans[k].len;
        if (s >= source->width) continue;
        if (s < 0) {  // the pixels left of the source are dropped
            len += s;
            t -= s;
            s = 0;
        }
        if (len <= 0) continue;
        // A span that reaches the source's right edge stops one pixel before it.
        if (s + len >= source->width) len = source->width - s - 1;
        if (t < 0) {
            len += t;
            s -= t;
            t = 0;
        }
        if (t + len > target->width) len = target->width - t;
        const uint32_t g = (alpha * spans[k].coverage) >> 8;
        for (int64_t i = 0; i < len; i++) line[t + i] = blend_toward(line[t + i], from[s + i], g);
    }
}
