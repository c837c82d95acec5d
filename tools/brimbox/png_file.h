// PNG files in and out. PNG alpha is straight, the library's is
// premultiplied; the conversions in pixels.h sit between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixels.h"

namespace brimbox_cli {

// Any PNG colour type at 1 to 16 bits. Throws Failure(exit_input).
Frame read_png(const std::string& path);
Frame decode_png(const std::vector<uint8_t>& bytes, const std::string& name);

// Straight R, G, B, A at 8 bits, written atomically. Throws Failure(exit_output).
void write_png(const std::string& path, const Frame& frame);
void write_rgba_png(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

} // namespace brimbox_cli
