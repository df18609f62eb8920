// The image record and its blits into raw pixel buffers. Nothing here logs: callers report.
#include "demos/x-7/image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The part of an image placed at (x, y) that lands inside a destination, for an image of
// w x h (possibly a scaled output size).
struct clip_rect {
    int src_x, src_y;    // first visible pixel in image (output) coordinates
    int dest_x, dest_y;  // where it lands
    int width, height;   // visible size; nothing to draw unless both are positive
};

void clip_axis(int pos, int size, int dest_size, int* src, int* dest, int* visible) {
    int64_t v;
    if (pos <= 0) {
        v = int64_t(size) + pos;
        *src = -pos;
        *dest = 0;
    } else {
        v = size;
        *src = 0;
        *dest = pos;
        dest_size -= pos;
    }
    if (v > dest_size) v = dest_size;
    *visible = v > 0 ? int(v) : 0;
}

clip_rect clip(int x, int y, int w, int h, int dest_width, int dest_height) {
    clip_rect r;
    clip_axis(x, w, dest_width, &r.src_x, &r.dest_x, &r.width);
    clip_axis(y, h, dest_height, &r.src_y, &r.dest_y, &r.height);
    return r;
}

bool drawable(const image* self, const uint32_t* dest) {
    return self && self->pixels && dest && self->width > 0 && self->height > 0;
}

// The scaled blits' mapping from output pixels to source pixels.
struct scaled_map {
    int64_t x_step, y_step;  // 16.16 source pixels per output pixel
    int col0, row0;          // first source column and row reached after clipping
    clip_rect r;
};

// Fails for scales that are not positive finite numbers or whose steps or output sizes fall
// outside int: such a request draws nothing.
bool map_scaled(const image* self, int x, int y, float x_scale, float y_scale, int dest_width,
                int dest_height, scaled_map* m) {
    if (!(x_scale > 0.0f) || !(y_scale > 0.0f) || !std::isfinite(x_scale) ||
        !std::isfinite(y_scale))
        return false;
    double xs = 65536.0 / x_scale, ys = 65536.0 / y_scale;
    double ow = double(self->width) * x_scale, oh = double(self->height) * y_scale;
    if (xs >= 2147483647.0 || ys >= 2147483647.0 || ow >= 2147483647.0 || oh >= 2147483647.0)
        return false;
    m->x_step = int(xs);
    m->y_step = int(ys);
    m->r = clip(x, y, int(ow), int(oh), dest_width, dest_height);
    if (m->r.width <= 0 || m->r.height <= 0) return false;
    // Arithmetic shifts: a fractional count of skipped source pixels rounds up.
    m->col0 = x < 0 ? int(-((int64_t(x) * m->x_step) >> 16)) : 0;
    m->row0 = y < 0 ? int(-((int64_t(y) * m->y_step) >> 16)) : 0;
    return true;
}

// Source column of output column i (counted from the first visible one), kept inside the
// image: the rounding of the steps must never reach past the last column or row.
inline int source_index(int first, int64_t i, int64_t step, int size) {
    int64_t s = first + ((i * step) >> 16);
    return s < size ? int(s) : size - 1;
}

template <bool blend>
void blit_scaled(image* self, int x, int y, float x_scale, float y_scale, uint32_t* dest,
                 int dest_width, int dest_height, int dest_pitch) {
    if (!drawable(self, dest)) return;
    scaled_map m;
    if (!map_scaled(self, x, y, x_scale, y_scale, dest_width, dest_height, &m)) return;
    uint32_t* out = dest + int64_t(m.r.dest_y) * dest_pitch + m.r.dest_x;
    int previous_row = -1;
    for (int j = 0; j < m.r.height; j++, out += dest_pitch) {
        // v = j * y step; the source row is v >> 16.
        int row = source_index(m.row0, j, m.y_step, self->height);
        if (!blend && row == previous_row) {
            memcpy(out, out - dest_pitch, size_t(m.r.width) * 4);
            continue;
        }
        previous_row = row;
        const uint32_t* src = self->pixels + int64_t(row) * self->stride;
        for (int i = 0; i < m.r.width; i++) {
            uint32_t s = src[source_index(m.col0, i, m.x_step, self->width)];
            out[i] = blend ? image_blend_pixel(s, out[i]) : s;
        }
    }
}

// Texel index along one axis: truncated, then wrapped into 0 .. size - 1. Coordinates too
// large for an int (or not numbers) give 0 rather than an undefined conversion.
inline int wrap(float c, int size) {
    if (!(std::fabs(c) < 2147483647.0f)) return 0;
    int i = int(c) % size;
    return i < 0 ? i + size : i;
}

}  // namespace

image* image_instantiate(image* storage) {
    return static_cast<image*>(object_instantiate(storage, sizeof(image)));
}

int image_init(image* self, int width, int height, int stride) {
    if (!self) return 0;
    self->pixels = nullptr;
    self->width = self->height = self->stride = 0;
    if (width < 0 || height < 0 || stride < width) return 0;
    int64_t count = int64_t(stride) * height;
    if (count > IMAGE_MAX_PIXELS) return 0;
    if (count > 0) {
        self->pixels = static_cast<uint32_t*>(calloc(size_t(count), sizeof(uint32_t)));
        if (!self->pixels) return 0;
    }
    self->width = width;
    self->height = height;
    self->stride = stride;
    return 1;
}

int image_destroy(image* self) {
    if (!self) return 1;
    self->stride = self->height = self->width = 0;
    if (self->pixels) {
        free(self->pixels);
        self->pixels = nullptr;
    }
    return 1;
}

void image_blit(image* self, int x, int y, uint32_t* dest, int dest_width, int dest_height,
                int dest_pitch) {
    if (!drawable(self, dest)) return;
    clip_rect r = clip(x, y, self->width, self->height, dest_width, dest_height);
    if (r.width <= 0 || r.height <= 0) return;
    const uint32_t* src = self->pixels + int64_t(r.src_y) * self->stride + r.src_x;
    uint32_t* out = dest + int64_t(r.dest_y) * dest_pitch + r.dest_x;
    if (src == out) return;
    if (self->stride == r.width && dest_pitch == r.width) {
        memmove(out, src, size_t(r.width) * size_t(r.height) * 4);
        return;
    }
    for (int j = 0; j < r.height; j++, src += self->stride, out += dest_pitch)
        memmove(out, src, size_t(r.width) * 4);
}

void image_blit_blend(image* self, int x, int y, uint32_t* dest, int dest_width,
                      int dest_height, int dest_pitch) {
    if (!drawable(self, dest)) return;
    clip_rect r = clip(x, y, self->width, self->height, dest_width, dest_height);
    if (r.width <= 0 || r.height <= 0) return;
    const uint32_t* src = self->pixels + int64_t(r.src_y) * self->stride + r.src_x;
    uint32_t* out = dest + int64_t(r.dest_y) * dest_pitch + r.dest_x;
    for (int j = 0; j < r.height; j++, src += self->stride, out += dest_pitch)
        for (int i = 0; i < r.width; i++) out[i] = image_blend_pixel(src[i], out[i]);
}

void image_blit_scaled(image* self, int x, int y, float x_scale, float y_scale, uint32_t* dest,
                       int dest_width, int dest_height, int dest_pitch) {
    blit_scaled<false>(self, x, y, x_scale, y_scale, dest, dest_width, dest_height, dest_pitch);
}

void image_blit_scaled_blend(image* self, int x, int y, float x_scale, float y_scale,
                             uint32_t* dest, int dest_width, int dest_height, int dest_pitch) {
    blit_scaled<true>(self, x, y, x_scale, y_scale, dest, dest_width, dest_height, dest_pitch);
}

void image_fill_mapped(image* self, float u0, float v0, float u1, float v1, float u2, float v2,
                       float u3, float v3, uint32_t* dest, int, int, int dest_pitch, int width,
                       int height) {
    if (!drawable(self, dest) || width <= 0 || height <= 0) return;
    // Left edge: top-left to bottom-left; right edge: top-right to bottom-right.
    float lu = u0, lv = v0, ru = u3, rv = v3;
    const float dlu = (u1 - u0) / height, dlv = (v1 - v0) / height;
    const float dru = (u2 - u3) / height, drv = (v2 - v3) / height;
    for (int j = 0; j < height; j++, dest += dest_pitch) {
        float u = lu, v = lv;
        const float du = (ru - lu) / width, dv = (rv - lv) / width;
        for (int i = 0; i < width; i++, u += du, v += dv)
            dest[i] = self->pixels[int64_t(wrap(v, self->height)) * self->stride +
                                   wrap(u, self->width)];
        lu += dlu;
        lv += dlv;
        ru += dru;
        rv += drv;
    }
}
