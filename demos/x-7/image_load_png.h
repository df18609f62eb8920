// Loads a PNG file from a framework stream into an image of 0xAARRGGBB pixels (stride = width),
// whatever the file's colour type and depth: grey and palette become RGB, images without alpha
// get alpha 255, 16-bit samples are cut to their high byte, 1/2/4-bit grey is expanded.
#pragma once

#include <png.h>

#include "demos/x-7/image.h"
#include "library/stream.h"

// The loaded image, built on storage when given (else on allocator memory), or null on any
// failure. An image without pixels comes back when libpng cannot be set up at all: callers
// treat null and width 0 alike as a missing picture. The stream stays the caller's.
image* image_load_png(image* storage, stream* source);

// libpng's read function: one item of length bytes from the stream behind the I/O pointer.
void image_png_read_callback(png_structp png, png_bytep buffer, png_size_t length);
