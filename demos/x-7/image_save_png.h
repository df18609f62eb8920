// Writes an image as an 8-bit RGB PNG (alpha dropped) with an sRGB chunk, no row filtering and
// zlib compression level 1: quick to write, still lossless.
#pragma once

#include <cstdio>

#include "demos/x-7/image.h"

// Writes to a file the caller opened and closes; failures are logged.
void image_save_png(image* self, FILE* file);
