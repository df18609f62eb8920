// Writes an image as an uncompressed 24-bit TGA file (bottom row first, alpha dropped, with the
// TGA 2.0 footer). The disk video driver writes one per frame.
#pragma once

#include <cstdint>
#include <cstdio>

#include "demos/x-7/image.h"

// Writes to a file the caller opened and closes. 1 when everything was written, 0 after a
// logged failure, with errno as the failed write left it (a partial file may be left behind).
int image_save_targa(image* self, FILE* file);

// The BGRA -> BGR row converters, for tests: 0 plain, 1 SSSE3, 2 AVX2 (x86 only; others do
// nothing). A converter may write up to 8 bytes past the 3n it owes.
void image_targa_convert_row(int which, const uint32_t* src, uint8_t* out, int n);
