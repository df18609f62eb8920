// PNG loader over libpng with a read callback over a framework stream. libpng reports damage
// by longjmp to the point set in decode(); everything that must survive the jump lives in a
// `load` record outside that frame, and the frame holds no object with a destructor.
#include "demos/x-7/image_load_png.h"

#include <cstdlib>
#include <cstring>

#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_X_7_IMAGE_LOAD_PNG);

// Every line of the loader names image_load_png, also those logged from its helper below.
#define LOAD_LOG(priority, format, ...)                                                      \
    do {                                                                                     \
        if (false) log_check_format(format __VA_OPT__(, ) __VA_ARGS__);                      \
        if (log_enabled(quil_log_module, priority)) {                                        \
            log_event event_ = {quil_log_module, priority, __FILE__, "image_load_png",       \
                                __LINE__,        format,   nullptr};                         \
            log_logEvent(quil_log_module, &event_ __VA_OPT__(, ) __VA_ARGS__);               \
        }                                                                                    \
    } while (0)

namespace {

struct load {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end_info = nullptr;
    png_bytepp rows = nullptr;
    png_byte colour_type = 0;
};

const char* colour_type_name(png_byte type) {
    switch (type) {
    case PNG_COLOR_TYPE_GRAY: return "GRAY";
    case PNG_COLOR_TYPE_RGB: return "RGB";
    case PNG_COLOR_TYPE_PALETTE: return "PALETTE";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "GRAY_ALPHA";
    case PNG_COLOR_TYPE_RGB_ALPHA: return "RGB_ALPHA";
    default: return "UNKNOWN";
    }
}

// Everything from png_read_info on; 1 with the pixels in place, 0 after any failure (libpng's
// errors included). Kept out of image_load_png so that the setjmp frame is small and plain.
int decode(load* l, image* self, stream* source) {
    if (setjmp(png_jmpbuf(l->png))) return 0;
    png_set_read_fn(l->png, source, image_png_read_callback);
    png_set_sig_bytes(l->png, 8);
    png_read_info(l->png, l->info);

    png_byte type = png_get_color_type(l->png, l->info);
    l->colour_type = type;
    if (png_get_bit_depth(l->png, l->info) == 16) png_set_strip_16(l->png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(l->png);
        png_set_gray_to_rgb(l->png);
    }
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(l->png);
    if (type != PNG_COLOR_TYPE_RGB_ALPHA) png_set_filler(l->png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(l->png);
    png_set_interlace_handling(l->png);
    png_read_update_info(l->png, l->info);

    png_uint_32 width = png_get_image_width(l->png, l->info);
    png_uint_32 height = png_get_image_height(l->png, l->info);
    int channels = png_get_channels(l->png, l->info);
    // Every row must come out as exactly width x 4 bytes: anything else would write past the
    // pixels.
    if (channels != 4 || png_get_bit_depth(l->png, l->info) != 8 ||
        png_get_rowbytes(l->png, l->info) != png_size_t(width) * 4) {
        LOAD_LOG(LOG_WARNING, "unsupported png layout.");
        return 0;
    }
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        int64_t(width) * int64_t(height) > IMAGE_MAX_PIXELS) {
        LOAD_LOG(LOG_WARNING, "image too large: %u x %u.", unsigned(width),
             unsigned(height));
        return 0;
    }
    if (!image_init(self, int(width), int(height), int(width))) {
        LOAD_LOG(LOG_WARNING, "Not enough memory left!");
        return 0;
    }
    LOAD_LOG(LOG_TRACE, "image width: %d, height: %d", self->width,
         self->height);
    LOAD_LOG(LOG_TRACE, "channels: %d", channels);
    LOAD_LOG(LOG_TRACE, "color type: %s", colour_type_name(type));

    // The rows are the image's own rows (stride = width): libpng decodes straight into them.
    l->rows = static_cast<png_bytepp>(malloc(size_t(height) * sizeof(png_bytep)));
    if (!l->rows) {
        LOAD_LOG(LOG_WARNING, "Not enough memory left!");
        return 0;
    }
    for (png_uint_32 row = 0; row < height; row++)
        l->rows[row] = reinterpret_cast<png_bytep>(self->pixels + size_t(row) * width);
    png_read_image(l->png, l->rows);
    png_read_end(l->png, l->end_info);
    return 1;
}

}  // namespace

void image_png_read_callback(png_structp png, png_bytep buffer, png_size_t length) {
    if (length == 0) return;
    stream* source = static_cast<stream*>(png_get_io_ptr(png));
    if (source->read(buffer, length, 1, source) != 1)
        png_error(png, "couldn't read further");
}

image* image_load_png(image* storage, stream* source) {
    if (!source) return nullptr;
    if (storage) storage->header.mark = 0;
    image* self = image_instantiate(storage);
    if (!self) return nullptr;

    png_byte signature[8];
    bool ok = source->read(signature, 1, 8, source) == 8;
    if (ok && png_sig_cmp(signature, 0, 8) != 0) {
        LOAD_LOG(LOG_WARNING, "not a valid png file.");
        ok = false;
    }
    if (ok) {
        load l;
        l.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!l.png) {
            LOAD_LOG(LOG_WARNING, "can't init libpng\n");
            return self;
        }
        l.info = png_create_info_struct(l.png);
        l.end_info = l.info ? png_create_info_struct(l.png) : nullptr;
        if (!l.end_info) {
            png_destroy_read_struct(&l.png, l.info ? &l.info : nullptr, nullptr);
            return self;
        }
        ok = decode(&l, self, source) == 1;
        free(l.rows);
        png_destroy_read_struct(&l.png, &l.info, &l.end_info);
    }
    if (ok) return self;
    image_destroy(self);
    if (!storage) object_retire(self);
    return nullptr;
}
