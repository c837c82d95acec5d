// 8-bit straight alpha (PNG files, raw and decoded video, frei0r frames) to
// and from the premultiplied bytes the pack works on, shared by the pack's own
// hosts: the brimbox tool and the frei0r plug-ins.
//
// Both directions are rounded once from the exact quotient, so a premultiplied
// byte survives the trip through straight alpha, and opaque pixels (alpha 255)
// pass unchanged either way. Frames are converted through tables indexed
// [alpha][colour]: two lookups a channel.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brimbox_hosts {

// round(c × a / 255): 255 is odd, so c × a / 255 never lies on a half.
constexpr uint8_t premultiply(uint8_t colour, uint8_t alpha)
{
    return static_cast<uint8_t>((2u * colour * alpha + 255u) / 510u);
}

// round(p × 255 / a), halves upward, at most 255 (a colour above its alpha is
// not valid premultiplied data, but must not wrap); 0 when a is 0: a pixel
// without alpha has no colour. premultiply(unpremultiply(p, a), a) == p for p ≤ a.
constexpr uint8_t unpremultiply(uint8_t colour, uint8_t alpha)
{
    if (alpha == 0) return 0;
    return static_cast<uint8_t>(std::min((510u * colour + alpha) / (2u * alpha), 255u));
}

using AlphaTable = std::array<std::array<uint8_t, 256>, 256>;

template <uint8_t (*convert)(uint8_t, uint8_t)> constexpr AlphaTable alpha_table()
{
    AlphaTable t{};
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c) t[a][c] = convert(static_cast<uint8_t>(c), static_cast<uint8_t>(a));
    return t;
}

inline constexpr AlphaTable premultiplied = alpha_table<premultiply>();
inline constexpr AlphaTable straight = alpha_table<unpremultiply>();

// One pixel: colour bytes through `table`, red and blue exchanged when
// `swap_red_blue` (R, G, B, A to B, G, R, A and back).
inline void convert_pixel(const uint8_t* from, uint8_t* to, const AlphaTable& table, bool swap_red_blue)
{
    const int first = swap_red_blue ? 2 : 0;
    const auto& scale = table[from[3]];
    const uint8_t c0 = from[first], c1 = from[1], c2 = from[2 - first], a = from[3];
    to[0] = scale[c0];
    to[1] = scale[c1];
    to[2] = scale[c2];
    to[3] = a;
}

// Four-byte pixels with alpha last, from `from` to `to` (which may be the same
// buffer), each as convert_pixel converts it.
inline void convert_pixels(const uint8_t* from, uint8_t* to, size_t pixel_count, const AlphaTable& table,
                           bool swap_red_blue)
{
    // Video is nearly always opaque, and both tables leave opaque colours as
    // they are: a run of opaque pixels only has red and blue exchanged (or is
    // copied), sixteen pixels at a time as whole words, which the compiler
    // turns into vector code where a byte at a time through the table cannot.
    //
    // The words are taken four to a 16-byte vector, and the alphas of a run
    // are tested as the two 64-bit halves of the vectors' AND: the compiler
    // took a loop over words lane by lane through the stack, 0.56 ms a 1080p
    // frame against 0.47 ms so.
    typedef uint32_t Words __attribute__((vector_size(16)));
    constexpr size_t run = 16;
    constexpr uint64_t opaque = 0xff000000ff000000u;
    size_t i = 0;
    for (; std::endian::native == std::endian::little && i + run <= pixel_count; i += run) {
        Words words[run / 4];
        std::memcpy(words, from + 4 * i, sizeof words);
        const Words all = (words[0] & words[1]) & (words[2] & words[3]);
        uint64_t halves[2];
        std::memcpy(halves, &all, sizeof halves);
        if ((halves[0] & halves[1] & opaque) != opaque) {
            for (size_t j = i; j < i + run; ++j) convert_pixel(from + 4 * j, to + 4 * j, table, swap_red_blue);
            continue;
        }
        if (swap_red_blue)
            for (Words& w : words) w = (w & 0xff00ff00u) | ((w & 0xffu) << 16) | ((w >> 16) & 0xffu);
        std::memcpy(to + 4 * i, words, sizeof words);
    }
    for (; i < pixel_count; ++i) convert_pixel(from + 4 * i, to + 4 * i, table, swap_red_blue);
}

} // namespace brimbox_hosts
