// Rasterising a straight, round-capped stroke straight into raster memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pathplot {

// A raster of 24-bit RGB pixels: 3 bytes per pixel (red, green, blue), rows bytesPerLine apart.
struct RasterView {
  std::uint8_t* bits;
  int width;
  int height;
  std::ptrdiff_t bytesPerLine;
};

struct Rgb {
  std::uint8_t red, green, blue;
};

// A raster of one bit per pixel: pixel (x, y) is bit x % 64 of words[y * wordsPerLine + x / 64].
struct BitRasterView {
  std::uint64_t* words;
  int width;
  int height;
  std::ptrdiff_t wordsPerLine;
};

// Paints with `color` every pixel of `raster` whose centre lies within distance width / 2 of the
// segment from (x1, y1) to (x2, y2) (pixel centres sit at integer coordinates); every other pixel
// keeps its colour. End points may be anywhere in the 32-bit range; the work is bounded by the
// raster, not by the segment's length.
void StrokeSegment(const RasterView& raster, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, int width, Rgb color);

// Sets the bit of every pixel that StrokeSegment paints on a 24-bit raster of the same size; every
// other bit keeps its value.
void StrokeSegment(const BitRasterView& raster, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, int width);

} // namespace pathplot
