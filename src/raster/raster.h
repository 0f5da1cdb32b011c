// Rasters as plain bytes in memory, nothing of any toolkit: views of pixels that someone else
// owns, and a raster that owns its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pathplot {

// A raster of 24-bit RGB pixels: 3 bytes per pixel (red, green, blue), rows bytesPerLine apart.
struct TRasterView {
  std::uint8_t* bits;
  int width;
  int height;
  std::ptrdiff_t bytesPerLine;
};

struct TRgb {
  std::uint8_t red, green, blue;
};

// A raster of one bit per pixel: pixel (x, y) is bit x % 64 of words[y * wordsPerLine + x / 64].
struct TBitRasterView {
  std::uint64_t* words;
  int width;
  int height;
  std::ptrdiff_t wordsPerLine;
};

// 24-bit RGB pixels (red, green, blue), every byte 0 (black) at the start. Rows are padded to
// 4 bytes, so that a toolkit image can show the same memory without a copy. Copies raise
// std::bad_alloc when memory runs out, as the constructor does.
class TRaster {
public:
  // A width or height of 0 or less makes an empty raster: no pixels, no memory.
  TRaster(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::ptrdiff_t BytesPerLine() const { return bytesPerLine_; }
  bool Empty() const { return bytes_.empty(); }
  // Null for an empty raster.
  std::uint8_t* Bits() { return Empty() ? nullptr : bytes_.data(); }
  const std::uint8_t* Bits() const { return Empty() ? nullptr : bytes_.data(); }
  std::size_t SizeInBytes() const { return bytes_.size(); }
  const std::uint8_t* Row(int y) const { return Bits() + y * bytesPerLine_; }
  TRasterView View() { return {Bits(), width_, height_, bytesPerLine_}; }

  // The same size and the same pixels; the padding does not count.
  friend bool operator==(const TRaster& a, const TRaster& b);

private:
  int width_;
  int height_;
  std::ptrdiff_t bytesPerLine_;
  std::vector<std::uint8_t> bytes_;
};

} // namespace pathplot
