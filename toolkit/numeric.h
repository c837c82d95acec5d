// Defined conversions for values that may be NaN, infinite or huge.
//
// A plain static_cast from such a float or double to an integer (or from a huge
// double to float) is undefined behaviour in C++, and parameters and context
// values come from the host unchecked. Every such conversion in the pack goes
// through these helpers instead: NaN becomes 0 and out-of-range values saturate
// at the ends of the target type. In-range values convert exactly as the plain
// operation would.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace brimbox {

// double -> float rounded to nearest; beyond the float range it gives +-infinity
// (what IEEE rounding gives), NaN stays NaN.
inline float to_float(double v)
{
    // Halfway between FLT_MAX and 2^128: from here on, rounding overflows.
    constexpr double overflow = 0x1.ffffffp127;
    if (v >= overflow) return std::numeric_limits<float>::infinity();
    if (v <= -overflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Truncation toward zero, saturating; NaN gives 0.
inline int32_t trunc_to_int(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

inline int32_t trunc_to_int(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Nearest integer, halves away from zero (lroundf), saturating; NaN gives 0.
inline int32_t round_to_int(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::lroundf(v));
}

// Nearest integer, halves away from zero (lround) on a double, saturating; NaN gives 0.
inline int64_t round_to_int64(double v)
{
    if (!(v == v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::llround(v));
}

// Largest integer not above v, saturating; NaN gives 0.
inline int32_t floor_to_int(float v) { return trunc_to_int(std::floor(v)); }

// Smallest integer not below v, saturating; NaN gives 0.
inline int32_t ceil_to_int(float v) { return trunc_to_int(std::ceil(v)); }

// The small rules of the effects, written once. Each says what NaN gives:
// host values are unchecked, and a NaN must land on a defined value.

// max(v, k) in the form that takes NaN to k as well: a host value that is not
// a number then behaves like the smallest allowed one.
inline float at_least(float v, float k) { return v > k ? v : k; }

// v when it is finite; NaN and +-infinity give the fallback.
inline float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Limits v to lo..hi; NaN and values below lo give lo.
inline float clamp(float v, float lo, float hi)
{
    if (v > hi) return hi;
    return v >= lo ? v : lo;
}

// Limits v to 0..1; NaN and values below 0 give 0.
inline float clamp01(float v) { return clamp(v, 0.0f, 1.0f); }

// The smooth 0..1 step (3 - 2t) x t², the square taken first; t already in 0..1.
inline float smoothstep(float t) { return (3.0f - 2.0f * t) * (t * t); }

} // namespace brimbox
