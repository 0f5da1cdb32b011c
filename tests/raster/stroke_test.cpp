#include "raster/stroke.h"

#include "raster/capsule_oracle.h"
#include "system/wrong_setting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pathplot {
namespace {

using i64 = std::int64_t;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

using oracle::Inside;
using oracle::Seg;

std::string Describe(const Seg& s, int width) {
  std::ostringstream out;
  out << "(" << s.x1 << ", " << s.y1 << ") - (" << s.x2 << ", " << s.y2 << ") width " << width;
  return out.str();
}

// A raster with row padding; every pixel starts with its own colour, which no pen here uses.
class Raster {
public:
  static constexpr std::uint8_t kPad = 90;

  Raster(int width, int height)
      : width_(width), height_(height), stride_(3 * width + 5),
        bytes_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), kPad) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
          At(x, y)[c] = Background(x, y, c);
        }
      }
    }
  }

  static std::uint8_t Background(int x, int y, int c) {
    return static_cast<std::uint8_t>(100 + (x * 7 + y * 13 + c * 5) % 90);
  }

  TRasterView View() { return {bytes_.data(), width_, height_, stride_}; }
  std::uint8_t* At(int x, int y) { return bytes_.data() + y * stride_ + 3 * x; }
  bool Is(int x, int y, TRgb c) {
    const std::uint8_t* p = At(x, y);
    return p[0] == c.red && p[1] == c.green && p[2] == c.blue;
  }
  bool Untouched(int x, int y) {
    const std::uint8_t* p = At(x, y);
    return p[0] == Background(x, y, 0) && p[1] == Background(x, y, 1) &&
           p[2] == Background(x, y, 2);
  }
  bool PaddingIntact() const {
    for (int y = 0; y < height_; ++y) {
      for (int i = 3 * width_; i < stride_; ++i) {
        if (bytes_[static_cast<std::size_t>(y * stride_ + i)] != kPad) {
          return false;
        }
      }
    }
    return true;
  }

  // '#' for pixels of colour c, '.' for untouched ones, '?' for anything else.
  std::vector<std::string> Picture(TRgb c) {
    std::vector<std::string> rows;
    for (int y = 0; y < height_; ++y) {
      std::string row;
      for (int x = 0; x < width_; ++x) {
        row += Is(x, y, c) ? '#' : Untouched(x, y) ? '.' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }

  int width_, height_;
  std::ptrdiff_t stride_;
  std::vector<std::uint8_t> bytes_;
};

constexpr TRgb kBlack{0, 0, 0};
constexpr TRgb kWhite{255, 255, 255};
constexpr TRgb kGreen{10, 200, 30};
constexpr TRgb kBlue{40, 40, 200}; // not a gray, though red and green agree

// Draws s on a fresh raster and compares every pixel with the rule; true when all agree.
bool MatchesRule(int width, int height, const Seg& s, int penWidth, TRgb color) {
  Raster r(width, height);
  StrokeSegment(r.View(), s.x1, s.y1, s.x2, s.y2, penWidth, color);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = Inside(x, y, s, penWidth);
      if (inside ? !r.Is(x, y, color) : !r.Untouched(x, y)) {
        ADD_FAILURE() << Describe(s, penWidth) << ": pixel (" << x << ", " << y << ") should "
                      << (inside ? "be painted" : "keep its colour");
        return false;
      }
    }
  }
  EXPECT_TRUE(r.PaddingIntact()) << Describe(s, penWidth);
  return true;
}

std::int32_t Clamp32(i64 v) {
  return static_cast<std::int32_t>(std::clamp<i64>(v, kMin, kMax));
}

// Random segments of every kind around a width x height raster.
std::vector<Seg> RandomSegments(int count, int width, int height, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto uniform = [&](i64 lo, i64 hi) { return std::uniform_int_distribution<i64>(lo, hi)(rng); };
  const int margin = 8;
  auto px = [&] { return uniform(-margin, width - 1 + margin); };
  auto py = [&] { return uniform(-margin, height - 1 + margin); };
  std::vector<Seg> segs;
  for (int i = 0; i < count; ++i) {
    i64 x1 = px(), y1 = py(), x2, y2;
    switch (i % 9) {
    case 0: // short
      x2 = x1 + uniform(-4, 4);
      y2 = y1 + uniform(-4, 4);
      break;
    case 1: // long, across the raster
      x2 = px();
      y2 = py();
      break;
    case 2: // steep
      x2 = x1 + uniform(-2, 2);
      y2 = y1 + uniform(-3 * height, 3 * height);
      break;
    case 3: // shallow
      x2 = x1 + uniform(-3 * width, 3 * width);
      y2 = y1 + uniform(-2, 2);
      break;
    case 4: // zero length
      x2 = x1;
      y2 = y1;
      break;
    case 5: { // wholly outside, near or far
      const i64 off = uniform(0, 1) ? uniform(width + 3, 3 * width) : uniform(1 << 20, kMax / 2);
      x1 += uniform(0, 1) ? off : -off;
      x2 = x1 + uniform(-40, 40);
      y2 = y1 + uniform(-40, 40);
      break;
    }
    case 6: // one end anywhere in 32 bits
      x2 = uniform(kMin, kMax);
      y2 = uniform(kMin, kMax);
      break;
    case 7: { // a line through the raster with both ends stretched towards the 32-bit limits
      const i64 a = uniform(-50, 50), b = uniform(-50, 50);
      const i64 k1 = uniform(0, kMax / 60), k2 = uniform(0, kMax / 60);
      x2 = x1 + k2 * a;
      y2 = y1 + k2 * b;
      x1 -= k1 * a;
      y1 -= k1 * b;
      break;
    }
    default: // both ends anywhere in 32 bits
      x1 = uniform(kMin, kMax);
      y1 = uniform(kMin, kMax);
      x2 = uniform(kMin, kMax);
      y2 = uniform(kMin, kMax);
      break;
    }
    segs.push_back({Clamp32(x1), Clamp32(y1), Clamp32(x2), Clamp32(y2)});
  }
  // The extremes themselves.
  segs.push_back({kMin, height / 2, kMax, height / 2});
  segs.push_back({kMin, height / 2, kMax, height / 2 + 1});
  segs.push_back({kMin, kMin, kMax, kMax});
  segs.push_back({kMax, kMin, kMin, kMax});
  segs.push_back({width / 2, kMin, width / 2 + 1, kMax});
  segs.push_back({kMin, kMin, kMin, kMin});
  segs.push_back({kMax, kMax, kMin, kMax});
  return segs;
}

// Random segments of every kind on a raster, each with every pen of `pens` in turn, and the
// colours taken in turn; no pens: one pen for each segment, its width spread evenly over its bits.
struct RandomCase {
  const char* what;
  int width, height;
  int count;
  std::uint64_t seed;
  std::vector<int> pens;
  std::vector<TRgb> colors;
};

TEST(StrokeSegment, FollowsTheDistanceRuleOnRandomSegments) {
  const RandomCase cases[] = {
      {"small raster", 64, 48, 3000, 20240611, {1, 2, 3, 4, 5}, {kBlack, kWhite, kGreen}},
      {"the full surface", 800, 600, 27, 77, {1, 2, 3, 4, 5}, {kBlack, kWhite, kGreen}},
      {"widths below one draw as one, wide ones stay exact",
       64,
       48,
       300,
       5,
       {0, -3, 9, 40},
       {kGreen}},
      // Pens up to the widest int, whose width^2 L^2 passes 2^100.
      {"pens of every size", 64, 48, 2000, 12, {}, {kWhite, kBlue}},
  };
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 rng(11);
    auto anyPen = [&rng] {
      const int bits = std::uniform_int_distribution<int>(1, 31)(rng);
      return static_cast<int>(
          std::uniform_int_distribution<i64>(i64{1} << (bits - 1), (i64{1} << bits) - 1)(rng));
    };
    std::size_t n = 0;
    for (const Seg& s : RandomSegments(c.count, c.width, c.height, c.seed)) {
      const std::vector<int> pens = c.pens.empty() ? std::vector<int>{anyPen()} : c.pens;
      for (int pen : pens) {
        if (!MatchesRule(c.width, c.height, s, pen, c.colors[n++ % c.colors.size()])) {
          return;
        }
      }
    }
  }
}

// Segments whose sums and products need 128 bits: steep segments from near the 32-bit limits,
// band edges that cross the raster from a billion pixels away, the widest pens; and rasters past
// the sizes that the 64-bit arithmetic and the runs of rows are laid out for: a row of more than
// 2^22 pixels, a column of more than 2^24.
TEST(StrokeSegment, FollowsTheDistanceRuleAtTheLimits) {
  const int wide = (1 << 22) + 5, tall = (1 << 24) + 5;
  struct Case {
    int width, height;
    Seg s;
    int pen;
    TRgb color;
  } cases[] = {
      {64, 48, {10, kMin, 11, 5}, 3, kGreen},
      {64, 48, {10, kMin, 13, 5}, 3, kGreen},
      {64, 48, {40, 20, 39, kMax}, 3, kGreen},
      {64, 48, {40, 20, 33, kMax}, 3, kGreen},
      {64, 48, {kMin, 20, kMax, 21}, 3, kGreen},
      {64, 48, {kMin, -(1 << 19) + 20, kMax, -(1 << 19) + 30}, 1 << 20, kGreen},
      {64, 48, {(1 << 30) + 30, kMin, (1 << 30) + 31, kMax}, kMax, kGreen},
      {64, 48, {-(1 << 30) + 30, kMax, -(1 << 30) + 29, kMin}, kMax, kGreen},
      {64, 48, {-1000, -1000, -1000, -1000}, 2830, kGreen},
      {64, 48, {-1000, -1000, -990, -1010}, 2840, kGreen},
      {64, 48, {kMin, kMin, kMin, kMin}, kMax, kGreen},
      {wide, 1, {-3, 0, wide + 2, 1}, 3, kBlack},
      {wide, 1, {wide / 2, -2, wide / 2 + 1, 3}, 3, kBlack},
      {wide, 1, {kMin, 0, kMax, 1}, 3, kBlack},
      {1, tall, {0, -3, 1, tall + 2}, 3, kGreen},
      {1, tall, {-1, kMin, 1, kMax}, 3, kGreen},
  };
  for (const Case& c : cases) {
    MatchesRule(c.width, c.height, c.s, c.pen, c.color);
  }
}

TEST(StrokeSegment, LeavesAnEmptyRasterAlone) {
  std::uint8_t byte = 7;
  const TRasterView views[] = {{nullptr, 0, 0, 0}, {&byte, 0, 1, 0}, {&byte, 1, 0, 3}};
  for (const TRasterView& view : views) {
    StrokeSegment(view, 0, 0, 0, 0, 3, kBlack);
    StrokeSegment(view, -5, -5, 5, 5, 40, kBlack);
  }
  EXPECT_EQ(byte, 7);
}

// Bounding box of the pixels of colour c, and whether every pixel in it has that colour.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool solid = true;
};

Box PaintedBox(Raster& r, TRgb c) {
  Box b;
  for (int y = 0; y < r.height_; ++y) {
    for (int x = 0; x < r.width_; ++x) {
      if (r.Is(x, y, c)) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
    }
  }
  for (int y = b.top; y <= b.bottom; ++y) {
    for (int x = b.left; x <= b.right; ++x) {
      b.solid = b.solid && r.Is(x, y, c);
    }
  }
  return b;
}

TEST(StrokeSegment, HorizontalStrokesOnTheSurfaceAreThreeRowsHigh) {
  struct Case {
    Seg s;
    int left, right;
  } cases[] = {
      {{400, 300, 500, 300}, 399, 501},
      {{500, 300, 400, 300}, 399, 501},
      {{-1000, 300, 1800, 300}, 0, 799},
      {{kMin, 300, kMax, 300}, 0, 799},
  };
  for (const Case& c : cases) {
    Raster r(800, 600);
    StrokeSegment(r.View(), c.s.x1, c.s.y1, c.s.x2, c.s.y2, 3, kBlack);
    const Box b = PaintedBox(r, kBlack);
    EXPECT_EQ(b.left, c.left) << Describe(c.s, 3);
    EXPECT_EQ(b.right, c.right) << Describe(c.s, 3);
    EXPECT_EQ(b.top, 299) << Describe(c.s, 3);
    EXPECT_EQ(b.bottom, 301) << Describe(c.s, 3);
    EXPECT_TRUE(b.solid) << Describe(c.s, 3);
  }
}

std::vector<std::string> Draw(int width, int height, std::vector<Seg> segs, int penWidth) {
  Raster r(width, height);
  for (const Seg& s : segs) {
    StrokeSegment(r.View(), s.x1, s.y1, s.x2, s.y2, penWidth, kBlack);
  }
  return r.Picture(kBlack);
}

TEST(StrokeSegment, Pictures) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<Seg> segs;
    int pen;
    std::vector<std::string> picture;
  };
  const Case cases[] = {
      {"diagonal",
       12,
       9,
       {{2, 2, 9, 6}},
       3,
       {
           "............",
           ".###........",
           ".#####......",
           ".######.....",
           "...######...",
           ".....######.",
           "......#####.",
           "........###.",
           "............",
       }},
      {"rounded corner where two segments meet",
       15,
       14,
       {{3, 3, 10, 3}, {10, 3, 10, 10}},
       5,
       {
           "...............",
           "..##########...",
           ".############..",
           ".############..",
           ".############..",
           "..###########..",
           "........#####..",
           "........#####..",
           "........#####..",
           "........#####..",
           "........#####..",
           "........#####..",
           ".........###...",
           "...............",
       }},
      {"zero-length dot",
       7,
       7,
       {{3, 3, 3, 3}},
       3,
       {
           ".......",
           ".......",
           "..###..",
           "..###..",
           "..###..",
           ".......",
           ".......",
       }},
      {"zero-length dot, width 5",
       7,
       7,
       {{3, 3, 3, 3}},
       5,
       {
           ".......",
           "..###..",
           ".#####.",
           ".#####.",
           ".#####.",
           "..###..",
           ".......",
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Draw(c.width, c.height, c.segs, c.pen), c.picture) << c.what;
  }
}

TEST(StrokeSegment, ClipsAtEachEdge) {
  struct Case {
    const char* edge;
    Seg s;
    std::vector<std::string> picture;
  } cases[] = {
      {"left", {-1, 2, 2, 2}, {"......", "####..", "####..", "####..", "......"}},
      {"right", {3, 2, 7, 2}, {"......", "..####", "..####", "..####", "......"}},
      {"top", {1, -3, 3, 1}, {".####.", "..###.", "..###.", "......", "......"}},
      {"bottom", {2, 3, 4, 9}, {"......", "......", ".###..", ".###..", ".###.."}},
      {"outside", {-3, -3, 8, -2}, {"......", "......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Draw(6, 5, {c.s}, 3), c.picture) << c.edge;
  }
}

} // namespace
} // namespace pathplot

namespace pathplot {
namespace {

// The pixels a stroke paints on a 64 x 48 raster, a word per row, bit x for column x: drawn on
// the 24-bit raster and on the bit raster, which must agree.
std::vector<std::uint64_t> PaintedRows(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                       std::int32_t y2, int width) {
  constexpr int kWidth = 64, kHeight = 48;
  std::vector<std::uint8_t> bytes(3 * kWidth * kHeight, 255);
  StrokeSegment(TRasterView{bytes.data(), kWidth, kHeight, 3 * kWidth}, x1, y1, x2, y2, width,
                TRgb{0, 0, 0});
  std::vector<std::uint64_t> words(kHeight, 0);
  StrokeSegment(TBitRasterView{words.data(), kWidth, kHeight, 1}, x1, y1, x2, y2, width);
  std::vector<std::uint64_t> rows(kHeight, 0);
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x)
      if (bytes[3 * (y * kWidth + x)] == 0)
        rows[y] |= std::uint64_t{1} << x;
  return rows == words ? rows : std::vector<std::uint64_t>{};
}

// FNV-1a over the rows' words.
std::uint64_t Digest(const std::vector<std::uint64_t>& rows) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (std::uint64_t word : rows)
    for (int i = 0; i < 8; ++i, word >>= 8)
      h = (h ^ (word & 0xFF)) * 0x100000001b3u;
  return h;
}

// The stroke makes the floating-point setting on its own thread, whatever the thread started in.
// Segments of slope 4/3 whose width-by-length is an integer put pixel centres exactly on the
// band's edge, where an integer root taken at 53 bits or rounded toward zero comes out one short.
// The digests are stored, not computed in the state under test (they are the distance rule's).
TEST(StrokeSegment, MakesTheFloatingPointSettingItself) {
  const struct {
    std::int32_t x1, y1, x2, y2;
    int width;
    std::uint64_t digest;
  } cases[] = {
      {24, 17, 190090080, 253453425, 6, 7838807479535291702u},
      {16, 20, 352894429, 470525904, 4, 4547115939636459171u},
      {42, 28, 142161948, 189549236, 6, 9774040979973189929u},
  };
  for (const auto& c : cases) {
    std::vector<std::uint64_t> rows;
    std::thread([&] {
      test::UseWrongFloatingPointSetting();
      rows = PaintedRows(c.x1, c.y1, c.x2, c.y2, c.width);
    }).join();
    ASSERT_FALSE(rows.empty()) << "the two rasters disagree";
    EXPECT_EQ(Digest(rows), c.digest) << c.x1 << ", " << c.y1 << " width " << c.width;
  }
}

} // namespace
} // namespace pathplot
