// Test helper: builds PNG files byte by byte with zlib alone, so that the loader is tested on
// every colour type, depth and chunk layout without relying on the library that reads them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace png_maker {

using bytes = std::vector<uint8_t>;

inline void put32(bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

inline void chunk(bytes& out, const char* type, const bytes& data) {
    put32(out, uint32_t(data.size()));
    bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

struct spec {
    uint32_t width = 1, height = 1;
    uint8_t depth = 8, colour_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bytes rows;                          // raw scanlines, each with its filter byte
    bytes palette;                       // PLTE content (RGB triples)
    bytes transparency;                  // tRNS content
};

inline bytes make(const spec& s) {
    bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes ihdr;
    put32(ihdr, s.width);
    put32(ihdr, s.height);
    ihdr.insert(ihdr.end(), {s.depth, s.colour_type, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    if (!s.palette.empty()) chunk(out, "PLTE", s.palette);
    if (!s.transparency.empty()) chunk(out, "tRNS", s.transparency);
    uLongf size = compressBound(uLong(s.rows.size()));
    bytes z(size);
    compress(z.data(), &size, s.rows.data(), uLong(s.rows.size()));
    z.resize(size);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

// Scanlines from packed sample bytes: a filter byte 0 before each row of row_bytes.
inline bytes rows(const bytes& packed, size_t row_bytes) {
    bytes r;
    for (size_t i = 0; i < packed.size(); i += row_bytes) {
        r.push_back(0);
        r.insert(r.end(), packed.begin() + i, packed.begin() + i + row_bytes);
    }
    return r;
}

}  // namespace png_maker
