/*
 * Collects strokes as single bits and later paints the marked pixels in one colour. A stroke of
 * the masks' pen width tries a precomputed mask first and falls back to the exact rasteriser.
 * Layers merge word by word, and compositing turns each word's runs of set bits into spans of
 * pixels.
 */
#include "raster/pending_layer.h"

#include "raster/stroke.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace pathplot {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// Paints pixels first..first + count - 1 of a row.
void Fill(std::uint8_t* row, i64 first, int count, TRgb color) {
  std::uint8_t* p = row + 3 * first;
  // A gray pixel is one byte repeated, so the whole span can be set in one call.
  if (color.red == color.green && color.green == color.blue) {
    std::memset(p, color.red, 3 * static_cast<std::size_t>(count));
    return;
  }
  for (int i = 0; i < count; ++i, p += 3) {
    p[0] = color.red;
    p[1] = color.green;
    p[2] = color.blue;
  }
}

} // namespace

// For 800 x 600, a row takes 13 + 3 = 16 words and there are 600 + 32 = 632 rows.
TPendingLayer::TPendingLayer(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      wordsPerLine_((std::ptrdiff_t{width_} + 63) / 64 + 3),
      words_(static_cast<std::size_t>(wordsPerLine_) *
             (static_cast<std::size_t>(height_) + 2 * std::size_t{kMarginRows})) {
  static_assert(kMarginColumns == 64, "the raster's columns start at the second word of a row");
}

// Each mask is the exact stroke itself, drawn once onto a bit raster that just holds it.
TPendingLayer::TMaskTable TPendingLayer::MakeMasks() {
  TMaskTable table{};
  for (int dy = 0; dy <= kReach; ++dy) {
    auto& masks = table[static_cast<std::size_t>(dy)];
    for (std::size_t column = 0; column < masks.size(); ++column) {
      const int dx = static_cast<int>(column) - kReach;
      std::array<u64, kMaskRows> rows{};
      // Starting at column 13, row 1 leaves room for the pen's one-pixel reach: dx = -12 touches
      // column 0 and dx = 12 touches column 26, the last.
      StrokeSegment(TBitRasterView{rows.data(), kMaskColumns, kMaskRows, 1}, kReach + 1, 1,
                    kReach + 1 + dx, 1 + dy, kPen);
      std::copy(rows.begin(), rows.end(), masks[column].begin());
    }
  }
  return table;
}

const TPendingLayer::TMaskTable& TPendingLayer::Masks() {
  // Built on the first call only; the language makes this initialisation safe when threads race to
  // it.
  static const TMaskTable table = MakeMasks();
  return table;
}

void TPendingLayer::Stroke(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                           int penWidth) {
  // Paint marks nothing when it returns false, so the exact stroke then does the whole segment.
  if (penWidth != kPen || !Painter().Paint(x1, y1, x2, y2))
    StrokeExactly(x1, y1, x2, y2, penWidth);
}

void TPendingLayer::StrokeExactly(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                  std::int32_t y2, int penWidth) {
  StrokeSegment(View(), x1, y1, x2, y2, penWidth);
}

TPendingLayer& TPendingLayer::operator|=(const TPendingLayer& other) {
  // Equal sizes give equal word layouts, which the index-by-index OR relies on.
  if (other.width_ != width_ || other.height_ != height_)
    throw std::invalid_argument("TPendingLayer: joining layers of different sizes");
  for (std::size_t i = 0; i < words_.size(); ++i)
    words_[i] |= other.words_[i];
  return *this;
}

void TPendingLayer::CompositeOnto(const TRasterView& raster, TRgb color) const {
  if (raster.bits == nullptr)
    return;
  const int width = std::min(width_, raster.width), height = std::min(height_, raster.height);
  for (int y = 0; y < height; ++y) {
    const u64* marks = Pixels() + y * wordsPerLine_;
    std::uint8_t* pixels = raster.bits + y * raster.bytesPerLine;
    for (i64 x = 0; x < width; x += 64, ++marks) {
      u64 bits = *marks;
      // For width 800 the last word starts at x = 768 and keeps its low 32 bits. A full word skips
      // this, as a shift by 64 is undefined.
      if (width - x < 64) {
        bits &= (u64{1} << (width - x)) - 1; // columns past the raster
      }
      while (bits != 0) {
        const int start = std::countr_zero(bits);
        // For bits 01110110, start is 1 and count is 2; clearing that run leaves 01110000. A run
        // that crosses into the next word is painted in two pieces.
        const int count = std::countr_one(bits >> start);
        Fill(pixels, x + start, count, color);
        // Clears the run, without the shift by 64 that a run of all 64 bits would take in
        //   bits &= ~(((u64{1} << count) - 1) << start);
        // adding the run's lowest bit carries through the run and leaves it 0.
        bits &= bits + (bits & -bits);
      }
    }
  }
}

} // namespace pathplot
