// A plot's pending segments as one bit per pixel, painted onto the surface at once.
#pragma once

#include "raster/raster.h"

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace pathplot {

// A point with pixel coordinates X and Y, as a path's points have them.
template <class Point>
concept PixelPoint = requires(const Point& p) {
  { p.X } -> std::convertible_to<std::int32_t>;
  { p.Y } -> std::convertible_to<std::int32_t>;
};

// The pixels that a plot's segments cover, one bit each, for a raster of width x height pixels.
// Painting them onto the raster in the pen's colour gives, pixel for pixel, what StrokeSegment
// gives segment by segment with that pen. Layers drawn apart, a worker's chunk each, join with
// |=, since the pixels that a set of segments covers do not depend on the order of drawing.
class TPendingLayer {
public:
  // An empty layer; sizes below 0 count as 0.
  TPendingLayer(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Marks the pixels that StrokeSegment paints for this segment with a pen penWidth wide.
  void Stroke(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, int penWidth);
  // Strokes a path's segments: from `from` to to[0], then from each point of `to` to the next.
  // The same marks as Stroke for each segment; the common segments take no call each.
  template <PixelPoint Point>
  void StrokePath(const Point& from, std::span<const Point> to, int penWidth);

  // Adds the marks of `other`, which must have the same size (std::invalid_argument otherwise).
  TPendingLayer& operator|=(const TPendingLayer& other);

  // Paints `color` onto every pixel of `raster` marked here; every other pixel keeps its colour.
  // Pixels beyond either one's size are left alone.
  void CompositeOnto(const TRasterView& raster, TRgb color) const;

private:
  // Segments of pen width kPen with |dx| <= kReach and 0 <= dy <= kReach (ends ordered by row), the
  // steps of a plotted walk, are OR-ed in from masks: 32 bits per row from row y1 - 1 on, with bit
  // 0 at column x1 - kReach - 1. The others take the exact stroke's spans.
  static constexpr int kPen = 3;
  static constexpr int kReach = 12;
  static constexpr int kMaskColumns = 2 * kReach + 3;
  // Rows are OR-ed in a fixed count, no loop exit to mispredict: kShortRows for the steps of up to
  // kShortReach rows, the common ones, kMaskRows for the others; the rows past a stroke's end are
  // 0.
  static constexpr int kShortReach = 5;
  static constexpr int kShortRows = kShortReach + 3;
  static constexpr int kMaskRows = 16;
  static_assert(kMaskRows >= kReach + 3 && kMaskColumns <= 32);
  // Margins around the raster's pixels, which CompositeOnto leaves out: a mask that reaches past
  // the raster's edges, but not past these, is OR-ed in whole, and the pixels beyond the edges are
  // dropped when painting, as the exact stroke drops them. kMarginRows above and below, a word of
  // columns left and right.
  static constexpr int kMarginRows = kMaskRows;
  static constexpr int kMarginColumns = 64;
  using TMask = std::array<std::uint32_t, kMaskRows>;
  // masks[dy][dx + kReach]
  using TMaskTable = std::array<std::array<TMask, 2 * kReach + 1>, kReach + 1>;
  static const TMaskTable& Masks();
  // Out of line, like the exact path, so that the paths that use the masks set up no frame.
  [[gnu::noinline]] static TMaskTable MakeMasks();

  // The layer as the masks see it, held apart from the layer: in a path's loop it stays in
  // registers, where the members would be read again after every store into the words.
  struct TMaskPainter {
    const TMaskTable* masks;
    // The layer's words, margins included, and the bytes between rows.
    unsigned char* bytes;
    std::ptrdiff_t bytesPerLine;
    // The last column and row, counted from the margins' first, where a mask may start.
    std::uint64_t lastLeft, lastTop;

    // Marks the segment from its masks and returns true, or returns false when it is not one the
    // masks hold; the pen is kPen.
    bool Paint(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const;
  };
  template <int rows>
  static void OrRows(unsigned char* at, std::ptrdiff_t bytesPerLine, const TMask& mask, int shift);
  TMaskPainter Painter() {
    return {&Masks(), reinterpret_cast<unsigned char*>(words_.data()),
            wordsPerLine_ * std::ptrdiff_t{sizeof(std::uint64_t)},
            std::uint64_t(width_) + std::uint64_t{2 * kMarginColumns - kMaskColumns},
            std::uint64_t(height_) + std::uint64_t{2 * kMarginRows - kMaskRows}};
  }

  // The raster's own pixels, within the margins.
  std::uint64_t* Pixels() { return words_.data() + kMarginRows * wordsPerLine_ + 1; }
  const std::uint64_t* Pixels() const { return words_.data() + kMarginRows * wordsPerLine_ + 1; }
  TBitRasterView View() { return {Pixels(), width_, height_, wordsPerLine_}; }
  // Stroke's exact path, out of line: the common path then copies no view for it.
  [[gnu::noinline]] void StrokeExactly(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                       std::int32_t y2, int penWidth);

  int width_;
  int height_;
  // The columns' words, a margin word either side and one more: the 8 bytes that a mask's row is
  // OR-ed into may reach past the right margin's word.
  std::ptrdiff_t wordsPerLine_;
  std::vector<std::uint64_t> words_;
};

// ORs the first `rows` rows of `mask` in, bit 0 at bit `shift` < 32 of the 8 bytes at `at`: a
// row of the layer is a little-endian bit string, so 8 bytes from any 4-byte boundary hold the 27
// columns shifted by up to 31, one read and one write per row. The next segment of a walk mostly
// rewrites the same bytes, and that store reaches the next read directly.
// Unrolled, as the count is fixed: the loop's own counting cost as much as the rows.
template <int rows>
void TPendingLayer::OrRows(unsigned char* at, std::ptrdiff_t bytesPerLine, const TMask& mask,
                           int shift) {
  static_assert(std::endian::native == std::endian::little);
#pragma GCC unroll 16
  for (int i = 0; i < rows; ++i, at += bytesPerLine) {
    std::uint64_t bits;
    std::memcpy(&bits, at, sizeof bits);
    bits |= std::uint64_t{mask[static_cast<std::size_t>(i)]} << shift;
    std::memcpy(at, &bits, sizeof bits);
  }
}

inline bool TPendingLayer::TMaskPainter::Paint(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                               std::int32_t y2) const {
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const std::int64_t dx = std::int64_t{x2} - x1, dy = std::int64_t{y2} - y1;
  // The column of each mask's bit 0 and the row of its row 0, counted from the margins' first.
  const std::int64_t left = std::int64_t{x1} - kReach - 1 + kMarginColumns;
  const std::int64_t top = std::int64_t{y1} - 1 + kMarginRows;
  // All columns and rows that the masks span, kMaskRows from the top, within the margins (a
  // negative one wraps to beyond the last).
  const bool inside = std::uint64_t(left) <= lastLeft && std::uint64_t(top) <= lastTop;
  if (dy > kReach || dx < -kReach || dx > kReach || !inside)
    return false;
  const TMask& mask = (*masks)[static_cast<std::size_t>(dy)][static_cast<std::size_t>(dx + kReach)];
  unsigned char* at = bytes + top * bytesPerLine + 4 * (left >> 5);
  const int shift = static_cast<int>(left & 31);
  if (dy <= kShortReach) {
    OrRows<kShortRows>(at, bytesPerLine, mask, shift);
  } else {
    OrRows<kMaskRows>(at, bytesPerLine, mask, shift);
  }
  return true;
}

template <PixelPoint Point>
void TPendingLayer::StrokePath(const Point& from, std::span<const Point> to, int penWidth) {
  std::int32_t x = from.X, y = from.Y;
  if (penWidth != kPen) {
    for (const Point& p : to) {
      StrokeExactly(x, y, p.X, p.Y, penWidth);
      x = p.X;
      y = p.Y;
    }
    return;
  }
  const TMaskPainter painter = Painter();
  for (const Point& p : to) {
    if (!painter.Paint(x, y, p.X, p.Y))
      StrokeExactly(x, y, p.X, p.Y, penWidth);
    x = p.X;
    y = p.Y;
  }
}

} // namespace pathplot
