// TGA writer: an 18-byte header, the rows from the bottom of the image up, converted one row at
// a time into a single reused buffer, then the 26-byte footer.
#include "demos/x-7/image_save_targa.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "library/log.h"

LOG_CATEGORY(QUIL_DEMOS_X_7_IMAGE_SAVE_TARGA);

namespace {

void put16(uint8_t* p, int value) {
    p[0] = uint8_t(value & 0xFF);
    p[1] = uint8_t((value >> 8) & 0xFF);
}

const uint8_t footer[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I',
                            'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

}  // namespace

// A failure logs and returns 0 with errno as the failed write left it, so that the caller can
// name the system's reason (logging may change errno).
#define TARGA_FAIL(...)              \
    do {                             \
        int error_ = errno;          \
        LOG(LOG_ERROR, __VA_ARGS__); \
        errno = error_;              \
        return 0;                    \
    } while (0)

int image_save_targa(image* self, FILE* file) {
    uint8_t header[18] = {};
    header[2] = 2;  // uncompressed true colour
    if (self) {
        put16(header + 12, self->width);
        put16(header + 14, self->height);
    }
    header[16] = 24;
    header[17] = 0;  // no alpha bits, origin at the bottom left
    if (!self || !file || fwrite(header, sizeof header, 1, file) != 1)
        TARGA_FAIL("couldn't write header.");
    if (self->width > 0 && self->height > 0) {
        uint8_t* line = self->pixels ? static_cast<uint8_t*>(malloc(size_t(self->width) * 3))
                                     : nullptr;
        for (int row = self->height - 1; row >= 0; row--) {
            if (!line) TARGA_FAIL("couldn't write line '%d'.", row);
            const uint32_t* src = self->pixels + int64_t(row) * self->stride;
            uint8_t* out = line;
            for (int i = 0; i < self->width; i++, out += 3) {
                uint32_t p = src[i];
                out[0] = uint8_t(p);        // blue
                out[1] = uint8_t(p >> 8);   // green
                out[2] = uint8_t(p >> 16);  // red
            }
            if (fwrite(line, size_t(self->width) * 3, 1, file) != 1) {
                free(line);  // free keeps errno
                TARGA_FAIL("couldn't write line '%d'.", row);
            }
        }
        free(line);
    }
    if (fwrite(footer, sizeof footer, 1, file) != 1) TARGA_FAIL("couldn't write footer.");
    return 1;
}
