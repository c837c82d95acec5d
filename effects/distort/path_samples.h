// What the two path blurs share: how many samples a path gets, and the mean of
// the samples taken along it.
#pragma once

#include <cmath>
#include <cstdint>

#include "toolkit/image.h"

namespace brimbox {

// 1 - trunc(length x -density): one sample plus one per 1/density pixels of
// path, within 1..most. The truncation saturates, so a NaN length gives 1
// sample and a huge one `most`; the sum is formed in 64 bits because a
// saturated truncation may be INT32_MIN.
inline int32_t path_sample_count(float length, float density, int32_t most)
{
    const int64_t n = 1 - int64_t{trunc_to_int(length * -density)};
    if (n < 1) return 1;
    return n < most ? static_cast<int32_t>(n) : most;
}

// Spin Blur at `distance` pixels from the centre over an arc of `arc` radians:
// about 0.7 samples per pixel of arc, at most 48.
inline constexpr int32_t spin_blur_most_samples = 48;
inline int32_t spin_blur_samples(float distance, float arc)
{
    return path_sample_count(distance * std::fabs(arc), 0.7f, spin_blur_most_samples);
}

// Motion Blur over `length` pixels: about 0.75 samples per pixel, so that
// neighbouring samples overlap, at most 96.
inline constexpr int32_t motion_blur_most_samples = 96;
inline int32_t motion_blur_samples(float length) { return path_sample_count(length, 0.75f, motion_blur_most_samples); }

// A running sum of samples, channel by channel in the order they are added.
struct SampleSum {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    void add(const Rgba& s)
    {
        r = r + s.r;
        g = g + s.g;
        b = b + s.b;
        a = a + s.a;
    }
    Rgba mean(int32_t count) const
    {
        const float n = static_cast<float>(count);
        return {r / n, g / n, b / n, a / n};
    }
};

} // namespace brimbox
