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

// Sums start at 0 and take a pixel's samples one by one, in increasing order.
inline void add_sample(float* sum, const Rgba& s)
{
    sum[0] = sum[0] + s.r;
    sum[1] = sum[1] + s.g;
    sum[2] = sum[2] + s.b;
    sum[3] = sum[3] + s.a;
}

// The mean of `count` samples, each channel divided by the count.
inline void store_mean(float* pixel, const float* sum, int32_t count)
{
    const float n = static_cast<float>(count);
    for (int c = 0; c < 4; ++c) pixel[c] = sum[c] / n;
}

} // namespace brimbox
