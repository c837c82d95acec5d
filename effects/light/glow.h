// The glow pipeline shared by Halation, Anamorphic Streaks, Dream Diffusion and
// Star Filter: the bright parts of the picture are copied into a reduced image,
// shaped there (blurs, streaks, rays) and screened back over the picture. The
// picture is read once for the reduced copy and written once by the screen, row
// by row, so these effects work straight on the frame, with no working image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "plugin/render_road.h"
#include "toolkit/colour.h"
#include "toolkit/image.h"
#include "toolkit/sampling.h"

namespace brimbox {

// How far the glow work is scaled down for a picture this wide: 4 above 1400
// pixels, 2 above 500, else 1. Pixel lengths are divided by the same factor.
int32_t glow_downscale(int32_t width);

// What the bright pass keeps of a pixel's colour: all of it, or its luma alone
// in all three channels (for a glow that takes its colour from a tint).
enum class BrightColour { Kept, Grey };

// A reduced copy of src (width / factor x height / factor, at least 1 x 1) whose
// colour is weighted by a smoothstep of luma above threshold, with a soft knee
// of at least 0.05, and then, for Grey, replaced by the luma of the weighted
// colour. Alpha keeps the reduced source alpha, unweighted.
Image bright_pass(const PictureRows& src, float threshold, int32_t factor,
                  BrightColour colour = BrightColour::Kept);

// The same bright pass of a frame, with the same bits. Where factor divides
// the frame's size every sample of the reduction falls on a pixel, and each
// pixel of the copy is made straight from the bytes of its factor x factor
// block, without the band of floats the general reduction reads them into.
Image bright_pass(const HostFrame& frame, float threshold, int32_t factor,
                  BrightColour colour = BrightColour::Kept);

// The glow under one row of the picture, as the screen reads it: the two rows
// of the glow that row lies between, scaled across to the picture's width,
// and the weight of the lower one. Each holds red, green and blue planes,
// `plane` floats apart, with room for a whole vector of pixels past the end.
// A channel of the glow at pixel x is top[x] + (bottom[x] - top[x]) x f.
struct GlowRowPair {
    const float* top;
    const float* bottom;
    float f;
    size_t plane;
};

// A glow scaled up to a width x height picture bilinearly, pixel centres onto
// pixel centres, a row at a time. A Grey glow (red, green and blue equal in
// every pixel) keeps one plane, which its row pairs give for all three
// channels (`plane` 0).
class GlowRows {
public:
    GlowRows(Image glow, int32_t width, int32_t height, BrightColour colour);

    // Rows of the glow scaled across to the picture's width, kept by one thread
    // from picture row to picture row. A bilinear sample blends across first,
    // then down, so neighbouring picture rows that fall between the same two
    // rows of the glow (four of them, where the glow is reduced by 4) share
    // those rows scaled across, and only blend down anew.
    struct Across {
        int32_t held[2] = {-1, -1}; // the glow rows in `rows`, -1 for none
        FloatBuffer rows[2];        // as GlowRowPair holds them
    };
    Across across() const;

    // The glow under row y of the picture, from (and kept in) `across`.
    GlowRowPair sample(int32_t y, Across& across) const;

    int32_t width() const { return static_cast<int32_t>(weight_.size()); }

private:
    // Floats from one plane of a row in Across to the next.
    size_t plane_floats() const { return static_cast<size_t>(width()) + vector_room; }
    size_t planes() const { return colour_ == BrightColour::Grey ? 1 : 3; }
    // Where row i of plane c of the glow starts in glow_planes_.
    size_t glow_row_at(size_t c, int32_t i) const
    {
        return (c * static_cast<size_t>(glow_height_) + static_cast<size_t>(i)) * static_cast<size_t>(glow_width_);
    }

    int32_t glow_width_, glow_height_;
    BrightColour colour_;
    float sy_;
    // The glow's red, green and blue (red alone for Grey), a plane each, with
    // a whole vector readable past the last: row by row they are scaled
    // across on vectors.
    FloatBuffer glow_planes_;
    // Column x of the picture blends glow pixels left_[x] and right_[x] by
    // weight_[x]: the same for every row, worked out once.
    std::vector<int32_t> left_, right_;
    std::vector<float> weight_;
};

// The glow of a row pair as pixels, four floats each: red, green and blue
// (alpha is left as it is; the screen never reads it).
void glow_pixels(const GlowRowPair& pair, int32_t width, float* out);

// Screens a row's glow (as GlowRows samples it) over the picture's row in
// place: each channel of the glow multiplied by strength and its tint and
// clamped to 0..1, then 1 - (1 - picture) x (1 - glow); alpha is kept.
void screen_glow_row(const float* glow, float* row, int32_t width, float strength, const Rgb& tint);

// One glow to screen over the frame, with its strength and tint.
struct GlowLayer {
    GlowRows rows;
    float strength;
    Rgb tint;
};

// What a glow effect does to its frame: the layers screened over every pixel in
// turn, then, where `lifted`, straight colour c taken to c x (1 - lift) + lift.
struct GlowScreen {
    std::vector<GlowLayer> layers;
    bool lifted = false;
    float lift = 0.0f;

    // Adds glow, reduced from `frame`, as the next layer.
    void add(Image glow, const HostFrame& frame, float strength, const Rgb& tint,
             BrightColour colour = BrightColour::Kept)
    {
        layers.push_back({GlowRows(std::move(glow), frame.width, frame.height, colour), strength, tint});
    }
};

// The rows of the frame converted, screened and converted back, on vectors of
// neighbouring pixels where the machine has them. Every thread's scratch is
// made before the first row is written.
void screen_glow_frame(const HostFrame& frame, const GlowScreen& screen);

// The render entry of a glow effect: prepare(settings, frame) reads the frame
// and gives its GlowScreen.
template <const auto& controls, auto read, auto prepare>
int32_t glow_entry(const HostFrame* frame, const double* values, int32_t count, const RenderContext* ctx) noexcept
{
    return render_in_frame(frame, values, count, ctx, controls, read, prepare, screen_glow_frame);
}

} // namespace brimbox
