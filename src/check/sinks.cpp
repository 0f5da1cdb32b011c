// What the check's one pass makes of the points as they are read: the summary, a count and a
// bounding box that parts read side by side add up to, and the listing of --points, kept in
// memory and spooled beyond it until the whole file has read well.
#include "check/check.h"
#include "check/output.h"
#include "failures/failures.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <emmintrin.h>
#include <new>
#include <ostream>

namespace pathplot {

// Two points at a time, each register [X, Y, X, Y], as SSE2 has it: a branch-free minimum and
// maximum in a few instructions a point, where the reader gives a point in a few dozen.
void TPathSummary::Take(std::span<const TPoint> points) {
  static_assert(sizeof(TPoint) == 8 && offsetof(TPoint, Y) == 4);
  if (points.empty())
    return;
  if (count_ == 0) {
    x0_ = x1_ = points[0].X;
    y0_ = y1_ = points[0].Y;
  }
  count_ += points.size();
  __m128i low = _mm_set_epi32(y0_, x0_, y0_, x0_);
  __m128i high = _mm_set_epi32(y1_, x1_, y1_, x1_);
  const auto bound = [&](__m128i v) {
    const __m128i below = _mm_cmplt_epi32(v, low);
    low = _mm_or_si128(_mm_and_si128(below, v), _mm_andnot_si128(below, low));
    const __m128i above = _mm_cmpgt_epi32(v, high);
    high = _mm_or_si128(_mm_and_si128(above, v), _mm_andnot_si128(above, high));
  };
  std::size_t i = 0;
  for (; i + 2 <= points.size(); i += 2)
    bound(_mm_loadu_si128(reinterpret_cast<const __m128i*>(points.data() + i)));
  if (i < points.size())
    bound(_mm_set_epi32(points[i].Y, points[i].X, points[i].Y, points[i].X));
  bound(_mm_shuffle_epi32(low, 0x4E)); // the other half's bounds: [X, Y] of the two halves met
  bound(_mm_shuffle_epi32(high, 0x4E));
  x0_ = _mm_cvtsi128_si32(low);
  y0_ = _mm_cvtsi128_si32(_mm_srli_si128(low, 4));
  x1_ = _mm_cvtsi128_si32(high);
  y1_ = _mm_cvtsi128_si32(_mm_srli_si128(high, 4));
}

void TPathSummary::Join(const TPathSummary& other) {
  if (other.count_ == 0)
    return;
  if (count_ == 0) {
    *this = other;
    return;
  }
  count_ += other.count_;
  x0_ = std::min(x0_, other.x0_);
  x1_ = std::max(x1_, other.x1_);
  y0_ = std::min(y0_, other.y0_);
  y1_ = std::max(y1_, other.y1_);
}

std::string TPathSummary::Text(const std::string& file) const {
  std::string text =
      QuoteName(file) + ": " + std::to_string(count_) + (count_ == 1 ? " point" : " points");
  if (count_ == 0)
    return text;
  return text + ", x " + std::to_string(x0_) + ".." + std::to_string(x1_) + ", y " +
         std::to_string(y0_) + ".." + std::to_string(y1_);
}

TPointListing::TPointListing(std::size_t memory) : memory_(memory) {}

TPointListing::~TPointListing() = default;

void TPointListing::Take(std::span<const TPoint> points) {
  std::size_t used = text_.size();
  try {
    text_.resize(used + points.size() * kLineBytes);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  for (const TPoint& p : points) {
    char* at = text_.data() + used;
    at = std::to_chars(at, at + 11, p.X).ptr;
    *at++ = ' ';
    at = std::to_chars(at, at + 11, p.Y).ptr;
    *at++ = '\n';
    used = static_cast<std::size_t>(at - text_.data());
  }
  text_.resize(used);
  if (text_.size() >= memory_)
    Spool();
}

void TPointListing::Spool() {
  failure_ = spool_.Append(text_);
  text_.clear();
  if (!failure_.Written())
    Stop();
}

TWriteOutcome TPointListing::WriteTo(std::ostream& out) const {
  if (const TWriteOutcome copied = spool_.CopyTo(out); !copied.Written())
    return copied;
  out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  return {};
}

} // namespace pathplot
