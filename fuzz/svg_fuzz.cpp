// libFuzzer target: the document's path against the raster's rule. A short path of points near
// the surface, far off it, at the limits of 32 bits or repeated, is written as one part or joined
// from two, in batches of any size; the <path> elements are read back, and every pixel of the
// surface near a segment of either has its centre within 1.5 of the document's path exactly when
// the rule paints it, but for centres within the tolerance of the stroke's edge.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "raster/capsule_oracle.h"
#include "svg/svg.h"
#include "svg/svg_parts.h"

namespace {

using pathplot::TPoint;
using pathplot::oracle::Seg;

constexpr int kWidth = 800, kHeight = 600;
constexpr double kTolerance = 0.001;

std::int32_t Coordinate(FuzzedDataProvider& in, int size) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
  case 0: // on or next to the surface
    return in.ConsumeIntegralInRange<std::int32_t>(-8, size + 8);
  case 1: // a step or two away from the limits
    return in.ConsumeBool()
               ? std::numeric_limits<std::int32_t>::min() + in.ConsumeIntegral<std::uint8_t>()
               : std::numeric_limits<std::int32_t>::max() - in.ConsumeIntegral<std::uint8_t>();
  case 2: // about the box that the document clips to
    return in.ConsumeIntegralInRange<std::int32_t>(-17000, 17000);
  default:
    return in.ConsumeIntegral<std::int32_t>();
  }
}

struct TPlace {
  double x, y;
};

double Distance(TPlace p, TPlace a, TPlace b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  const double t = l2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The segments of the document's <path> elements, in user units, which are surface pixels: the
// d attributes' M, L and l commands (a relative lineto goes on for each further pair).
std::vector<std::pair<TPlace, TPlace>> Segments(std::string_view text) {
  std::vector<std::pair<TPlace, TPlace>> segments;
  TPlace at{};
  for (std::size_t open = text.find("d=\""); open != std::string_view::npos;
       open = text.find("d=\"", open)) {
    const std::size_t close = text.find('"', open + 3);
    const std::string d(text.substr(open + 3, close - open - 3));
    char command = 0;
    for (const char* p = d.c_str(); *p != '\0';) {
      if (*p == 'M' || *p == 'L' || *p == 'l')
        command = *p++;
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      const double y = std::strtod(end, &end);
      if (end == p)
        std::abort(); // not a number where one must be
      p = end;
      const TPlace to = command == 'l' ? TPlace{at.x + x, at.y + y} : TPlace{x, y};
      if (command != 'M')
        segments.push_back({at, to});
      at = to;
    }
    open = close;
  }
  return segments;
}

// Calls `visit(x, y)` for the pixels of the surface within 2.5 of the segment, and some more.
template <typename Visit> void Near(TPlace a, TPlace b, Visit visit) {
  const double top = std::max(0.0, std::floor(std::min(a.y, b.y) - 3));
  const double bottom = std::min(kHeight - 1.0, std::ceil(std::max(a.y, b.y) + 3));
  const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
  for (double y = top; y <= bottom; ++y) {
    double left = std::min(a.x, b.x) - 3, right = std::max(a.x, b.x) + 3;
    if (std::abs(dy) > 0.5) {
      // The columns where the line is within 3, in this row.
      const double x = a.x + (y - a.y) * dx / dy, reach = 3 * length / std::abs(dy) + 1;
      left = std::max(left, x - reach);
      right = std::min(right, x + reach);
    }
    for (double x = std::max(0.0, std::floor(left)); x <= std::min(kWidth - 1.0, right); ++x)
      visit(static_cast<int>(x), static_cast<int>(y));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<TPoint> points;
  for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
    if (!points.empty() && in.ConsumeIntegralInRange(0, 3) == 0) {
      points.push_back(points.back()); // repeated
    } else if (!points.empty() && in.ConsumeBool()) {
      const TPoint p = points.back(); // a short step, wrapping at 32 bits as pixels do
      points.push_back(
          {static_cast<std::int32_t>(std::int64_t{p.X} + in.ConsumeIntegralInRange(-9, 9)),
           static_cast<std::int32_t>(std::int64_t{p.Y} + in.ConsumeIntegralInRange(-9, 9))});
    } else {
      points.push_back({Coordinate(in, kWidth), Coordinate(in, kHeight)});
    }
  }
  // One part, or two joined; each in batches of a size of its own.
  const std::size_t split = in.ConsumeIntegralInRange<std::size_t>(0, points.size());
  const auto take = [&](pathplot::TSvgPathText& part, std::span<const TPoint> span) {
    const std::size_t batch = in.ConsumeIntegralInRange<std::size_t>(1, 4);
    for (std::size_t i = 0; i < span.size(); i += batch)
      part.Take(span.subspan(i, std::min(batch, span.size() - i)));
  };
  std::string text;
  pathplot::TSvgPathText whole;
  take(whole, std::span(points).first(split));
  pathplot::TSvgPathText later = whole.NewPart();
  take(later, std::span(points).subspan(split));
  pathplot::test::JoinPart(whole, std::move(later), text);
  whole.Finish();
  text += whole.Text();

  const std::vector<std::pair<TPlace, TPlace>> drawn = Segments(text);
  std::vector<Seg> rule;
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    rule.push_back({points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y});
  const auto check = [&](int x, int y) {
    bool painted = false;
    for (const Seg& s : rule)
      painted = painted || pathplot::oracle::Inside(x, y, s, 3);
    double nearest = INFINITY;
    for (const auto& [a, b] : drawn)
      nearest = std::min(nearest, Distance({double(x), double(y)}, a, b));
    if (std::abs(nearest - 1.5) > kTolerance && painted != (nearest < 1.5)) {
      std::fprintf(stderr, "pixel (%d, %d) %s, %g from the document's path:\n%s\n", x, y,
                   painted ? "painted" : "white", nearest, text.c_str());
      std::abort();
    }
  };
  for (const auto& [a, b] : drawn)
    Near(a, b, check);
  for (const Seg& s : rule) {
    // The rule's segments from their ends within 32 bits: far ends are cut to the surface's
    // neighbourhood first, as the document's are, the cut by the same line.
    const TPlace a{double(s.x1), double(s.y1)}, b{double(s.x2), double(s.y2)};
    double t0 = 0, t1 = 1;
    const double d[2] = {b.x - a.x, b.y - a.y}, p[2] = {a.x, a.y};
    const double low[2] = {-10, -10}, high[2] = {kWidth + 10.0, kHeight + 10.0};
    bool misses = false;
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0) {
        misses = misses || p[k] < low[k] || p[k] > high[k];
        continue;
      }
      const double u = (low[k] - p[k]) / d[k], v = (high[k] - p[k]) / d[k];
      t0 = std::max(t0, std::min(u, v));
      t1 = std::min(t1, std::max(u, v));
    }
    if (!misses && t0 <= t1)
      Near({a.x + t0 * d[0], a.y + t0 * d[1]}, {a.x + t1 * d[0], a.y + t1 * d[1]}, check);
  }
  return 0;
}
