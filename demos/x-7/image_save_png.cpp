// PNG writer over libpng. libpng reports its errors by longjmp to the point set below, so the
// function keeps no object with a destructor and touches nothing after setjmp that it changed
// since (the structures are made before it).
#include "demos/x-7/image_save_png.h"

#include <png.h>

#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_X_7_IMAGE_SAVE_PNG);

void image_save_png(image* self, FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        LOG(LOG_ERROR, "png_write_ptr was null");
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        LOG(LOG_ERROR, "info_ptr was null");
        png_destroy_write_struct(&png, nullptr);
        return;
    }
    // An image without pixels (or no file) cannot be encoded; libpng itself refuses a zero
    // width or height below.
    bool missing = !file || !self || (!self->pixels && self->width > 0 && self->height > 0);
    if (missing || setjmp(png_jmpbuf(png))) {
        LOG(LOG_ERROR, "encoding error.");
        png_destroy_write_struct(&png, &info);
        return;
    }
    png_init_io(png, file);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(self->width), png_uint_32(self->height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // In memory a pixel is blue, green, red, alpha: drop the alpha byte and swap to RGB.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_compression_level(png, 1);
    for (int row = 0; row < self->height; row++)
        png_write_row(png, reinterpret_cast<png_const_bytep>(self->pixels +
                                                              int64_t(row) * self->stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}
