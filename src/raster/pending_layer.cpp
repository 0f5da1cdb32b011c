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

// Segments of pen width 3 with |dx| <= kReach and 0 <= dy <= kReach (ends ordered by row), the
// steps of a plotted walk, are OR-ed in from masks: 32 bits per row from row y1 - 1 on, with bit 0
// at column x1 - kReach - 1. The others take the exact stroke's spans.
constexpr int kPen = 3;
constexpr int kReach = 12;
constexpr int kMaskColumns = 2 * kReach + 3;
// Rows are OR-ed in a fixed count, no loop exit to mispredict: kShortRows for the steps of up to
// kShortReach rows, the common ones, kMaskRows for the others; the rows past a stroke's end are 0.
constexpr int kShortReach = 5;
constexpr int kShortRows = kShortReach + 3;
constexpr int kMaskRows = 16;
static_assert(kMaskRows >= kReach + 3 && kMaskColumns <= 32);

struct TMask {
  std::array<std::uint32_t, kMaskRows> bits;
};

// masks[dy][dx + kReach]
using TMaskTable = std::array<std::array<TMask, 2 * kReach + 1>, kReach + 1>;

// Each mask is the exact stroke itself, drawn once onto a bit raster that just holds it. Out of
// line, like the exact path below, so that the masks' path sets up no frame.
[[gnu::noinline]] TMaskTable MakeMasks() {
  TMaskTable table{};
  for (int dy = 0; dy <= kReach; ++dy) {
    auto& masks = table[static_cast<std::size_t>(dy)];
    for (std::size_t column = 0; column < masks.size(); ++column) {
      const int dx = static_cast<int>(column) - kReach;
      std::array<u64, kMaskRows> rows{};
      StrokeSegment(TBitRasterView{rows.data(), kMaskColumns, kMaskRows, 1}, kReach + 1, 1,
                    kReach + 1 + dx, 1 + dy, kPen);
      std::copy(rows.begin(), rows.end(), masks[column].bits.begin());
    }
  }
  return table;
}

const TMaskTable& Masks() {
  static const TMaskTable table = MakeMasks();
  return table;
}

// ORs the first `rows` rows of `mask` in, bit 0 at bit `shift` of row[0]. Each word is read and
// written whole, and the next segment of a walk rewrites the same words: that store reaches the
// next read directly. Hence one pass for the first word of each row and one for the second, which
// keeps the compiler from joining a row's two words into one 16-byte access.
// Unrolled, as the count is fixed: the loop's own counting cost as much as the rows.
template <int rows>
void OrRows(u64* row, std::ptrdiff_t wordsPerLine, const TMask& mask, int shift) {
  u64* word = row;
#pragma GCC unroll 16
  for (int i = 0; i < rows; ++i, word += wordsPerLine) {
    *word |= u64{mask.bits[static_cast<std::size_t>(i)]} << shift;
  }
  word = row + 1;
#pragma GCC unroll 16
  for (int i = 0; i < rows; ++i, word += wordsPerLine) {
    // The bits shifted past the first word: shift ? bits >> (64 - shift) : 0, without a shift by
    // 64.
    *word |= (u64{mask.bits[static_cast<std::size_t>(i)]} >> 1) >> (63 - shift);
  }
}

// Paints pixels first..first + count - 1 of a row.
void Fill(std::uint8_t* row, i64 first, int count, TRgb color) {
  std::uint8_t* p = row + 3 * first;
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

TPendingLayer::TPendingLayer(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      wordsPerLine_((std::ptrdiff_t{width_} + 63) / 64 + 1),
      words_(static_cast<std::size_t>(wordsPerLine_) * static_cast<std::size_t>(height_)) {}

void TPendingLayer::Stroke(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                           int penWidth) {
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const i64 dx = i64{x2} - x1, dy = i64{y2} - y1;
  const i64 left = i64{x1} - kReach - 1; // the column of each mask's bit 0
  // All columns and rows that the masks span, kMaskRows from y1 - 1, on the layer.
  const bool inside =
      left >= 0 && i64{x1} + kReach + 1 < width_ && y1 >= 1 && i64{y1} - 1 + kMaskRows <= height_;
  if (penWidth != kPen || dy > kReach || dx < -kReach || dx > kReach || !inside) {
    StrokeExactly(x1, y1, x2, y2, penWidth);
    return;
  }
  const TMask& mask = Masks()[static_cast<std::size_t>(dy)][static_cast<std::size_t>(dx + kReach)];
  u64* row = words_.data() + (y1 - 1) * wordsPerLine_ + (left >> 6);
  const int shift = static_cast<int>(left & 63);
  if (dy <= kShortReach) {
    OrRows<kShortRows>(row, wordsPerLine_, mask, shift);
  } else {
    OrRows<kMaskRows>(row, wordsPerLine_, mask, shift);
  }
}

void TPendingLayer::StrokeExactly(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                  std::int32_t y2, int penWidth) {
  StrokeSegment(View(), x1, y1, x2, y2, penWidth);
}

TPendingLayer& TPendingLayer::operator|=(const TPendingLayer& other) {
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
    const u64* marks = words_.data() + y * wordsPerLine_;
    std::uint8_t* pixels = raster.bits + y * raster.bytesPerLine;
    for (i64 x = 0; x < width; x += 64, ++marks) {
      u64 bits = *marks;
      if (width - x < 64) {
        bits &= (u64{1} << (width - x)) - 1; // columns past the raster
      }
      while (bits != 0) {
        const int start = std::countr_zero(bits);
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
