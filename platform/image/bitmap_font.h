// The built-in 5 x 7 pixel font of Raster: one glyph per printable character it knows.
#pragma once

#include <array>
#include <cstdint>

namespace kuvo::platform {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Seven rows, the leftmost pixel in bit 4 of each.
using Glyph = std::array<uint8_t, kGlyphHeight>;

// The glyph of c (capitals for lower-case letters; "?" for characters the font lacks).
const Glyph& GlyphOf(char c);

}  // namespace kuvo::platform
