#include "demos/system/ddwin-win32/pixel_converters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

struct Member {
    const char* name;
    int bits;
    uint32_t red, green, blue;
    pixel_converter convert;
    std::vector<uint8_t> bytes_of_80123456;  // the pixel 0x80123456 in destination byte order
};

const Member members[] = {
    {"32 rgb", 32, 0xFF0000, 0xFF00, 0xFF, pixel_convert_32_rgb, {0x56, 0x34, 0x12, 0x80}},
    {"32 bgr", 32, 0xFF, 0xFF00, 0xFF0000, pixel_convert_32_bgr, {0x12, 0x34, 0x56, 0x00}},
    {"24 rgb", 24, 0xFF0000, 0xFF00, 0xFF, pixel_convert_24_rgb, {0x56, 0x34, 0x12}},
    {"24 bgr", 24, 0xFF, 0xFF00, 0xFF0000, pixel_convert_24_bgr, {0x12, 0x34, 0x56}},
    {"565 rgb", 16, 0xF800, 0x7E0, 0x1F, pixel_convert_565_rgb, {0xAA, 0x11}},
    {"565 bgr", 16, 0x1F, 0x7E0, 0xF800, pixel_convert_565_bgr, {0xA2, 0x51}},
    {"555 rgb", 16, 0x7C00, 0x3E0, 0x1F, pixel_convert_555_rgb, {0xCA, 0x08}},
    {"555 bgr", 16, 0x1F, 0x3E0, 0x7C00, pixel_convert_555_bgr, {0xC2, 0x28}},
};

// The destination pixel written from the formula of each format, independent of the members.
uint32_t expected_pixel(const Member& m, uint32_t p) {
    const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    const std::string name = m.name;
    if (name == "32 rgb") return p;
    if (name == "32 bgr") return r | g << 8 | b << 16;
    if (name == "24 rgb") return p & 0xFFFFFF;           // little-endian: B, G, R
    if (name == "24 bgr") return r | g << 8 | b << 16;   // R, G, B
    if (name == "565 rgb") return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    if (name == "565 bgr") return (b >> 3) << 11 | (g >> 2) << 5 | (r >> 3);
    if (name == "555 rgb") return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    return (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3);
}

uint32_t read_pixel(const uint8_t* bytes, int size) {
    uint32_t v = 0;
    for (int k = 0; k < size; ++k) v |= uint32_t(bytes[k]) << (8 * k);
    return v;
}

// A source row whose pixels all differ in every channel's top bits.
std::vector<uint32_t> varied_row(int n) {
    std::vector<uint32_t> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const uint32_t v = uint32_t(i) * 0x9E3779B9u;
        row[size_t(i)] = v ^ (uint32_t(i) << 3) ^ (uint32_t(i) << 11) ^ (uint32_t(i) << 19);
    }
    return row;
}

}  // namespace

TEST(PixelConverters, SelectionFindsEachMemberByItsFourNumbers) {
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(request_pixel_converter(m.bits, m.red, m.green, m.blue), m.convert);
    }
    struct Refused { int bits; uint32_t red, green, blue; };
    const Refused refused[] = {
        {15, 0xF800, 0x7E0, 0x1F},  // 565 masks at 15 bits
        {15, 0x7C00, 0x3E0, 0x1F},  // 555 is reported as 16 bits, never 15
        {8, 0, 0, 0},               // a palette mode
        {32, 0xFF0000, 0xFF00, 0xFF00},
        {24, 0xF800, 0x7E0, 0x1F},
        {16, 0xFF0000, 0xFF00, 0xFF},
        {0, 0, 0, 0},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(request_pixel_converter(r.bits, r.red, r.green, r.blue), nullptr) << r.bits;
    }
}

TEST(PixelConverters, OnePixelGivesTheBytesOfTheTable) {
    const uint32_t source = 0x80123456u;
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        m.convert(&source, out, 1);
        const size_t size = m.bytes_of_80123456.size();
        EXPECT_EQ(std::vector<uint8_t>(out, out + size), m.bytes_of_80123456);
        for (size_t k = size; k < sizeof out; ++k) EXPECT_EQ(out[k], 0xEE) << "byte " << k << " written";
    }
}

// Lengths around every step size (4, 8, 11, 16 and 32) and a frame row, with the AVX2 steps
// and without: each pixel is the formula's, and not one byte past the row is touched.
TEST(PixelConverters, EveryRowLengthConvertsEveryPixelAndNothingMore) {
    for (int avx2 : {1, 0}) {
        SCOPED_TRACE(pixel_converters_allow_avx2(avx2) ? "AVX2 steps" : "other steps");
        for (const Member& m : members) {
            const int size = m.bits / 8;
            for (int n : {1, 3, 5, 7, 9, 4, 8, 10, 11, 12, 15, 16, 17, 31, 32, 33, 47, 800}) {
                SCOPED_TRACE(std::string(m.name) + " row of " + std::to_string(n));
                const std::vector<uint32_t> row = varied_row(n);
                std::vector<uint8_t> out(size_t(n * size + 16), 0xEE);
                m.convert(row.data(), out.data(), n);
                int wrong = 0;
                for (int i = 0; i < n; ++i) {
                    if (read_pixel(&out[size_t(i * size)], size) != expected_pixel(m, row[size_t(i)])) ++wrong;
                }
                EXPECT_EQ(wrong, 0);
                for (size_t k = size_t(n * size); k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE) << "byte " << k;
            }
        }
    }
    pixel_converters_allow_avx2(1);
}

// Each format keeps some bits of each channel: sources that differ in those bits give
// different destination pixels; sources that differ only in bits a format drops do not.
TEST(PixelConverters, DifferentKeptBitsGiveDifferentPixels) {
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        const int size = m.bits / 8;
        const uint32_t kept = m.bits == 16 ? (m.green == 0x7E0 ? 0xF8FCF8u : 0xF8F8F8u) : 0xFFFFFFu;
        const std::vector<uint32_t> row = varied_row(64);
        std::vector<uint8_t> out(row.size() * size_t(size));
        m.convert(row.data(), out.data(), int(row.size()));
        std::set<uint32_t> sources, results;
        for (size_t i = 0; i < row.size(); ++i) {
            sources.insert(row[i] & kept);
            results.insert(read_pixel(&out[i * size_t(size)], size));
        }
        EXPECT_EQ(results.size(), sources.size());
        if (kept != 0xFFFFFFu) {
            const uint32_t pair[2] = {0xFF102030u, 0x00172337u};  // equal in the kept bits
            uint8_t two[4];
            m.convert(pair, two, 2);
            EXPECT_EQ(read_pixel(two, 2), read_pixel(two + 2, 2));
        }
    }
}

TEST(PixelConverters, AnEmptyRowWritesNothing) {
    const uint32_t source = 0xFFFFFFFFu;
    for (const Member& m : members) {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        m.convert(&source, out, 0);
        EXPECT_EQ(read_pixel(out, 4), 0xEEEEEEEEu) << m.name;
    }
}
