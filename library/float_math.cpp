// Single-precision math functions; see float_math.h. On x86 the transcendental functions run
// the x87 instructions themselves, because their range limits and NaN results are part of
// what the callers see.
#include "library/float_math.h"

#include <cmath>
#include <cstdint>

namespace {

#if defined(__i386__) || defined(__x86_64__)
#define QUIL_X87 1

long double x87_sin(long double x) {
    long double r;
    __asm__("fsin" : "=t"(r) : "0"(x));
    return r;
}

long double x87_cos(long double x) {
    long double r;
    __asm__("fcos" : "=t"(r) : "0"(x));
    return r;
}

// atan(y / x) in the quadrant of (x, y).
long double x87_patan(long double y, long double x) {
    long double r;
    __asm__("fpatan" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
    return r;
}

// ln 2 * log2(x), the constant from the FPU's own table.
long double x87_ln(long double x) {
    long double r;
    __asm__("fldln2\n\tfxch %%st(1)\n\tfyl2x" : "=t"(r) : "0"(x));
    return r;
}

long double x87_2xm1(long double x) {
    long double r;
    __asm__("f2xm1" : "=t"(r) : "0"(x));
    return r;
}

long double x87_scale(long double x, long double n) {
    long double r;
    __asm__("fscale" : "=t"(r) : "0"(x), "u"(n));
    return r;
}

long double x87_log2e() {
    long double r;
    __asm__("fldl2e" : "=t"(r));
    return r;
}
#endif

}  // namespace

float float_abs(float x) { return std::fabs(x); }

int float_to_int(float x) {
    // The x87 store gives the "integer indefinite" for NaN and anything out of range.
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    return static_cast<int>(x);
}

float float_round(float x) {
    double d = x;
    return static_cast<float>(x >= 0 ? std::trunc(d + 0.5) : std::trunc(d - 0.5));
}

float float_trunc(float x) { return std::trunc(x); }

float float_floor(float x) {
    return static_cast<float>(float_to_int(static_cast<float>(std::floor(static_cast<double>(x)))));
}

double double_floor(double x) { return std::floor(x); }

#ifdef QUIL_X87
float float_atan(float x) { return static_cast<float>(x87_patan(x, 1.0L)); }
float float_atan2(float y, float x) { return static_cast<float>(x87_patan(y, x)); }
float float_cos(float x) { return static_cast<float>(x87_cos(x)); }
float float_sin(float x) { return static_cast<float>(x87_sin(x)); }
float float_log(float x) { return static_cast<float>(x87_ln(x)); }

float float_exp(float x) {
    // 2^t = 2^n * 2^f with n the nearest integer and |f| <= 0.5, the range f2xm1 accepts.
    // An infinite x would leave inf - inf for f: answer those directly.
    if (std::isinf(x)) return x > 0 ? x : 0.0f;
    long double t = static_cast<long double>(x) * x87_log2e();
    long double n = std::rint(t);
    long double f = t - n;
    return static_cast<float>(x87_scale(x87_2xm1(f) + 1.0L, n));
}
#else
float float_atan(float x) { return static_cast<float>(std::atan(static_cast<long double>(x))); }
float float_atan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<long double>(y), static_cast<long double>(x)));
}
float float_cos(float x) {
    if (std::fabs(x) >= 9223372036854775808.0f) return x;
    return static_cast<float>(std::cos(static_cast<long double>(x)));
}
float float_sin(float x) {
    if (std::fabs(x) >= 9223372036854775808.0f) return x;
    return static_cast<float>(std::sin(static_cast<long double>(x)));
}
float float_log(float x) { return static_cast<float>(std::log(static_cast<long double>(x))); }
float float_exp(float x) {
    return static_cast<float>(std::exp(static_cast<long double>(x)));
}
#endif

float float_acos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
float float_asin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
float float_cosh(float x) { return static_cast<float>(std::cosh(static_cast<double>(x))); }
float float_sinh(float x) { return static_cast<float>(std::sinh(static_cast<double>(x))); }
float float_tanh(float x) { return static_cast<float>(std::tanh(static_cast<double>(x))); }

float float_sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<long double>(x))); }

float float_rsqrt(float x) {
    return static_cast<float>(1.0L / std::sqrt(static_cast<long double>(x)));
}

float float_log10(float x) { return static_cast<float>(std::log10(static_cast<double>(x))); }

float float_fmod(float a, float b) {
    return static_cast<float>(std::fmod(static_cast<double>(a), static_cast<double>(b)));
}

float float_pow(float a, float b) {
    return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
}
