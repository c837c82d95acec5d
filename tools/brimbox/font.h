// A 5 × 7 pixel font (with two rows below for descenders) for the labels of
// the demo pictures, built in so that the demo needs no font files.
#pragma once

#include <cstdint>
#include <string_view>

namespace brimbox_cli {

inline constexpr int glyph_width = 5;
inline constexpr int glyph_height = 9; // 7 above the baseline, 2 below
inline constexpr int glyph_advance = 6; // one column of space between letters

// The rows of one printable ASCII character, top first; bit 4 is the left
// column. Other characters (and each UTF-8 sequence) show as '?'.
const uint8_t* glyph_rows(char32_t c);

// Unicode characters of the text, decoding UTF-8 loosely (a bad byte is one character).
template <typename Visit> void for_each_character(std::string_view text, Visit visit)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (i + length > text.size()) length = 1;
        visit(length == 1 ? char32_t(lead) : char32_t(0xFFFD));
        i += length;
    }
}

} // namespace brimbox_cli
