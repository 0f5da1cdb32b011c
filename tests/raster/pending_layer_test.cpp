#include "raster/pending_layer.h"
#include "raster/stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pathplot {
namespace {

using i64 = std::int64_t;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr TRgb kBlack{0, 0, 0};
constexpr TRgb kOrange{250, 120, 10};

struct Point {
  std::int32_t x, y;
};

// A point as StrokePath takes it.
struct PathPoint {
  std::int32_t X, Y;
};

std::string Describe(const std::vector<Point>& path, int pen) {
  std::ostringstream out;
  for (const Point& p : path) {
    out << "(" << p.x << ", " << p.y << ") ";
  }
  out << "width " << pen;
  return out.str();
}

// A raster with padding after each row, every byte its own colour to begin with.
struct Pixels {
  int width, height;
  std::ptrdiff_t stride;
  std::vector<std::uint8_t> bytes;

  Pixels(int w, int h)
      : width(w), height(h), stride(3 * w + 7),
        bytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h)) {
    std::uint8_t c = 60;
    for (std::uint8_t& b : bytes) {
      b = c;
      c = c == 190 ? 60 : c + 1;
    }
  }
  TRasterView View() { return {bytes.data(), width, height, stride}; }
};

// The first pixel at which the two differ, or "" when every byte, padding included, is the same.
std::string FirstDifference(const Pixels& a, const Pixels& b) {
  if (a.bytes == b.bytes) {
    return "";
  }
  for (std::size_t i = 0; i < a.bytes.size(); ++i) {
    if (a.bytes[i] != b.bytes[i]) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i);
      std::ostringstream out;
      out << "pixel (" << at % a.stride / 3 << ", " << at / a.stride << ")";
      return out.str();
    }
  }
  return "";
}

// The path's segments stroked one by one into a byte raster; gathered in `layers` layers
// (segment i into layer i % layers), joined and painted once; and the whole path stroked through
// StrokePath into one layer and painted: the same bytes each time.
bool SameAsByteStroke(int width, int height, const std::vector<Point>& path, int pen,
                      int layers = 1, TRgb color = kBlack) {
  Pixels expected(width, height);
  Pixels actual = expected, actualPath = expected;
  std::vector<TPendingLayer> parts(static_cast<std::size_t>(layers), TPendingLayer(width, height));
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const Point a = path[i], b = path[i + 1];
    StrokeSegment(expected.View(), a.x, a.y, b.x, b.y, pen, color);
    parts[i % parts.size()].Stroke(a.x, a.y, b.x, b.y, pen);
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    parts[0] |= parts[i];
  }
  parts[0].CompositeOnto(actual.View(), color);
  const std::string difference = FirstDifference(expected, actual);
  EXPECT_EQ(difference, "") << Describe(path, pen) << " on " << width << " x " << height;

  std::vector<PathPoint> points;
  for (const Point& p : path) {
    points.push_back({p.x, p.y});
  }
  TPendingLayer whole(width, height);
  if (!points.empty()) {
    whole.StrokePath(points.front(), std::span<const PathPoint>(points).subspan(1), pen);
  }
  whole.CompositeOnto(actualPath.View(), color);
  const std::string pathDifference = FirstDifference(expected, actualPath);
  EXPECT_EQ(pathDifference, "") << "as one path: " << Describe(path, pen) << " on " << width
                                << " x " << height;
  return difference.empty() && pathDifference.empty();
}

// Short steps, those the masks hold and those just beyond them, in both directions, on a raster
// three words wide: each step from both sides of a word boundary; steps of each size class from
// every column, which gives every bit offset within a word and every clip at the left and right
// edges; and from rows at and beyond the top and bottom edges.
TEST(PendingLayer, ShortStepsFromEveryOffsetMatchTheByteStroke) {
  const int width = 150, height = 24;
  std::vector<std::int32_t> everyStep, everyColumn;
  for (std::int32_t d = -14; d <= 14; ++d) {
    everyStep.push_back(d);
  }
  for (std::int32_t x = -15; x < width + 15; ++x) {
    everyColumn.push_back(x);
  }
  const std::vector<std::int32_t> someSteps = {-14, -12, -5, -1, 0, 1, 5, 6, 12, 13};
  struct Grid {
    std::vector<std::int32_t> xs, ys, dxs, dys;
  } grids[] = {
      {{13, 40, 50, 63, 64, 76, 77}, {height / 2}, everyStep, everyStep},
      {everyColumn, {height / 2}, someSteps, someSteps},
      {{0, 13, 14, 63, 64, 100, width - 15, width - 14, width - 1},
       {-15, -2, -1, 0, 1, 2, 3, height - 16, height - 15, height - 3, height - 2, height - 1,
        height, height + 1, height + 15},
       someSteps,
       someSteps},
  };
  for (const Grid& g : grids) {
    for (std::int32_t x : g.xs) {
      for (std::int32_t y : g.ys) {
        for (std::int32_t dx : g.dxs) {
          for (std::int32_t dy : g.dys) {
            if (!SameAsByteStroke(width, height, {{x, y}, {x + dx, y + dy}}, 3)) {
              return;
            }
          }
        }
      }
    }
  }
}

// Around every edge and corner, from well inside to well beyond, where a segment's masks reach
// past the raster: steps out from a start and back to it, the start at every column from far
// left to far right (every bit offset of a word) and at rows around the top and bottom edges, on
// rasters whose right edge ends a word and does not.
TEST(PendingLayer, StepsAcrossEveryEdgeAndCornerMatchTheByteStroke) {
  const int height = 20;
  const std::vector<Point> steps = {{0, 0},    {1, 0}, {-12, 12}, {12, 12}, {0, 12}, {12, -12},
                                    {-12, -3}, {5, 5}, {-5, 5},   {13, 0},  {0, 13}, {3, -13}};
  for (int width : {64, 150}) {
    for (std::int32_t y :
         {-18,         -17,         -16,         -15,         -14,        -13,
          -2,          -1,          0,           1,           2,          height - 16,
          height - 15, height - 2,  height - 1,  height,      height + 1, height + 2,
          height + 3,  height + 14, height + 15, height + 16, height + 17}) {
      for (std::int32_t x = -80; x < width + 80; ++x) {
        std::vector<Point> path = {{x, y}};
        for (const Point& d : steps) {
          path.push_back({x + d.x, y + d.y});
          path.push_back({x, y});
        }
        if (!SameAsByteStroke(width, height, path, 3)) {
          return;
        }
      }
    }
  }
}

// Random paths: walks of short steps with long jumps, repeated points, points around and far
// beyond the edges and at the 32-bit limits.
std::vector<Point> RandomPath(std::mt19937_64& rng, int width, int height) {
  auto uniform = [&](i64 lo, i64 hi) { return std::uniform_int_distribution<i64>(lo, hi)(rng); };
  std::vector<Point> path;
  i64 x = uniform(-20, width + 20), y = uniform(-20, height + 20);
  const int length = static_cast<int>(uniform(2, 60));
  for (int i = 0; i < length; ++i) {
    switch (uniform(0, 15)) {
    case 0: // a jump anywhere near the raster
      x = uniform(-30, width + 30);
      y = uniform(-30, height + 30);
      break;
    case 1: // anywhere in 32 bits
      x = uniform(kMin, kMax);
      y = uniform(kMin, kMax);
      break;
    case 2: // the limits themselves
      x = uniform(0, 1) ? kMin : kMax;
      y = uniform(0, 2) == 0 ? kMin : uniform(0, 1) ? kMax : height / 2;
      break;
    case 3: // the same point again
      break;
    default: // a step of a walk
      x = std::clamp<i64>(x + uniform(-14, 14), kMin, kMax);
      y = std::clamp<i64>(y + uniform(-14, 14), kMin, kMax);
      break;
    }
    path.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
  }
  return path;
}

TEST(PendingLayer, RandomPathsMatchTheByteStroke) {
  struct Case {
    int width, height;
    std::vector<int> pens;
    int paths;
  } cases[] = {
      {800, 600, {3}, 40},   {130, 70, {3, 1, 2, 4, 5, 7, 0, -1, 40}, 300},
      {64, 48, {3, 5}, 300}, {1, 1, {3, 1}, 100},
      {65, 3, {3, 2}, 200},
  };
  std::mt19937_64 rng(20261215);
  for (const Case& c : cases) {
    for (int n = 0; n < c.paths; ++n) {
      const std::vector<Point> path = RandomPath(rng, c.width, c.height);
      for (int pen : c.pens) {
        if (!SameAsByteStroke(c.width, c.height, path, pen)) {
          return;
        }
      }
    }
  }
}

// A dense walk over the whole surface, as a plot of a long file leaves it, in one layer and in
// three joined ones.
TEST(PendingLayer, ADenseWalkMatchesTheByteStroke) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> step(-10, 10);
  std::vector<Point> path;
  int x = 400, y = 300;
  for (int i = 0; i < 200000; ++i) {
    x = std::clamp(x + step(rng), -5, 805);
    y = std::clamp(y + step(rng), -5, 605);
    path.push_back({x, y});
  }
  EXPECT_TRUE(SameAsByteStroke(800, 600, path, 3, 1));
  EXPECT_TRUE(SameAsByteStroke(800, 600, path, 3, 3));
}

TEST(PendingLayer, LayersJoinedByOrMatchOneLayer) {
  std::mt19937_64 rng(3);
  for (int layers : {2, 3, 5}) {
    for (int n = 0; n < 100; ++n) {
      if (!SameAsByteStroke(130, 70, RandomPath(rng, 130, 70), n % 2 ? 3 : 4, layers)) {
        return;
      }
    }
  }
}

TEST(PendingLayer, JoiningLayersOfDifferentSizesFails) {
  TPendingLayer layer(800, 600);
  EXPECT_THROW(layer |= TPendingLayer(800, 599), std::invalid_argument);
  EXPECT_THROW(layer |= TPendingLayer(799, 600), std::invalid_argument);
}

// Any pen colour, and a raster larger or smaller than the layer: the layer paints the pixels
// they share and leaves the rest alone.
TEST(PendingLayer, PaintsOnlyWhereLayerAndRasterMeet) {
  struct Case {
    int layerWidth, layerHeight, rasterWidth, rasterHeight;
  } cases[] = {{130, 70, 130, 70}, {130, 70, 100, 80}, {100, 80, 130, 70}, {64, 10, 200, 5}};
  const std::vector<Point> path = {{-5, -5}, {300, 150}, {0, 69}, {129, 0}, {64, 5}, {70, 5}};
  for (const Case& c : cases) {
    TPendingLayer layer(c.layerWidth, c.layerHeight);
    Pixels expected(c.rasterWidth, c.rasterHeight), actual(c.rasterWidth, c.rasterHeight);
    // The byte stroke on the shared part alone: a view of the larger raster cut to it.
    TRasterView shared = expected.View();
    shared.width = std::min(c.layerWidth, c.rasterWidth);
    shared.height = std::min(c.layerHeight, c.rasterHeight);
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      layer.Stroke(path[i].x, path[i].y, path[i + 1].x, path[i + 1].y, 3);
      StrokeSegment(shared, path[i].x, path[i].y, path[i + 1].x, path[i + 1].y, 3, kOrange);
    }
    layer.CompositeOnto(actual.View(), kOrange);
    EXPECT_EQ(FirstDifference(expected, actual), "")
        << c.layerWidth << " x " << c.layerHeight << " onto " << c.rasterWidth << " x "
        << c.rasterHeight;
  }
}

TEST(PendingLayer, EmptyLayersAndRastersPaintNothing) {
  TPendingLayer empty(0, 0), negative(-4, -7);
  EXPECT_EQ(negative.Width(), 0);
  EXPECT_EQ(negative.Height(), 0);
  empty.Stroke(0, 0, 5, 5, 3);
  empty |= TPendingLayer(0, 0);
  Pixels pixels(8, 8);
  const Pixels before = pixels;
  empty.CompositeOnto(pixels.View(), kBlack);
  EXPECT_EQ(FirstDifference(before, pixels), "");
  // A view that claims 8 x 8 pixels but has none: a marked layer must not reach for them (it
  // would fault here).
  TPendingLayer layer(8, 8);
  layer.Stroke(0, 0, 7, 7, 3);
  layer.CompositeOnto({nullptr, 8, 8, 24}, kBlack);
}

} // namespace
} // namespace pathplot
