/*
 * Paints a test scene in floating point and turns it into an 8-bit RGBA frame. demo_picture makes
 * one Scene and calls its drawing methods in stacking order: shapes, text and faces overwrite the
 * colours beneath them, while lights add to what is already there. Positions are fractions that
 * each method turns into pixels. Transparency is worked out last, in a separate buffer, and does
 * not alter the colours. Both buffers are then rounded to bytes and passed to frame_from_rgba8.
 */
#include "demo_picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "font.h"

namespace brimbox_cli {

namespace {

struct Rgb {
    float r, g, b;
};

// Linear blend: t = 0 gives a and t = 1 gives b. t is not clamped, so callers keep it between 0
// and 1.
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb times(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }

// The edges must differ, since their distance is a divisor. The curve is flat at both ends: a
// quarter of the way gives 0.156, halfway gives 0.5.
float smoothstep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

Rgb hue_colour(float hue) // hue in turns
{
    // A channel is 1 for k from 4 to 6, 0 from 1 to 3, and a straight ramp between. At hue 1/3 the
    // offsets 5, 3 and 1 give k = 1, 5 and 3, which is pure green. fmod keeps the sign, so hue
    // should not be negative.
    auto channel = [&](float offset) {
        const float k = std::fmod(hue * 6.0f + offset, 6.0f);
        return 1.0f - std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f);
    };
    return {channel(5.0f), channel(3.0f), channel(1.0f)};
}

// Straight colour and coverage, built up layer by layer.
struct Scene {
    int32_t width, height;
    std::vector<Rgb> colour;
    std::vector<float> alpha;

    // Starts black and fully opaque. Widening w first keeps the product from overflowing 32 bits.
    Scene(int32_t w, int32_t h) : width(w), height(h), colour(size_t(w) * h, Rgb{0, 0, 0}), alpha(size_t(w) * h, 1) {}
    // Rows lie one after another from the top. There is no range check, so each drawing method
    // clips before it calls this.
    Rgb& at(int32_t x, int32_t y) { return colour[size_t(y) * width + x]; }

    // Fractions of the picture; a rectangle from (u0, v0) to (u1, v1).
    template <typename Paint> void rectangle(float u0, float v0, float u1, float v1, Paint paint)
    {
        // Both edges are rounded, not the size, so rectangles sharing a fraction meet without gap
        // or overlap. At width 101 an edge at 1/8 is 12.625 and becomes 13: one bar ends at pixel
        // 12, the next starts at 13.
        const int32_t x0 = std::lround(u0 * width), x1 = std::lround(u1 * width);
        const int32_t y0 = std::lround(v0 * height), y1 = std::lround(v1 * height);
        // Only the loop is clipped; paint still gets offsets from the unclipped corner, so a
        // pattern keeps its place when part of it lies outside.
        for (int32_t y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int32_t x = std::max(x0, 0); x < std::min(x1, width); ++x)
                at(x, y) = paint(x - x0, y - y0, std::max(x1 - x0, 1), std::max(y1 - y0, 1));
    }
    void fill(float u0, float v0, float u1, float v1, Rgb c)
    {
        rectangle(u0, v0, u1, v1, [&](int, int, int, int) { return c; });
    }
    // A small round light added on top: a hot core and a soft falloff.
    void light(float u, float v, float radius, Rgb c)
    {
        const float cx = u * width, cy = v * height;
        // At four radii the falloff is exp(-8), about 0.0003, too little to change a byte, so the
        // square cut does not show.
        const int32_t reach = static_cast<int32_t>(std::ceil(radius * 4));
        for (int32_t y = std::max<int32_t>(0, cy - reach); y < std::min<int32_t>(height, cy + reach); ++y)
            for (int32_t x = std::max<int32_t>(0, cx - reach); x < std::min<int32_t>(width, cx + reach); ++x) {
                // Distances are measured from pixel centres, hence the half.
                const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                const float k = std::exp(-(dx * dx + dy * dy) / (2 * radius * radius));
                Rgb& p = at(x, y);
                // The gain of 1.6 drives a full-strength channel to 1 out to about 0.97 radii even
                // over black, which makes the flat core.
                p = {std::min(1.0f, p.r + c.r * k * 1.6f), std::min(1.0f, p.g + c.g * k * 1.6f),
                     std::min(1.0f, p.b + c.b * k * 1.6f)};
            }
    }
    void text(float u, float v, std::string_view words, int scale, Rgb c)
    {
        int32_t x = std::lround(u * width);
        const int32_t y = std::lround(v * height);
        // x is captured by reference and moves on after each character, also when the glyph fell
        // outside the picture.
        for_each_character(words, [&](char32_t ch) {
            const uint8_t* rows = glyph_rows(ch);
            // Dividing by scale makes each font pixel a scale × scale block. At scale 2, gx = 3 is
            // column 1, which is bit 3 of the row.
            for (int gy = 0; gy < glyph_height * scale; ++gy)
                for (int gx = 0; gx < glyph_width * scale; ++gx)
                    if ((rows[gy / scale] >> (glyph_width - 1 - gx / scale)) & 1) {
                        const int32_t px = x + gx, py = y + gy;
                        if (px >= 0 && py >= 0 && px < width && py < height) at(px, py) = c;
                    }
            x += glyph_advance * scale;
        });
    }
    // An ellipse shaded as if lit from the upper left.
    void face(float u, float v, float radius_u, float radius_v, Rgb skin)
    {
        const float cx = u * width, cy = v * height, rx = radius_u * width, ry = radius_v * height;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Offsets in units of the ellipse's radii, so the outline is where d equals 1.
                const float nx = (x + 0.5f - cx) / rx, ny = (y + 0.5f - cy) / ry;
                const float d = nx * nx + ny * ny;
                // Leaves the background alone, and keeps the square root below from a negative
                // argument.
                if (d > 1) continue;
                // The root is the height of a dome over the face. The centre gets 1.08, the point
                // (-0.5, -0.5) about 1.17 and (0.5, 0.5) about 0.81.
                const float light = 0.78f + 0.3f * std::sqrt(1 - d) - 0.18f * (nx + ny);
                Rgb c = times(skin, std::clamp(light, 0.0f, 1.25f));
                // Eyes and mouth: small dark shapes give fine features.
                const float ex = std::fabs(nx) - 0.38f, ey = ny + 0.15f;
                // fabs mirrors one eye onto both sides.
                if (ex * ex / 0.02f + ey * ey / 0.008f < 1) c = {0.12f, 0.08f, 0.07f};
                if (std::fabs(nx) < 0.32f && std::fabs(ny - 0.5f) < 0.05f) c = times(skin, 0.55f);
                at(x, y) = {std::min(c.r, 1.0f), std::min(c.g, 1.0f), std::min(c.b, 1.0f)};
            }
    }
};

} // namespace

Frame demo_picture(int32_t width, int32_t height)
{
    Scene c(width, height);
    const float unit = height / 400.0f; // lights keep their size relative to the picture

    // Dusk sky over the whole upper part; a cool backdrop behind the faces.
    c.rectangle(0, 0, 1, 0.6f, [](int, int y, int, int h) {
        return mix({0.03f, 0.04f, 0.14f}, {0.58f, 0.32f, 0.36f}, static_cast<float>(y) / h);
    });
    c.rectangle(0.56f, 0.12f, 1, 0.6f, [](int x, int y, int w, int h) {
        // The weights add up to 1, so the blend runs diagonally and stays within the two colours.
        return mix({0.17f, 0.38f, 0.44f}, {0.06f, 0.14f, 0.2f}, 0.6f * x / w + 0.4f * y / h);
    });

    // Buildings with hard edges, lit windows and one bright window.
    c.fill(0.03f, 0.22f, 0.4f, 0.6f, {0.06f, 0.06f, 0.08f});
    c.fill(0.3f, 0.34f, 0.5f, 0.6f, {0.11f, 0.09f, 0.12f});
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 5; ++column) {
            // Leaves out five of the twenty: columns 0 and 4 in the top row, then columns 3, 2 and
            // 1 going down.
            if ((row * 7 + column * 3) % 4 == 0) continue; // some windows are dark
            const float u = 0.23f + column * 0.031f, v = 0.3f + row * 0.065f;
            c.fill(u, v, u + 0.016f, v + 0.03f, {0.62f, 0.46f, 0.2f});
        }
    c.fill(0.07f, 0.3f, 0.17f, 0.42f, {1.0f, 0.96f, 0.86f});
    // Centred on the window, as 0.12 is midway between 0.07 and 0.17. A bar this thin can round to
    // no pixels: at width 100 both its edges become 12.
    c.fill(0.117f, 0.3f, 0.123f, 0.42f, {0.08f, 0.07f, 0.07f}); // window cross
    c.fill(0.07f, 0.357f, 0.17f, 0.363f, {0.08f, 0.07f, 0.07f});
    // Scales are whole numbers, cut down; the minimum of 1 keeps text() from dividing by zero in
    // pictures less than 200 high.
    c.text(0.045f, 0.245f, "NEON", std::max(1, static_cast<int>(2 * unit)), {1.0f, 0.2f, 0.75f});
    c.fill(0.33f, 0.46f, 0.47f, 0.6f, {0.35f, 0.33f, 0.3f}); // a lit wall, for mid tones
    c.text(0.345f, 0.5f, "brimbox", std::max(1, static_cast<int>(unit)), {0.05f, 0.05f, 0.05f});

    // Faces in two skin tones, shoulders in saturated red and blue.
    c.fill(0.58f, 0.5f, 0.76f, 0.6f, {0.72f, 0.08f, 0.1f});
    c.face(0.67f, 0.33f, 0.075f, 0.15f, {0.93f, 0.7f, 0.57f});
    c.fill(0.8f, 0.53f, 0.96f, 0.6f, {0.1f, 0.16f, 0.55f});
    c.face(0.88f, 0.42f, 0.06f, 0.11f, {0.52f, 0.34f, 0.24f});

    // Point lights of several colours and sizes.
    const struct {
        // radius is in pixels at a height of 400; the loop below multiplies it by unit.
        float u, v, radius;
        Rgb colour;
    } lights[] = {
        {0.08f, 0.09f, 1.2f, {1, 1, 1}},          {0.22f, 0.05f, 1.0f, {1, 0.9f, 0.7f}},
        {0.46f, 0.13f, 1.4f, {0.7f, 0.9f, 1}},    {0.33f, 0.2f, 1.1f, {1, 1, 1}},
        {0.52f, 0.44f, 3.0f, {1, 0.62f, 0.25f}},  {0.015f, 0.5f, 2.0f, {1, 0.15f, 0.1f}},
        {0.44f, 0.3f, 1.6f, {1, 1, 0.9f}},        {0.6f, 0.2f, 1.3f, {0.6f, 1, 0.7f}},
    };
    for (const auto& l : lights) c.light(l.u, l.v, l.radius * unit, l.colour);

    // A smooth grey ramp, then fine detail: checkerboards of 1, 2 and 4
    // pixels, a zone plate and small text.
    c.rectangle(0, 0.6f, 1, 0.66f, [](int x, int, int w, int) {
        // Dividing by w - 1 makes the last column exactly white.
        const float g = static_cast<float>(x) / (w - 1);
        return Rgb{g, g, g};
    });
    for (int i = 0; i < 3; ++i) {
        const int cell = 1 << i;
        c.rectangle(0.12f * i, 0.66f, 0.12f * (i + 1), 0.78f, [cell](int x, int y, int, int) {
            // Cells whose column and row add up to an odd number are light. With 4-pixel cells, x
            // = 5 and y = 2 give 1 + 0, so light.
            const float g = ((x / cell + y / cell) % 2) ? 0.92f : 0.08f;
            return Rgb{g, g, g};
        });
    }
    c.rectangle(0.36f, 0.66f, 0.58f, 0.78f, [](int x, int y, int w, int h) {
        const float dx = x - w * 0.5f, dy = y - h * 0.5f;
        // The phase grows with the squared distance, so rings narrow outwards: about 7 pixels
        // apart at radius 10, and 2 at radius 35. The factor is per pixel, so a larger picture
        // shows more rings, not wider ones.
        const float g = 0.5f + 0.5f * std::cos((dx * dx + dy * dy) * 0.045f);
        return Rgb{g, g, g};
    });
    c.fill(0.58f, 0.66f, 1, 0.78f, {0.93f, 0.91f, 0.86f});
    c.text(0.6f, 0.685f, "Aa 0123 #@", std::max(1, static_cast<int>(2 * unit)), {0.05f, 0.05f, 0.1f});
    c.text(0.6f, 0.745f, "The quick brown fox", std::max(1, static_cast<int>(unit)), {0.45f, 0.1f, 0.1f});

    // Every hue, fading to half saturation; then hard-edged colour bars.
    c.rectangle(0, 0.78f, 1, 0.89f, [](int x, int y, int w, int h) {
        return mix(hue_colour(static_cast<float>(x) / w), {1, 1, 1}, 0.5f * y / h);
    });
    const Rgb bars[] = {{1, 0, 0}, {1, 0.5f, 0}, {1, 1, 0}, {0, 0.8f, 0},
                        {0, 1, 1}, {0, 0.2f, 1}, {1, 0, 1}, {1, 1, 1}};
    // The count must match the bars array.
    for (int i = 0; i < 8; ++i) c.fill(i / 8.0f, 0.89f, (i + 1) / 8.0f, 1, bars[i]);

    // The top right corner fades from fully transparent to opaque.
    const float reach = 0.3f * height;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Distance from the picture's top right corner to the pixel's centre.
            const float d = std::hypot(width - (x + 0.5f), y + 0.5f);
            // At height 400 reach is 120: alpha is 0 within 54 pixels of the corner and 1 from 120
            // on.
            c.alpha[size_t(y) * width + x] = smoothstep(0.45f * reach, reach, d);
        }

    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    // Rounds to the nearest step, so 0.5 becomes 128.
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (size_t i = 0; i < c.colour.size(); ++i) {
        rgba[4 * i + 0] = byte(c.colour[i].r);
        rgba[4 * i + 1] = byte(c.colour[i].g);
        rgba[4 * i + 2] = byte(c.colour[i].b);
        rgba[4 * i + 3] = byte(c.alpha[i]);
    }
    return frame_from_rgba8(width, height, rgba.data());
}

} // namespace brimbox_cli
