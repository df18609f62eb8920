// Single-precision math for the game, animation and sound code. Each function computes in the
// x87's extended precision (or through the double-precision libm function) and rounds the
// result to float, so the game's numbers are the same on every x86 build, out-of-range
// arguments and NaNs included.
#pragma once

float float_abs(float x);
// Truncates towards zero; anything outside the 32-bit range (and NaN) gives -2147483648.
int float_to_int(float x);
// Halves away from zero: float_round(-2.5f) == -3, float_round(-0.4f) == -0.
float float_round(float x);
float float_trunc(float x);
// Goes through a 32-bit integer, so results outside that range become -2147483648.0.
float float_floor(float x);
double double_floor(double x);
float float_atan(float x);
float float_atan2(float y, float x);
// The x87 instructions: arguments of magnitude 2^63 or more come back unchanged.
float float_cos(float x);
float float_sin(float x);
float float_acos(float x);
float float_asin(float x);
float float_cosh(float x);
float float_sinh(float x);
float float_tanh(float x);
float float_sqrt(float x);
float float_rsqrt(float x);
float float_log(float x);
float float_log10(float x);
float float_fmod(float a, float b);
float float_exp(float x);
float float_pow(float a, float b);
