// The glow pipeline. The screen's row kernel is compiled once per instruction
// set (Highway re-includes this file for each); the rest is compiled once.
#undef HWY_TARGET_INCLUDE
// The path must name this very file, since foreach_target.h includes it again from here for each
// further target; moving or renaming the file means changing it too.
#define HWY_TARGET_INCLUDE "effects/light/glow.cpp"
#include <hwy/foreach_target.h> // before highway.h

#include <hwy/highway.h>

#include <type_traits>

#include "effects/light/glow.h"
#include "plugin/render_road-inl.h"
#include "toolkit/lanes-inl.h"

// Turns the bright parts of a picture into glows and screens them back over it. An effect gets a
// reduced copy from bright_pass, blurs it and gives it to GlowScreen::add, whose GlowRows keeps it
// at the reduced size. screen_glow_frame then samples every layer for one picture row and hands
// the row pairs to the row kernel below, which changes that row's bytes in place.
HWY_BEFORE_NAMESPACE();
namespace brimbox::HWY_NAMESPACE {

// The bright pass's weight on `width` reduced pixels in place: the smooth step
// of luma above threshold, over the knee, weighs r, g and b; for Grey the
// luma of the weighted colour then stands in all three. Alpha is kept.
void WeighBrightRow(float* px, int32_t width, float threshold, float knee, BrightColour colour)
{
    if constexpr (!has_vectors) {
        for (int32_t x = 0; x < width; ++x, px += 4) {
            const float t = clamp01((luma(px[0], px[1], px[2]) - threshold) / knee);
            const float weight = smoothstep(t);
            px[0] = px[0] * weight;
            px[1] = px[1] * weight;
            px[2] = px[2] * weight;
            if (colour == BrightColour::Grey) {
                const float l = luma(px[0], px[1], px[2]);
                px[0] = l;
                px[1] = l;
                px[2] = l;
            }
        }
    } else {
        const hn::ScalableTag<float> d;
        using V = hn::Vec<decltype(d)>;
        const auto above = hn::Set(d, threshold);
        const auto over = hn::Set(d, knee);
        ForEachPixel(d, px, static_cast<size_t>(width), [&](size_t, V& r, V& g, V& b, V&) {
            const V weight = Smoothstep(d, Clamp01(d, hn::Div(hn::Sub(Luma(d, r, g, b), above), over)));
            r = hn::Mul(r, weight);
            g = hn::Mul(g, weight);
            b = hn::Mul(b, weight);
            if (colour == BrightColour::Grey) {
                const V l = Luma(d, r, g, b);
                r = l;
                g = l;
                b = l;
            }
        });
    }
}

// Row j of the reduction of a frame by `factor`, which divides its size, into
// `width` pixels: each the mean of its factor x factor block of the frame's
// pixels as working floats, added row by row and along each row, in the order
// resize_area adds the samples that fall on them.
template <int32_t factor>
void MeanBlocksRow(const HostFrame& frame, int32_t j, int32_t width, float* out)
{
    constexpr float samples = static_cast<float>(factor * factor);
    int32_t i = 0;
    if constexpr (has_vectors) {
        const hn::ScalableTag<float> d;
        const hn::RebindToUnsigned<decltype(d)> du;
        const auto n = static_cast<int32_t>(hn::Lanes(d));
        // A vector of neighbouring output pixels: lane p of columns[l] holds
        // pixel l of block p's row.
        for (; i + n <= width; i += n) {
            auto r = hn::Zero(d), g = hn::Zero(d), b = hn::Zero(d), a = hn::Zero(d);
            for (int32_t k = 0; k < factor; ++k) {
                const auto* row = reinterpret_cast<const uint32_t*>(frame_row(frame, factor * j + k)) + factor * i;
                hn::Vec<decltype(du)> columns[factor];
                if constexpr (factor == 1)
                    columns[0] = hn::LoadU(du, row);
                else if constexpr (factor == 2)
                    hn::LoadInterleaved2(du, row, columns[0], columns[1]);
                else
                    hn::LoadInterleaved4(du, row, columns[0], columns[1], columns[2], columns[3]);
                for (int32_t l = 0; l < factor; ++l) {
                    const auto p = PixelsOfBytes(d, columns[l]);
                    r = hn::Add(r, p.r);
                    g = hn::Add(g, p.g);
                    b = hn::Add(b, p.b);
                    a = hn::Add(a, p.a);
                }
            }
            const auto divisor = hn::Set(d, samples);
            hn::StoreInterleaved4(hn::Div(r, divisor), hn::Div(g, divisor), hn::Div(b, divisor),
                                  hn::Div(a, divisor), d, out + 4 * i);
        }
    }
    for (; i < width; ++i) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < factor; ++k)
            for (int32_t l = 0; l < factor; ++l) {
                const uint8_t* p = frame_row(frame, factor * j + k) + 4 * (factor * i + l);
                sum[0] = sum[0] + channel_from_byte(p[2]);
                sum[1] = sum[1] + channel_from_byte(p[1]);
                sum[2] = sum[2] + channel_from_byte(p[0]);
                sum[3] = sum[3] + channel_from_byte(p[3]);
            }
        for (int c = 0; c < 4; ++c) out[4 * i + c] = sum[c] / samples;
    }
}

// MeanBlocksRow for the factors glow_downscale gives.
void MeanBlocksOfBytes(const HostFrame& frame, int32_t factor, int32_t j, int32_t width, float* out)
{
    if (factor == 4)
        MeanBlocksRow<4>(frame, j, width, out);
    else if (factor == 2)
        MeanBlocksRow<2>(frame, j, width, out);
    else
        MeanBlocksRow<1>(frame, j, width, out);
}

// One row of a glow plane scaled across to `width` columns: column x blends
// pixels left[x] and right[x] of the row, left + (right - left) x weight[x].
// The row must have a whole vector readable past its end.
void ScaleRowAcross(const float* row, const int32_t* left, const int32_t* right, const float* weight,
                    int32_t width, float* out)
{
    const auto plain = [&](int32_t x) { out[x] = row[left[x]] + (row[right[x]] - row[left[x]]) * weight[x]; };
    int32_t x = 0;
    if constexpr (has_vectors) {
        const hn::ScalableTag<float> d;
        const hn::RebindToSigned<decltype(d)> di;
        const auto n = static_cast<int32_t>(hn::Lanes(d));
        // The columns only move on (left and right never decrease), and in an
        // enlargement a vector of neighbouring columns reads a few
        // neighbouring pixels: one load holds them all, and every lane picks
        // its own two.
        for (; x + n <= width; x += n) {
            const int32_t first = left[x];
            const auto from_first = hn::Set(di, first);
            const auto l = hn::Sub(hn::LoadU(di, left + x), from_first);
            const auto r = hn::Sub(hn::LoadU(di, right + x), from_first);
            if (!hn::AllTrue(di, hn::Lt(r, hn::Set(di, n)))) {
                for (int32_t i = x; i < x + n; ++i) plain(i);
                continue;
            }
            const auto pixels = hn::LoadU(d, row + first);
            const auto a = hn::TableLookupLanes(pixels, hn::IndicesFromVec(d, l));
            const auto b = hn::TableLookupLanes(pixels, hn::IndicesFromVec(d, r));
            hn::StoreU(hn::Add(a, hn::Mul(hn::Sub(b, a), hn::LoadU(d, weight + x))), d, out + x);
        }
    }
    for (; x < width; ++x) plain(x);
}

// Screened pixels back to a vector of their bytes, exactly as BytesOfPixels
// takes them, from the bytes they were read from. Screens and lifts leave
// every colour in 0..1, where its clamps change nothing, and alpha as it was
// read; as the rounding to a byte never decreases, limiting colour to alpha
// is limiting each colour byte to the alpha byte, which the rounding of the
// alpha gives back exactly.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<D>> BytesOfScreened(D d, hn::Vec<D> r, hn::Vec<D> g, hn::Vec<D> b,
                                                             hn::Vec<hn::RebindToUnsigned<D>> read)
{
    const hn::RebindToUnsigned<D> du;
    const auto alpha = hn::ShiftRight<24>(read);
    const auto to_byte = [&](hn::Vec<D> v) {
        const auto rounded = truncate_in_range(hn::Add(hn::Mul(v, hn::Set(d, 255.0f)), hn::Set(d, 0.5f)));
        return hn::Min(hn::BitCast(du, rounded), alpha);
    };
    return hn::Or(hn::Or(to_byte(b), hn::ShiftLeft<8>(to_byte(g))),
                  hn::Or(hn::ShiftLeft<16>(to_byte(r)), hn::And(read, hn::Set(du, 0xFF000000u))));
}

// ForEachPixelOfBytes for a body that screens: its pixels go back to bytes
// through BytesOfScreened.
template <class D, class Body>
HWY_INLINE void ForEachScreenedPixel(D d, uint8_t* bytes, size_t count, Body&& body)
{
    const hn::RebindToUnsigned<D> du;
    ForEachVectorOfBytes(d, bytes, count, [&](size_t x, uint8_t* at) {
        const auto read = hn::LoadU(du, reinterpret_cast<const uint32_t*>(at));
        PixelLanes<D> p = PixelsOfBytes(d, read);
        body(x, p.r, p.g, p.b, p.a);
        hn::StoreU(BytesOfScreened(d, p.r, p.g, p.b, read), du, reinterpret_cast<uint32_t*>(at));
    });
}

// One row of the frame through screen.layers (the glow of layer i under it
// in glows[i]) and the lift. `plain` has room for two rows of pixels, for the
// targets without vectors, which take the plain form.
void ScreenGlowRow(uint8_t* bytes, int32_t width, const GlowScreen& screen, const GlowRowPair* glows, float* plain)
{
    const size_t layers = screen.layers.size();
    if constexpr (!has_vectors) {
        float* glow = plain + 4 * static_cast<size_t>(width);
        pixels_from_bytes(bytes, plain, width);
        for (size_t i = 0; i < layers; ++i) {
            const GlowLayer& layer = screen.layers[i];
            glow_pixels(glows[i], width, glow);
            screen_glow_row(glow, plain, width, layer.strength, layer.tint);
        }
        if (screen.lifted) {
            const float lift = screen.lift;
            for (int32_t x = 0; x < width; ++x)
                tone_pixel(plain + 4 * static_cast<size_t>(x), [lift](Rgb c) {
                    return Rgb{c.r * (1.0f - lift) + lift, c.g * (1.0f - lift) + lift, c.b * (1.0f - lift) + lift};
                });
        }
        pixels_to_bytes(plain, bytes, width);
    } else {
        const hn::ScalableTag<float> d;
        using V = hn::Vec<decltype(d)>;
        const auto one = hn::Set(d, 1.0f);
        // Every layer grey (one plane each): one blend serves all three
        // channels. Chosen once a row, so that the pixel loop has no branch.
        const auto screen_row = [&](auto all_grey) {
            ForEachScreenedPixel(d, bytes, static_cast<size_t>(width), [&](size_t x, V& r, V& g, V& b, V a) {
                for (size_t i = 0; i < layers; ++i) {
                    const GlowLayer& layer = screen.layers[i];
                    const GlowRowPair& pair = glows[i];
                    const auto f = hn::Set(d, pair.f);
                    const auto strength = hn::Set(d, layer.strength);
                    const auto glow_of = [&](size_t channel) {
                        const V top = hn::LoadU(d, pair.top + channel * pair.plane + x);
                        const V bottom = hn::LoadU(d, pair.bottom + channel * pair.plane + x);
                        return hn::Add(top, hn::Mul(hn::Sub(bottom, top), f));
                    };
                    const auto screened = [&](V c, V glow, float tint) {
                        const V v = Clamp01(d, hn::Mul(hn::Mul(glow, strength), hn::Set(d, tint)));
                        return hn::Sub(one, hn::Mul(hn::Sub(one, c), hn::Sub(one, v)));
                    };
                    const V glow_r = glow_of(0);
                    r = screened(r, glow_r, layer.tint.r);
                    if constexpr (all_grey) {
                        g = screened(g, glow_r, layer.tint.g);
                        b = screened(b, glow_r, layer.tint.b);
                    } else {
                        g = screened(g, glow_of(1), layer.tint.g);
                        b = screened(b, glow_of(2), layer.tint.b);
                    }
                }
                if (screen.lifted) {
                    const auto kept = hn::Set(d, 1.0f - screen.lift);
                    const auto lift = hn::Set(d, screen.lift);
                    TonePixels(d, r, g, b, a, [&](V& sr, V& sg, V& sb) {
                        sr = hn::Add(hn::Mul(sr, kept), lift);
                        sg = hn::Add(hn::Mul(sg, kept), lift);
                        sb = hn::Add(hn::Mul(sb, kept), lift);
                    });
                }
            });
        };
        bool all_grey = true;
        for (size_t i = 0; i < layers; ++i) all_grey = all_grey && glows[i].plane == 0;
        if (all_grey)
            screen_row(std::true_type{});
        else
            screen_row(std::false_type{});
    }
}

} // namespace brimbox::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>
#include <utility>

namespace brimbox {

HWY_EXPORT(WeighBrightRow);
HWY_EXPORT(MeanBlocksOfBytes);
HWY_EXPORT(ScreenGlowRow);
HWY_EXPORT(ScaleRowAcross);

int32_t glow_downscale(int32_t width)
{
    // The limits themselves belong to the smaller factor: 1920 gives 4, 1400 gives 2 and 500 gives
    // 1.
    if (width > 1400) return 4;
    if (width > 500) return 2;
    return 1;
}

namespace {

float bright_knee(float threshold) { return std::max((1.0f - threshold) * 0.6f, 0.05f); }

} // namespace

Image bright_pass(const PictureRows& src, float threshold, int32_t factor, BrightColour colour)
{
    const float knee = bright_knee(threshold);
    return resize_area(src, src.width / factor, src.height / factor, [&](float* px, int32_t width) {
        HWY_DYNAMIC_DISPATCH(WeighBrightRow)(px, width, threshold, knee, colour);
    });
}

Image bright_pass(const HostFrame& frame, float threshold, int32_t factor, BrightColour colour)
{
    // A factor that divides the size is the scale of both axes exactly, so
    // sample l of output pixel i lies at ((l + 0.5) / factor + i) x factor -
    // 0.5 = factor x i + l, with no rounding for factors 1, 2 and 4.
    // (Beyond 2^22 pixels the positions would round.)
    const bool whole_blocks = (factor == 1 || factor == 2 || factor == 4) && frame.width % factor == 0 &&
                              frame.height % factor == 0 && frame.width <= (1 << 22) && frame.height <= (1 << 22);
    if (!whole_blocks) return bright_pass(rows_of(frame), threshold, factor, colour);
    const float knee = bright_knee(threshold);
    const int32_t w = frame.width / factor, h = frame.height / factor;
    Image out = Image::uninitialised(w, h);
    parallel_for(h, [&](int32_t j) {
        HWY_DYNAMIC_DISPATCH(MeanBlocksOfBytes)(frame, factor, j, w, out.row(j));
        HWY_DYNAMIC_DISPATCH(WeighBrightRow)(out.row(j), w, threshold, knee, colour);
    });
    return out;
}

GlowRows::GlowRows(Image glow, int32_t width, int32_t height, BrightColour colour)
    : glow_width_(glow.width), glow_height_(glow.height), colour_(colour),
      sy_(static_cast<float>(glow.height) / static_cast<float>(height)),
      glow_planes_(planes() * static_cast<size_t>(glow.width) * static_cast<size_t>(glow.height) + vector_room,
                   true),
      left_(static_cast<size_t>(width)), right_(static_cast<size_t>(width)), weight_(static_cast<size_t>(width))
{
    parallel_for(glow.height, [&](int32_t i) {
        const float* pixels = glow.row(i);
        for (size_t c = 0; c < planes(); ++c) {
            float* plane = glow_planes_.data() + glow_row_at(c, i);
            for (size_t x = 0; x < static_cast<size_t>(glow.width); ++x) plane[x] = pixels[4 * x + c];
        }
    });
    const float sx = static_cast<float>(glow.width) / static_cast<float>(width);
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
        const AxisSample a = axis_sample((static_cast<float>(x) + 0.5f) * sx - 0.5f, glow.width);
        left_[x] = a.i0;
        right_[x] = a.i1;
        weight_[x] = a.f;
    }
}

GlowRows::Across GlowRows::across() const
{
    // Planes past the row stay 0: the last vector of a row reads there.
    const size_t floats = planes() * plane_floats();
    return {{-1, -1}, {FloatBuffer(floats, true), FloatBuffer(floats, true)}};
}

GlowRowPair GlowRows::sample(int32_t y, Across& across) const
{
    const AxisSample row = axis_sample((static_cast<float>(y) + 0.5f) * sy_ - 0.5f, glow_height_);
    // Glow row i scaled across, in planes: the top of every sample on it, the
    // blend across of its two pixels. (A bilinear sample between the row and
    // itself blends down by 0, which adds nothing to finite values, as every
    // glow holds.)
    const auto scaled_across = [&](int32_t i, int32_t keep) -> const float* {
        for (int s = 0; s < 2; ++s)
            if (across.held[s] == i) return across.rows[s].data();
        const int s = across.held[0] == keep ? 1 : 0;
        float* planes = across.rows[s].data();
        for (size_t c = 0; c < this->planes(); ++c)
            HWY_DYNAMIC_DISPATCH(ScaleRowAcross)(glow_planes_.data() + glow_row_at(c, i), left_.data(),
                                                 right_.data(), weight_.data(), width(),
                                                 planes + c * plane_floats());
        across.held[s] = i;
        return planes;
    };
    const float* top = scaled_across(row.i0, row.i1);
    const float* bottom = scaled_across(row.i1, row.i0);
    return {top, bottom, row.f, colour_ == BrightColour::Grey ? 0 : plane_floats()};
}

void glow_pixels(const GlowRowPair& pair, int32_t width, float* out)
{
    for (size_t x = 0; x < static_cast<size_t>(width); ++x)
        for (size_t c = 0; c < 3; ++c) {
            const float top = pair.top[c * pair.plane + x], bottom = pair.bottom[c * pair.plane + x];
            out[4 * x + c] = top + (bottom - top) * pair.f;
        }
}

// A glow of 0.2 at strength 1.6 under a tint of 0.3 gives 0.096, which takes a picture value of
// 0.5 to 1 - 0.5 x 0.904 = 0.548. The kernel's vector form does the same arithmetic, so a change
// to one belongs in both.
void screen_glow_row(const float* glow, float* row, int32_t width, float strength, const Rgb& tint)
{
    for (int32_t x = 0; x < width; ++x, glow += 4, row += 4) {
        const float vr = clamp01((glow[0] * strength) * tint.r);
        const float vg = clamp01((glow[1] * strength) * tint.g);
        const float vb = clamp01((glow[2] * strength) * tint.b);
        row[0] = 1.0f - (1.0f - row[0]) * (1.0f - vr);
        row[1] = 1.0f - (1.0f - row[1]) * (1.0f - vg);
        row[2] = 1.0f - (1.0f - row[2]) * (1.0f - vb);
    }
}

void screen_glow_frame(const HostFrame& frame, const GlowScreen& screen)
{
    const size_t layers = screen.layers.size();
    struct Scratch {
        std::vector<GlowRows::Across> across; // one per layer
        std::vector<GlowRowPair> glows;       // the row's glow of every layer
        FloatBuffer plain;
    };
    parallel_for_scratch_first(
        frame.height,
        [&] {
            Scratch s{{}, std::vector<GlowRowPair>(layers), FloatBuffer(8 * static_cast<size_t>(frame.width), false)};
            // Pushed in layer order, because the row step pairs across[i] with layers[i].
            for (const GlowLayer& layer : screen.layers) s.across.push_back(layer.rows.across());
            return s;
        },
        [&](int32_t y, Scratch& s) {
            // Every layer is sampled before the kernel runs, as it reads all the pairs together
            // for each group of pixels. Each layer has its own Across, so sampling one leaves the
            // pairs of the others intact.
            for (size_t i = 0; i < layers; ++i) s.glows[i] = screen.layers[i].rows.sample(y, s.across[i]);
            HWY_DYNAMIC_DISPATCH(ScreenGlowRow)(frame_row(frame, y), frame.width, screen, s.glows.data(),
                                                s.plain.data());
        });
}

} // namespace brimbox

#endif // HWY_ONCE
