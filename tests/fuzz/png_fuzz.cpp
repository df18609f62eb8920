// libFuzzer target for the PNG loader. The first input byte chooses whether the chunk CRCs of
// the rest are repaired before loading, so that mutations reach past the CRC checks into the
// chunk and image-data parsers; the rest is the file. An empty corpus directory is seeded with
// small valid files of every colour type.
#include <dirent.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demos/x-7/image_load_png.h"
#include "tests/demos/x-7/memory_stream.h"
#include "tests/demos/x-7/png_maker.h"

namespace {

void repair_crcs(std::vector<uint8_t>& b) {
    for (size_t i = 8; i + 12 <= b.size();) {
        uint32_t n = uint32_t(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3];
        if (n > b.size() - i - 12) return;
        uint32_t crc = uint32_t(crc32(0, &b[i + 4], uInt(n + 4)));
        for (int k = 0; k < 4; k++) b[i + 8 + n + k] = uint8_t(crc >> (24 - 8 * k));
        i += 12 + n;
    }
}

bool empty_directory(const char* path) {
    DIR* d = opendir(path);
    if (!d) return false;
    bool empty = true;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
    closedir(d);
    return empty;
}

void seed(const char* directory) {
    using png_maker::bytes;
    const bytes palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Seed { uint8_t type, depth; uint32_t width, row_bytes; bytes packed, plte, trns; };
    const Seed seeds[] = {
        {2, 8, 2, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {}},
        {0, 8, 2, 2, {0x40, 0x80}, {}, {0, 0x40}},
        {0, 1, 8, 1, {0xA5, 0x5A}, {}, {}},
        {0, 16, 1, 2, {0xAB, 0xCD}, {}, {}},
        {4, 8, 1, 2, {1, 2, 3, 4}, {}, {}},
        {6, 8, 1, 4, {1, 2, 3, 4}, {}, {}},
        {3, 4, 4, 2, {0x01, 0x23, 0x30, 0x21}, palette, {0xFF, 0}},
        {3, 8, 2, 2, {0, 1}, palette, {}},
    };
    int n = 0;
    for (const Seed& s : seeds) {
        png_maker::spec spec;
        spec.width = s.width;
        spec.height = uint32_t(s.packed.size() / s.row_bytes);
        spec.depth = s.depth;
        spec.colour_type = s.type;
        spec.rows = png_maker::rows(s.packed, s.row_bytes);
        spec.palette = s.plte;
        spec.transparency = s.trns;
        bytes file = png_maker::make(spec);
        file.insert(file.begin(), 1);
        std::string path = std::string(directory) + "/seed-" + std::to_string(n++);
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(file.data(), 1, file.size(), f);
            fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; i++)
        if ((*argv)[i][0] != '-' && empty_directory((*argv)[i])) seed((*argv)[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] & 1) repair_crcs(file);
    memory_stream m;
    image* img = image_load_png(nullptr, memory_stream_open(&m, file));
    if (img) {
        // Touch every pixel: the loader must have produced exactly width x height of them.
        uint32_t sum = 0;
        for (int64_t i = 0; i < int64_t(img->width) * img->height; i++) sum += img->pixels[i];
        (void)sum;
        image_destroy(img);
        object_retire(img);
    }
    return 0;
}
