// JPEG Crush.
//
// The block transform is compiled once per instruction set (Highway re-includes
// this file for each); the parts above and below it are compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/retro/jpeg_crush.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include "toolkit/lanes-inl.h"

#ifndef BRIMBOX_JPEG_CRUSH_ONCE
#define BRIMBOX_JPEG_CRUSH_ONCE

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "effects/retro/retro.h"
#include "effects/retro/retro_helpers.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/sampling.h"

namespace brimbox {

// ITU-T T.81 Annex K, tables K.1 (luminance) and K.2 (chrominance), in natural
// order: row = vertical frequency, column = horizontal frequency.
const int32_t jpeg_luminance_table[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  //
    12, 12, 14, 19, 26,  58,  60,  55,  //
    14, 13, 16, 24, 40,  57,  69,  56,  //
    14, 17, 22, 29, 51,  87,  80,  62,  //
    18, 22, 37, 56, 68,  109, 103, 77,  //
    24, 35, 55, 64, 81,  104, 113, 92,  //
    49, 64, 78, 87, 103, 121, 120, 101, //
    72, 92, 95, 98, 112, 100, 103, 99,  //
};

const int32_t jpeg_chrominance_table[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, //
    18, 21, 26, 66, 99, 99, 99, 99, //
    24, 26, 56, 99, 99, 99, 99, 99, //
    47, 66, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
};

float jpeg_qscale(float quality) { return quality >= 50.0f ? 2.0f - quality * 0.02f : 50.0f / quality; }

namespace {

enum Control { Quality, Size, ControlCount };

constexpr ParamDesc controls[] = {
    {"quality", "Quality", 1, 60, 8, 1, unit_none},
    {"size", "Block size", 1, 8, 2, 1, unit_multiple},
};
static_assert(std::size(controls) == ControlCount);

using Block = float[8][8];

// The orthonormal 8-point DCT-II basis, T[u][x].
struct Basis {
    Block t;
};

Basis make_basis()
{
    Basis b;
    for (int u = 0; u < 8; ++u) {
        const float cu = u == 0 ? 0.35355338f : 0.5f;
        for (int x = 0; x < 8; ++x)
            b.t[u][x] = std::cos((static_cast<float>(x) * 0.39269909f + 0.19634955f) * static_cast<float>(u)) * cu;
    }
    return b;
}

// Rounds F / q to a whole number (halves away from zero) and scales back; the
// value stays a float, so no integer conversion can overflow.
inline float quantise(float f, float q) { return std::round(f / q) * q; }

// Block (bx, by) of the plane, less 128; edge blocks repeat their last sample.
inline void read_block(const float* plane, int32_t w, int32_t h, int32_t bx, int32_t by, Block& x)
{
    for (int j = 0; j < 8; ++j) {
        const int32_t py = 8 * by + j < h - 1 ? 8 * by + j : h - 1;
        const float* src = plane + static_cast<size_t>(py) * static_cast<size_t>(w);
        for (int k = 0; k < 8; ++k) {
            const int32_t px = 8 * bx + k < w - 1 ? 8 * bx + k : w - 1;
            x[j][k] = src[px] - 128.0f;
        }
    }
}

void crush_block(float* plane, int32_t w, int32_t h, int32_t bx, int32_t by, const Block& t, const float* q)
{
    Block x, r, f;
    read_block(plane, w, h, bx, by, x);
    // Forward, rows first: r[j][u] = sum_k T[u][k] x[j][k]; then columns.
    for (int j = 0; j < 8; ++j)
        for (int u = 0; u < 8; ++u) {
            float sum = t[u][0] * x[j][0];
            for (int k = 1; k < 8; ++k) sum = sum + t[u][k] * x[j][k];
            r[j][u] = sum;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float sum = t[v][0] * r[0][u];
            for (int j = 1; j < 8; ++j) sum = sum + t[v][j] * r[j][u];
            f[v][u] = quantise(sum, q[v * 8 + u]);
        }
    // Inverse, rows first: s[v][x] = sum_u T[u][x] F[v][u]; then columns. s reuses r.
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 8; ++k) {
            float sum = t[0][k] * f[v][0];
            for (int u = 1; u < 8; ++u) sum = sum + t[u][k] * f[v][u];
            r[v][k] = sum;
        }
    for (int j = 0; j < 8; ++j) {
        if (8 * by + j >= h) break;
        float* dst = plane + static_cast<size_t>(8 * by + j) * static_cast<size_t>(w);
        for (int k = 0; k < 8 && 8 * bx + k < w; ++k) {
            float sum = t[0][j] * r[0][k];
            for (int v = 1; v < 8; ++v) sum = sum + t[v][j] * r[v][k];
            dst[8 * bx + k] = sum + 128.0f;
        }
    }
}

} // namespace
} // namespace brimbox

#endif // BRIMBOX_JPEG_CRUSH_ONCE

HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {
namespace {

// The blocks of row `by` of the plane. On 256-bit vectors each sum of the
// transform runs in a lane of its own (one lane per frequency, or per pixel
// on the way back), its products added in the plain form's order; `columns`
// is the basis transposed, columns[k][u] = t[u][k].
void crush_block_row(float* plane, int32_t w, int32_t h, int32_t by, const Block& t, const Block& columns,
                     const float* q)
{
    const int32_t bw = w / 8 + (w % 8 != 0 ? 1 : 0);
#if HWY_TARGET <= HWY_AVX2
    const hn::Full256<float> d;
    using V = hn::Vec<decltype(d)>;
    const auto round_half_away = [&](V v) {
        // round(): the fraction v - trunc(v) is exact, and a half or more
        // steps away from zero; NaN and values beyond 2^23 stay as they are.
        const V whole = hn::Trunc(v);
        const auto away = hn::Ge(hn::Abs(hn::Sub(v, whole)), hn::Set(d, 0.5f));
        return hn::IfThenElse(away, hn::Add(whole, hn::CopySign(hn::Set(d, 1.0f), v)), whole);
    };
    for (int32_t bx = 0; bx < bw; ++bx) {
        Block x;
        read_block(plane, w, h, bx, by, x);
        // Forward, rows first, then columns, quantised.
        V r[8];
        for (int j = 0; j < 8; ++j) {
            r[j] = hn::Mul(hn::LoadU(d, columns[0]), hn::Set(d, x[j][0]));
            for (int k = 1; k < 8; ++k) r[j] = hn::Add(r[j], hn::Mul(hn::LoadU(d, columns[k]), hn::Set(d, x[j][k])));
        }
        HWY_ALIGN float f[8][8];
        for (int v = 0; v < 8; ++v) {
            V sum = hn::Mul(hn::Set(d, t[v][0]), r[0]);
            for (int j = 1; j < 8; ++j) sum = hn::Add(sum, hn::Mul(hn::Set(d, t[v][j]), r[j]));
            const V step = hn::LoadU(d, q + 8 * v);
            hn::Store(hn::Mul(round_half_away(hn::Div(sum, step)), step), d, f[v]);
        }
        // Inverse, rows first, then columns.
        V s[8];
        for (int v = 0; v < 8; ++v) {
            s[v] = hn::Mul(hn::LoadU(d, t[0]), hn::Set(d, f[v][0]));
            for (int u = 1; u < 8; ++u) s[v] = hn::Add(s[v], hn::Mul(hn::LoadU(d, t[u]), hn::Set(d, f[v][u])));
        }
        const int32_t across = std::min(8, w - 8 * bx);
        for (int j = 0; j < 8 && 8 * by + j < h; ++j) {
            V sum = hn::Mul(hn::Set(d, t[0][j]), s[0]);
            for (int v = 1; v < 8; ++v) sum = hn::Add(sum, hn::Mul(hn::Set(d, t[v][j]), s[v]));
            sum = hn::Add(sum, hn::Set(d, 128.0f));
            float* dst = plane + static_cast<size_t>(8 * by + j) * static_cast<size_t>(w) + 8 * bx;
            if (across == 8) {
                hn::StoreU(sum, d, dst);
            } else {
                HWY_ALIGN float row[8];
                hn::Store(sum, d, row);
                std::copy(row, row + across, dst);
            }
        }
    }
#else
    (void)columns;
    for (int32_t bx = 0; bx < bw; ++bx) crush_block(plane, w, h, bx, by, t, q);
#endif
}

// A row of the frame decoded from the crushed planes, in place: pixel x
// takes the luma of column columns[x] of `luma_row` and the chroma of half
// that column, and keeps its alpha (`columns` holds a whole vector more than
// `width`, each a column of the planes).
void decode_row(const float* luma_row, const float* cb_row, const float* cr_row, const int32_t* columns,
                float* out, int32_t width)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    auto k = [&](float v) { return hn::Set(df, v); };
    ForEachPixel(df, out, static_cast<size_t>(width), [&](size_t x, auto& r, auto& g, auto& b, auto a) {
        const auto sx = hn::LoadU(di, columns + x);
        const auto half = hn::ShiftRight<1>(sx);
        const auto yv = hn::GatherIndex(df, luma_row, sx);
        const auto cbv = hn::Sub(hn::GatherIndex(df, cb_row, half), k(128.0f));
        const auto crv = hn::Sub(hn::GatherIndex(df, cr_row, half), k(128.0f));
        const auto red = hn::Add(hn::Mul(yv, k(0.003921569f)), hn::Mul(crv, k(0.0054980395f)));
        const auto green =
            hn::Mul(hn::Sub(hn::Sub(yv, hn::Mul(cbv, k(0.344136f))), hn::Mul(crv, k(0.714136f))), k(0.003921569f));
        const auto blue = hn::Add(hn::Mul(cbv, k(0.0069490196f)), hn::Mul(yv, k(0.003921569f)));
        r = hn::Mul(a, Clamp01(df, red));
        g = hn::Mul(a, Clamp01(df, green));
        b = hn::Mul(a, Clamp01(df, blue));
    });
}

} // namespace
} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace brimbox {
namespace {
HWY_EXPORT(crush_block_row);
HWY_EXPORT(decode_row);
} // namespace

void crush_plane(float* plane, int32_t w, int32_t h, const int32_t* table, float qscale)
{
    const Basis basis = make_basis();
    float q[64];
    for (int i = 0; i < 64; ++i) {
        const float d = static_cast<float>(table[i]) * qscale;
        q[i] = clamp(d, 1.0f, 255.0f);
    }
    const int32_t bh = h / 8 + (h % 8 != 0 ? 1 : 0);
    Block columns;
    for (int u = 0; u < 8; ++u)
        for (int k = 0; k < 8; ++k) columns[k][u] = basis.t[u][k];
    parallel_for(bh, [&](int32_t by) { HWY_DYNAMIC_DISPATCH(crush_block_row)(plane, w, h, by, basis.t, columns, q); });
}

namespace {

struct JpegCrush {
    float quality;
    float size;
    float scale;
};

JpegCrush read_jpeg_crush(const ParamReader& p)
{
    // Quality is limited to 1..100, wider than the control, so a host can reach
    // the finest quantiser; a quality that is not a number acts as the coarsest.
    const float quality = p.number(Quality);
    return {clamp(quality, 1.0f, 100.0f), at_least(p.number(Size), 1.0f), p.scale()};
}

// The crushed planes, decoded onto each row of the frame; every row keeps its alpha.
struct CrushedRows {
    FloatBuffer luma, cb, cr;
    std::vector<int32_t> columns; // of the frame's width, then a whole vector of column 0
    int32_t sw, sh, cw, width, height;

    auto operator()(int32_t y) const
    {
        return [this, y](float* out) {
            const int32_t sy = coarse_index(y, sh, height);
            const float* luma_row = luma.data() + static_cast<size_t>(sy) * static_cast<size_t>(sw);
            const size_t chroma_row = static_cast<size_t>(sy / 2) * static_cast<size_t>(cw);
            HWY_DYNAMIC_DISPATCH(decode_row)(luma_row, cb.data() + chroma_row, cr.data() + chroma_row,
                                             columns.data(), out, width);
        };
    }
};

CrushedRows crush_frame(const JpegCrush& s, const HostFrame& frame)
{
    const int32_t W = frame.width;
    const int32_t H = frame.height;
    const float pixel_size = at_least(s.scale * s.size, 0.25f);
    const int32_t rw = round_to_int(static_cast<float>(W) / pixel_size);
    const int32_t rh = round_to_int(static_cast<float>(H) / pixel_size);
    const int32_t sw = rw > 8 ? rw : 8;
    const int32_t sh = rh > 8 ? rh : 8;
    const int32_t cw = sw / 2 + sw % 2;
    const int32_t ch = sh / 2 + sh % 2;

    const size_t luma_size = static_cast<size_t>(sw) * static_cast<size_t>(sh);
    const size_t chroma_size = static_cast<size_t>(cw) * static_cast<size_t>(ch);
    // Luma is written whole; the chroma planes gather sums, so they start at 0.
    CrushedRows rows{FloatBuffer(luma_size, false), FloatBuffer(chroma_size, true), FloatBuffer(chroma_size, true),
                     coarse_indices(sw, W), sw, sh, cw, W, H};
    rows.columns.resize(static_cast<size_t>(W) + vector_room, 0);
    {
        const Image small = resize_area(rows_of(frame), sw, sh);
        float* const luma = rows.luma.data();
        float* const cb = rows.cb.data();
        float* const cr = rows.cr.data();
        // Each chroma row sums up to four pixels of its two rows, in row order
        // and then column order, and takes their mean; the rows are its own.
        parallel_for(ch, [&](int32_t cy) {
            const size_t chroma_row = static_cast<size_t>(cy) * static_cast<size_t>(cw);
            for (int32_t y = 2 * cy; y < 2 * cy + 2 && y < sh; ++y) {
                const float* row = small.row(y);
                float* luma_row = luma + static_cast<size_t>(y) * static_cast<size_t>(sw);
                for (int32_t x = 0; x < sw; ++x) {
                    const float r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
                    luma_row[x] = (r * 76.245f + g * 149.685f) + b * 29.07f;
                    const size_t i = chroma_row + static_cast<size_t>(x / 2);
                    cb[i] = (((128.0f - r * 43.02768f) - g * 84.47232f) + b * 127.5f) + cb[i];
                    cr[i] = (((r * 127.5f + 128.0f) - g * 106.76544f) - b * 20.73456f) + cr[i];
                }
            }
            for (int32_t cx = 0; cx < cw; ++cx) {
                const int32_t across = std::min(2, sw - 2 * cx), down = std::min(2, sh - 2 * cy);
                const float n = at_least(static_cast<float>(across * down), 1.0f);
                const size_t i = chroma_row + static_cast<size_t>(cx);
                cb[i] = cb[i] / n;
                cr[i] = cr[i] / n;
            }
        });
    }

    const float qscale = jpeg_qscale(s.quality);
    crush_plane(rows.luma.data(), sw, sh, jpeg_luminance_table, qscale);
    crush_plane(rows.cb.data(), cw, ch, jpeg_chrominance_table, qscale);
    crush_plane(rows.cr.data(), cw, ch, jpeg_chrominance_table, qscale);
    return rows;
}

} // namespace

constinit const EffectDesc effect::jpeg_crush = describe(
    "jpeg_crush", "JPEG Crush", category_glitch,
    "Blocks and smeared colour, like a picture saved far too small.",
    controls, Timing::Still, frame_rows_entry<controls, read_jpeg_crush, crush_frame>);

} // namespace brimbox
#endif // HWY_ONCE
