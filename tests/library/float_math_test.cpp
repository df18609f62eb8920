/*
 * Compares the float_math functions with exact values or the std:: results, including their
 * behaviour on NaN, infinities, values outside the int range and arguments too large for the
 * trigonometric functions.
 */
#include "library/float_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float nan_f = std::numeric_limits<float>::quiet_NaN();
const float inf_f = std::numeric_limits<float>::infinity();
const float pi_f = 3.14159265358979f;

TEST(FloatMath, RoundingFamily) {
    struct Case { float x; float round, trunc, floor; int to_int; };
    // Halves round away from zero, trunc and to_int cut toward zero, and floor goes down. For
    // example -2.5 gives round -3, trunc -2, floor -3, to_int -2.
    const Case cases[] = {
        {2.5f, 3, 2, 2, 2},
        {-2.5f, -3, -2, -3, -2},
        {-1.5f, -2, -1, -2, -1},
        {-1.9f, -2, -1, -2, -1},
        {0.49999997f, 0, 0, 0, 0},  // the sum is formed in double: no round-up to 1
        {3.0e9f, 3.0e9f, 3.0e9f, -2147483648.0f, INT32_MIN},
        {-3.0e9f, -3.0e9f, -3.0e9f, -2147483648.0f, INT32_MIN},
        {2147483520.0f, 2147483520.0f, 2147483520.0f, 2147483520.0f, 2147483520},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(float_round(c.x), c.round);
        EXPECT_EQ(float_trunc(c.x), c.trunc);
        EXPECT_EQ(float_floor(c.x), c.floor);
        EXPECT_EQ(float_to_int(c.x), c.to_int);
    }
    // Rounding -0.4 keeps the sign and gives negative zero.
    EXPECT_TRUE(std::signbit(float_round(-0.4f)));
    EXPECT_EQ(float_round(-0.4f), 0.0f);
    // NaN and infinity both convert to the int minimum.
    EXPECT_EQ(float_to_int(nan_f), INT32_MIN);
    EXPECT_EQ(float_to_int(inf_f), INT32_MIN);
    EXPECT_EQ(float_floor(nan_f), -2147483648.0f);
    EXPECT_EQ(double_floor(-0.5), -1.0);
    EXPECT_EQ(float_abs(-3.5f), 3.5f);
}

TEST(FloatMath, Angles) {
    EXPECT_FLOAT_EQ(float_atan2(1, -1), 3 * pi_f / 4);
    EXPECT_FLOAT_EQ(float_atan2(-1, -1), -3 * pi_f / 4);
    EXPECT_FLOAT_EQ(float_atan2(1, 0), pi_f / 2);
    EXPECT_FLOAT_EQ(float_atan2(0, -1), pi_f);
    EXPECT_FLOAT_EQ(float_atan(1), pi_f / 4);
    EXPECT_FLOAT_EQ(float_atan(-inf_f), -pi_f / 2);
    for (float x : {0.0f, 0.5f, -1.0f, 3.0f, 100.0f, -12345.678f}) {
        SCOPED_TRACE(x);
        EXPECT_FLOAT_EQ(float_sin(x), static_cast<float>(std::sin(static_cast<double>(x))));
        EXPECT_FLOAT_EQ(float_cos(x), static_cast<float>(std::cos(static_cast<double>(x))));
    }
    // Beyond the instructions' reach the argument comes back as it is.
    for (float x : {9.3e18f, -1.0e30f, 3.0e38f}) {
        SCOPED_TRACE(x);
        // For these magnitudes sin and cos return the argument unchanged.
        EXPECT_EQ(float_sin(x), x);
        EXPECT_EQ(float_cos(x), x);
    }
    EXPECT_TRUE(std::isnan(float_sin(nan_f)));
    EXPECT_TRUE(std::isnan(float_cos(inf_f)));
    EXPECT_FLOAT_EQ(float_acos(-1), pi_f);
    EXPECT_FLOAT_EQ(float_asin(1), pi_f / 2);
    EXPECT_TRUE(std::isnan(float_acos(2)));
}

TEST(FloatMath, PowersAndLogs) {
    EXPECT_EQ(float_exp(0), 1.0f);
    EXPECT_EQ(float_log(1), 0.0f);
    EXPECT_EQ(float_rsqrt(4), 0.5f);
    // The reciprocal square root of 0 is infinity.
    EXPECT_EQ(float_rsqrt(0), inf_f);
    EXPECT_EQ(float_sqrt(2.25f), 1.5f);
    EXPECT_TRUE(std::isnan(float_sqrt(-1)));
    for (float x : {1.0f, -1.0f, 0.3f, 10.0f, -20.5f, 88.0f}) {
        SCOPED_TRACE(x);
        EXPECT_FLOAT_EQ(float_exp(x), std::exp(x));
    }
    // Overflow gives infinity and underflow gives 0; the infinities map to the same limits.
    EXPECT_EQ(float_exp(100), inf_f);
    EXPECT_EQ(float_exp(-120), 0.0f);
    EXPECT_EQ(float_exp(inf_f), inf_f);
    EXPECT_EQ(float_exp(-inf_f), 0.0f);
    EXPECT_TRUE(std::isnan(float_exp(nan_f)));
    for (float x : {0.001f, 0.5f, 2.0f, 1.0e30f}) {
        SCOPED_TRACE(x);
        EXPECT_FLOAT_EQ(float_log(x), std::log(x));
    }
    // log of 0 is negative infinity and log of a negative number is NaN.
    EXPECT_EQ(float_log(0), -inf_f);
    EXPECT_TRUE(std::isnan(float_log(-1)));
    EXPECT_EQ(float_log10(1000), 3.0f);
    EXPECT_EQ(float_pow(2, 10), 1024.0f);
    EXPECT_FLOAT_EQ(float_fmod(7.5f, 2), 1.5f);
    EXPECT_FLOAT_EQ(float_tanh(100), 1.0f);
    EXPECT_FLOAT_EQ(float_cosh(0), 1.0f);
    EXPECT_FLOAT_EQ(float_sinh(1), std::sinh(1.0f));
}

}  // namespace
