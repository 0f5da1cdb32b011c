// The geometry of the document is the raster's rule. The raster paints pixel (x, y) when its
// centre, the point (x, y), lies within 1.5 of a segment (the closed capsule of the segment, a
// zero-length one its disc: the 3 x 3 dot). The document puts pixel (x, y) at the square from
// (x - 0.5, y - 0.5) to (x + 0.5, y + 0.5) of its user space (viewBox "-0.5 -0.5 800 600"), so a
// pixel's centre is the very point (x, y) and the path's coordinates are the raster's integers.
// A stroke 3 wide with round caps and round joins covers the points within 1.5 of its path: the
// union of the segments' capsules, which is what the raster paints, a zero-length subpath a disc.
// The raster strokes each segment alone, with no join; a round join adds nothing beyond the union
// of the two capsules it joins, so the path as one stroke is the same figure. What differs is how
// the figure becomes pixels: the raster asks only whether a pixel's centre lies in it, a renderer
// covers pixels by area, so a pixel that the edge crosses shows grey there.
// No pixel centre lies on that boundary exactly (4 (u^2 + v^2) = 9 and 4 cross^2 = 9 L^2 have no
// solution in integers), so no pixel is left to the renderer's choice at the edge; what a renderer
// may get wrong is only its own arithmetic.
//
// Tolerance: a pixel the raster paints has its centre within 1.5 + 0.001 of the document's path,
// one it leaves white beyond 1.5 - 0.001. Every coordinate is the raster's own integer except the
// end of a clipped segment, rounded to a thousandth (which moves the segment by at most 0.0005).
//
// A relative step ("l3-2") goes from one whole pixel in the box to another, so the point it
// ends at is an integer below 2^15 in size however a renderer adds it up (even in single floats,
// exact below 2^24), and it is the raster's integer, as an absolute one would be.
//
// What is left out changes no pixel: a segment that misses the box |x|, |y| <= 16384 lies more
// than 15000 pixels from the surface; one that leaves it is cut at its edge, whose part beyond is
// as far; a zero-length segment where the path already is adds nothing to its caps; so repeated
// points add nothing but where a path starts.
#include "svg/svg.h"

#include "system/system.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pathplot {

namespace {

using i64 = std::int64_t;
__extension__ typedef __int128 i128;

// Coordinates within this box are written as they are; it keeps every number a renderer sees small
// enough for its arithmetic (single floats, 24.8 fixed point) to stay far below the tolerance.
constexpr i64 kBox = 16384;

bool InBox(TPoint p) {
  return p.X >= -kBox && p.X <= kBox && p.Y >= -kBox && p.Y <= kBox;
}

// A fraction n / d with d > 0, a parameter along a segment.
struct TRatio {
  i128 n, d;
  friend bool operator<(const TRatio& a, const TRatio& b) { return a.n * b.d < b.n * a.d; }
};

// floor(n / d) for d > 0.
i128 FloorDiv(i128 n, i128 d) {
  const i128 q = n / d;
  return q * d > n ? q - 1 : q;
}

// p + t (q - p) in thousandths, rounded to the nearest.
i64 Thousandths(i64 p, i64 q, const TRatio& t) {
  const i128 exact = static_cast<i128>(p) * t.d + t.n * (q - p); // over t.d
  return static_cast<i64>(FloorDiv(2000 * exact + t.d, 2 * t.d));
}

char* PutInteger(char* at, i64 v) {
  return std::to_chars(at, at + 24, v).ptr;
}

char* PutThousandths(char* at, i64 v) {
  if (v % 1000 == 0)
    return PutInteger(at, v / 1000);
  if (v < 0) {
    *at++ = '-';
    v = -v;
  }
  at = PutInteger(at, v / 1000);
  *at++ = '.';
  int fraction = static_cast<int>(v % 1000);
  for (int digit = 100; fraction != 0; digit /= 10) {
    *at++ = static_cast<char>('0' + fraction / digit);
    fraction %= digit;
  }
  return at;
}

// The length of the UTF-8 character at the start of `s` that XML 1.0 allows; 0 for none.
std::size_t XmlCharacter(std::string_view s) {
  const auto [code, length] = DecodeUtf8(s);
  return code < 0x20 || IsSurrogate(code) || code == 0xfffe || code == 0xffff ? 0 : length;
}

} // namespace

std::string XmlText(std::string_view text) {
  std::string xml;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '<') {
      xml += "&lt;";
    } else if (c == '>') {
      xml += "&gt;";
    } else if (c == '&') {
      xml += "&amp;";
    } else if (c == '\t' || c == '\n' || c == '\r') {
      xml += "&#" + std::to_string(static_cast<int>(c)) + ';';
    } else if (const std::size_t n = XmlCharacter(text.substr(i)); n > 0) {
      xml.append(text.substr(i, n));
      i += n;
      continue;
    } else {
      xml += "\xef\xbf\xbd"; // U+FFFD
    }
    ++i;
  }
  return xml;
}

std::string SvgHead(std::string_view title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"800\" height=\"600\" "
         "viewBox=\"-0.5 -0.5 800 600\">\n"
         "<title>" +
         XmlText(title) +
         "</title>\n"
         "<rect x=\"-0.5\" y=\"-0.5\" width=\"800\" height=\"600\" fill=\"#fff\"/>\n"
         "<g fill=\"none\" stroke=\"#000\" stroke-width=\"3\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\">\n";
}

std::string_view SvgTail() {
  return "</g>\n</svg>\n";
}

char* TSvgPathText::Room(std::size_t bytes) {
  if (text_.size() - used_ < bytes)
    text_.resize(std::max(2 * text_.size(), used_ + bytes));
  return text_.data() + used_;
}

void TSvgPathText::Append(std::string_view text) {
  text.copy(Room(text.size()), text.size());
  used_ += text.size();
}

void TSvgPathText::Open() {
  if (!open_) {
    Append("<path d=\"");
    open_ = true;
    segments_ = 0;
    stepping_ = false;
  }
}

void TSvgPathText::Close() {
  if (open_) {
    Append("\"/>\n");
    relative_ = true;
  }
  open_ = false;
  continuing_ = false;
}

void TSvgPathText::Put(char command, TSpot at) {
  char* const start = Room(64);
  char* end = start;
  *end++ = command;
  end = at.thousandths ? PutThousandths(end, at.x) : PutInteger(end, at.x);
  *end++ = ' ';
  end = at.thousandths ? PutThousandths(end, at.y) : PutInteger(end, at.y);
  used_ += static_cast<std::size_t>(end - start);
  stepping_ = false;
}

char* TSvgPathText::PutStep(char* at, TPoint to) {
  const i64 dx = i64{to.X} - last_.X, dy = i64{to.Y} - last_.Y;
  // After the first step the lineto repeats unsaid; a minus sign parts two numbers as well as a
  // space does.
  const bool first = !stepping_;
  if (first) {
    *at++ = 'l';
    stepping_ = true;
  }
  if (dx >= -9 && dx <= 9 && dy >= -9 && dy <= 9 && !(first && dx >= 0)) {
    // A walk's step: each number one digit after its sign or a space, four bytes made without a
    // branch on the signs, which a walk takes at random.
    const char step[4] = {static_cast<char>(' ' + ('-' - ' ') * (dx < 0)),
                          static_cast<char>('0' + (dx < 0 ? -dx : dx)),
                          static_cast<char>(' ' + ('-' - ' ') * (dy < 0)),
                          static_cast<char>('0' + (dy < 0 ? -dy : dy))};
    std::memcpy(at, step, sizeof step);
    return at + sizeof step;
  }
  if (dx >= 0 && !first)
    *at++ = ' ';
  at = PutInteger(at, dx);
  if (dy >= 0)
    *at++ = ' ';
  return PutInteger(at, dy);
}

namespace {

// The part of the segment from `from` to `to` within the box, from parameter t0 to t1
// (Liang-Barsky, in exact fractions); false when there is none, or only a point.
bool Clip(TPoint from, TPoint to, TRatio& t0, TRatio& t1) {
  t0 = {0, 1};
  t1 = {1, 1};
  const auto clip = [&](i64 p, i64 q) {
    const i64 d = q - p;
    if (d == 0)
      return p >= -kBox && p <= kBox;
    const TRatio enter = d > 0 ? TRatio{-kBox - p, d} : TRatio{p - kBox, -d};
    const TRatio leave = d > 0 ? TRatio{kBox - p, d} : TRatio{p + kBox, -d};
    t0 = std::max(t0, enter);
    t1 = std::min(t1, leave);
    return true;
  };
  return clip(from.X, to.X) && clip(from.Y, to.Y) && t0 < t1;
}

} // namespace

void TSvgPathText::Dot(TPoint at) {
  // Where the path already is, its cap covers the dot; elsewhere the dot is a zero-length
  // subpath, which a round cap draws as a disc.
  if (continuing_ || !InBox(at))
    return;
  if (open_ && segments_ >= kSegmentsPerElement)
    Close();
  Open();
  Put('M', {at.X, at.Y, false});
  Put('L', {at.X, at.Y, false});
  ++segments_;
  continuing_ = true;
}

void TSvgPathText::Segment(TPoint from, TPoint to) {
  if (from == to) {
    Dot(from);
    return;
  }
  TRatio t0{}, t1{};
  if (!Clip(from, to, t0, t1)) {
    continuing_ = false;
    return;
  }
  const bool whole0 = t0.n == 0, whole1 = t1.n == t1.d;
  if (!continuing_ || !whole0 || (open_ && segments_ >= kSegmentsPerElement)) {
    // A new subpath, in a new element when this one is full.
    if (open_ && segments_ >= kSegmentsPerElement)
      Close();
    Open();
    if (whole0)
      Put('M', {from.X, from.Y, false});
    else
      Put('M', {Thousandths(from.X, to.X, t0), Thousandths(from.Y, to.Y, t0), true});
  }
  if (whole1)
    Put('L', {to.X, to.Y, false});
  else
    Put('L', {Thousandths(from.X, to.X, t1), Thousandths(from.Y, to.Y, t1), true});
  ++segments_;
  continuing_ = whole1;
}

void TSvgPathText::Take(std::span<const TPoint> points) {
  if (points.empty())
    return;
  std::size_t i = 0;
  if (!started_) {
    started_ = true;
    first_ = last_ = points[0];
    i = 1;
  }
  // The common step, from inside the box to a new point inside it within the open element, is
  // written straight into the room made for the whole batch.
  constexpr std::size_t kStepBytes = 24; // "L-2147483648 -2147483648"
  char* at = Room((points.size() - i) * kStepBytes);
  for (; i < points.size(); ++i) {
    const TPoint p = points[i];
    if (continuing_ && segments_ < kSegmentsPerElement && InBox(p) && !(p == last_)) {
      if (relative_) {
        at = PutStep(at, p);
      } else {
        *at++ = 'L';
        at = PutInteger(at, p.X);
        *at++ = ' ';
        at = PutInteger(at, p.Y);
      }
      ++segments_;
    } else {
      used_ = static_cast<std::size_t>(at - text_.data());
      Segment(last_, p);
      at = Room((points.size() - i) * kStepBytes);
    }
    last_ = p;
  }
  used_ = static_cast<std::size_t>(at - text_.data());
}

void TSvgPathText::Seam(const TSvgPathText& later) {
  if (!started_ || !later.started_)
    return;
  Segment(last_, later.first_);
  Close();
}

void TSvgPathText::Follow(TSvgPathText&& later) {
  if (!later.started_)
    return;
  if (!started_)
    first_ = later.first_;
  started_ = true;
  last_ = later.last_;
  open_ = later.open_;
  continuing_ = later.continuing_;
  segments_ = later.segments_;
  relative_ = later.relative_;
  stepping_ = later.stepping_;
  text_ = std::move(later.text_);
  used_ = later.used_;
}

void TSvgPathText::Finish() {
  Close();
}

} // namespace pathplot
