// The plot drawn in one pass against the list-then-draw way, pixel for pixel, and its failures.
#include "plot/plot.h"

#include "failures/failures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "test_system.h"

namespace pathplot {
namespace {

// An open input that holds `content`.
class Input {
public:
  // Writing leaves the descriptor at the end of the file, so it is set back to the start before
  // the reader gets it; otherwise every input would seem empty.
  explicit Input(const std::string& content) : fd_(test::ScratchFile()) {
    EXPECT_EQ(::write(fd_, content.data(), static_cast<unsigned>(content.size())),
              static_cast<ssize_t>(content.size()));
    ::lseek(fd_, 0, SEEK_SET);
    OpenInputDescriptor(sub, fd_);
  }
  // The object owns its descriptor, and a copy would close it a second time.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { ::close(fd_); }

  TInputFile sub;

private:
  int fd_;
};

// The lines of a file whose path is `path`.
std::string FileOf(const TPath& path) {
  // Turns surface points back into the numbers a file would hold for them, with the origin at 400,
  // 300 and Y growing upwards: {401, 302} becomes "1 -2". The 64-bit step is needed at the ends of
  // the range, where INT32_MIN - 400 would overflow.
  std::string text;
  for (const TPoint& p : path)
    text += std::to_string(std::int64_t{p.X} - 400) + ' ' +
            std::to_string(300 - std::int64_t{p.Y}) + '\n';
  return text;
}

// The plot as it was drawn before: the whole file into the list, then one Line per segment.
void ListThenDraw(const std::string& content, TCanvas& canvas) {
  Input input(content);
  const TPath cesta = ReadPath(input.sub);
  // Written as i + 1 < size because size - 1 would wrap around for an empty list.
  for (std::size_t i = 0; i + 1 < cesta.size(); ++i)
    canvas.Line(cesta[i].X, cesta[i].Y, cesta[i + 1].X, cesta[i + 1].Y);
}

struct Surface {
  const char* name;
  int width;
  int height;
  bool noise; // random pixels, else white
  TColor pen;
  int penWidth;
};

// Noise shows a pixel that was touched wrongly or left out whatever the pen's colour; a white pen
// on a white ground would show nothing.
constexpr Surface kSurfaces[] = {
    {"white, plot pen", 800, 600, false, clBlack, 3},
    {"noise, coloured pen", 800, 600, true, 0x123456, 3},
    {"noise, wide white pen", 800, 600, true, clWhite, 6},
    {"small with padded rows", 7, 5, true, clBlack, 3},
};

// The generator is shared by reference, so each call gives different noise. Whoever compares two
// drawings must copy one raster rather than call this twice.
TRaster Make(const Surface& s, std::mt19937& random) {
  TRaster raster(s.width, s.height);
  for (std::size_t i = 0; i < raster.SizeInBytes(); ++i)
    raster.Bits()[i] = s.noise ? static_cast<std::uint8_t>(random()) : 0xFF;
  return raster;
}

void UsePen(TCanvas& canvas, const Surface& s) {
  canvas.Pen.Color = s.pen;
  canvas.Pen.Width = s.penWidth;
}

// Paths of every kind: none, one point, zero-length segments, walks that cross the reader's
// batches, points anywhere in the 32-bit range and at its ends, points around the surface's edges.
std::vector<TPath> Paths(std::mt19937& random) {
  constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  // These seven take the indices 0 to 6 and each round below adds four more, 19 in all. Other
  // tests pick paths by index, so a new entry here shifts what they get.
  std::vector<TPath> paths = {
      {},
      {{400, 300}},
      {{400, 300}, {400, 300}},
      {{kMin, kMin}, {kMax, kMax}},
      {{kMax, kMin}, {kMin, kMax}, {kMin, kMin}},
      {{-1000, 300}, {1800, 300}, {1800, 300}, {400, kMax}},
      {{kMin, 300}, {kMax, 301}, {0, 0}},
  };
  const auto any = [&] { return static_cast<std::int32_t>(random()); };
  // Gives -20 to size + 19, for 800 thus -20 to 819. The cast comes before the subtraction, which
  // in unsigned arithmetic would wrap below zero.
  const auto near = [&](unsigned size) {
    return static_cast<std::int32_t>(random() % (size + 40u)) - 20;
  };
  constexpr std::int32_t kSpecial[] = {kMin, kMin + 1, -1000000, -2,      -1,       0,
                                       1,    6,        7,        399,     599,      600,
                                       799,  800,      4000,     1000000, kMax - 1, kMax};
  const auto special = [&] { return kSpecial[random() % std::size(kSpecial)]; };
  for (int round = 0; round < 3; ++round) {
    // The walk moves at most 4 in each direction per step, so 2500 steps stay within 10000 of the
    // start and the sums cannot overflow.
    TPath walk{{400, 300}}, far, edges, around;
    for (int i = 0; i < 2500; ++i) {
      const TPoint last = walk.back();
      walk.push_back({last.X + static_cast<std::int32_t>(random() % 9) - 4,
                      last.Y + static_cast<std::int32_t>(random() % 9) - 4});
    }
    for (int i = 0; i < 60; ++i) {
      far.push_back({any(), any()});
      edges.push_back({special(), special()});
      // Every fifth point is repeated, which puts zero-length segments among the extreme ones.
      if (i % 5 == 0)
        edges.push_back(edges.back());
    }
    for (int i = 0; i < 300; ++i)
      around.push_back({near(random() % 2 ? 800 : 7), near(random() % 2 ? 600 : 5)});
    paths.insert(paths.end(), {walk, far, edges, around});
  }
  return paths;
}

TEST(Plot, OnePassDrawsEveryPixelAsTheListThenDrawWay) {
  // A fixed seed makes a failure repeatable; the path's number in the trace then means the same
  // path on every run.
  std::mt19937 random(20261215);
  const std::vector<TPath> paths = Paths(random);
  for (const Surface& s : kSurfaces)
    for (std::size_t k = 0; k < paths.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << s.name << ", path " << k);
      const TPath& path = paths[k];
      const std::string file = FileOf(path);
      // All three ways of drawing start from copies of this one raster, so a difference can come
      // only from the drawing.
      const TRaster start = Make(s, random);

      TRaster before = start;
      TCanvas old(before);
      UsePen(old, s);
      ListThenDraw(file, old);

      TRaster now = start;
      TCanvas canvas(now);
      UsePen(canvas, s);
      int changes = 0;
      canvas.OnChange = [&changes] { ++changes; };
      Input input(file);
      ReadAndDraw(input.sub, canvas, TReadOrder::SideBySide);
      EXPECT_TRUE(now == before);
      // Two points announce one change even if they coincide, as in path 2; no point or a single
      // one announces none.
      EXPECT_EQ(changes, path.size() >= 2 ? 1 : 0);

      // The same points in batches of every size, empty ones included.
      TRaster batched = start;
      TCanvas other(batched);
      UsePen(other, s);
      TPathDrawing drawing(other);
      for (std::size_t i = 0; i < path.size();) {
        // A batch has 0 to 3 points, cut to what is left. With batches of one point a segment's
        // ends arrive in separate calls, so the drawing has to remember the last point across
        // them, and across an empty batch too.
        const std::size_t n = std::min<std::size_t>(random() % 4, path.size() - i);
        drawing.Take(std::span(path).subspan(i, n));
        i += n;
      }
      drawing.Finish();
      EXPECT_TRUE(batched == before);
    }
}

TEST(Plot, FreshRenderingMatchesInEitherOrder) {
  std::mt19937 random(7);
  const std::vector<TPath> paths = Paths(random);
  // Path 1 is a single point and path 10 the first round's points around the edges. The text adds
  // fractions, exponents, a blank line and points off the surface: -450 lands at X = -50.
  for (const std::string& file :
       {FileOf(paths[1]), FileOf(paths[10]),
        std::string("-450 0\n0 350\n450 -5.5\n1e2 -1e2\n\n-2000 -2000\n")}) {
    TRaster before(800, 600);
    TCanvas old(before);
    old.FillRect({0, 0, 800, 600});
    UsePlotPen(old);
    ListThenDraw(file, old);
    for (const TReadOrder order : {TReadOrder::InOrder, TReadOrder::SideBySide}) {
      // Reading uses the input up, so each order gets its own.
      Input input(file);
      EXPECT_TRUE(RenderFreshPlot(input.sub, order) == before);
    }
  }
}

TEST(Plot, DrawingsOfConsecutivePartsJoinIntoTheDrawingOfTheWhole) {
  std::mt19937 random(11);
  const std::vector<TPath> paths = Paths(random);
  for (const TPath& path : paths) {
    TRaster whole(800, 600);
    TCanvas one(whole);
    UsePlotPen(one);
    TPathDrawing single(one);
    single.Take(path);
    single.Finish();

    // Three parts, cut anywhere: empty parts, one-point parts and the ends included.
    for (int cut = 0; cut < 8; ++cut) {
      // Both cuts may fall on 0 or on the size itself. The + 1 also keeps the remainder defined
      // for an empty path, and the swap below keeps b - a from wrapping.
      std::size_t a = random() % (path.size() + 1), b = random() % (path.size() + 1);
      if (a > b)
        std::swap(a, b);
      TRaster joined(800, 600);
      TCanvas canvas(joined);
      UsePlotPen(canvas);
      int changes = 0;
      canvas.OnChange = [&changes] { ++changes; };
      // A path of two points cut at 1 and 1 gives parts of one, zero and one points: no part holds
      // a segment, and only the joins can bring it back, through the empty part.
      TPathDrawing first(canvas), second(canvas), third(canvas);
      first.Take(std::span(path).first(a));
      second.Take(std::span(path).subspan(a, b - a));
      third.Take(std::span(path).subspan(b));
      // Parts are joined in the order of the path, and only the first drawing is finished, so the
      // canvas announces one change for the whole.
      first.Join(second);
      first.Join(third);
      first.Finish();
      EXPECT_TRUE(joined == whole) << path.size() << " points cut at " << a << ", " << b;
      EXPECT_EQ(changes, path.size() >= 2 ? 1 : 0);
    }
  }
}

TEST(Plot, AFileReadSideBySideDrawsAsOneThreadDoes) {
  // Several MiB, so that a machine with more than one core reads it in parts: a walk with jumps,
  // odd counts and blank lines across wherever the parts fall.
  std::mt19937 random(5);
  std::string file;
  int x = 0, y = 0;
  while (file.size() < (std::size_t{6} << 20)) {
    // The limits lie 50 beyond the visible 400 and 300, so the walk also leaves the surface and
    // comes back.
    x = std::clamp(x + static_cast<int>(random() % 9) - 4, -450, 450);
    y = std::clamp(y + static_cast<int>(random() % 9) - 4, -350, 350);
    switch (random() % 50) {
    case 0:
      file += "\n";
      break;
    case 1:
      file += std::to_string(x) + " " + std::to_string(y) + " 7\n" + std::to_string(-y) + "\n";
      break;
    default:
      file += std::to_string(x) + " " + std::to_string(y) + ".5\n";
    }
  }
  // The process number keeps test programs that run at the same time from sharing the file.
  const std::string name =
      (std::filesystem::temp_directory_path() / ("pathplot-plot-" + std::to_string(::getpid())))
          .string();
  // The stream is a temporary that ends with this statement, so the file is flushed and closed
  // before anything reads it.
  std::ofstream(name, std::ios::binary) << file;
  TRaster expected(800, 600);
  TCanvas old(expected);
  // Reaches past the 800 x 600 raster on purpose of no pixel outside it: only the part inside can
  // count in the comparison.
  old.FillRect({0, 0, 801, 647});
  UsePlotPen(old);
  ListThenDraw(file, old);

  // Each entry in each order, from a file opened afresh.
  const struct {
    const char* name;
    std::function<TRaster(TInputFile&, TReadOrder)> plot;
  } entries[] = {
      {"RenderFreshPlot", RenderFreshPlot},
      {"ReadAndDraw",
       [](TInputFile& sub, TReadOrder order) {
         // This entry draws on a surface that the caller supplies, while RenderFreshPlot makes its
         // own; both must give the same raster.
         TFreshSurface surface;
         ReadAndDraw(sub, surface.Canvas(), order);
         return surface.Raster();
       }},
  };
  for (const auto& entry : entries)
    for (const TReadOrder order : {TReadOrder::InOrder, TReadOrder::SideBySide}) {
      SCOPED_TRACE(::testing::Message()
                   << entry.name << (order == TReadOrder::InOrder ? " in order" : " side by side"));
      TInputFile sub;
      OpenInputPath(sub, name.c_str(), TInputLock::Shared);
      EXPECT_TRUE(entry.plot(sub, order) == expected);
    }
  std::filesystem::remove(name);
}

// What a plot raised: nothing, or whose failure with what message.
template <typename Plot> std::string Outcome(Plot plot) {
  // The prefix tells whose failure it was, so a test can check which of two possible failures came
  // first. Any other exception goes on and fails the test.
  try {
    plot();
    return "no failure";
  } catch (const EInvalidOperation& failure) {
    return "canvas: " + failure.Message;
  } catch (const EInOutError& failure) {
    return "file: " + failure.Message + ' ' + std::to_string(failure.ErrorCode);
  }
}

std::string GoodLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += std::to_string(i % 700 - 350) + ' ' + std::to_string(i % 11) + '\n';
  return text;
}

TEST(Plot, AFailedFileDrawsNothingAndAnnouncesNothing) {
  std::mt19937 random(3);
  // One file breaks on a word after 1500 good lines, the other ends where a second number is due.
  // Both have good segments before the failure, which must not show on the canvas.
  for (const std::string& file : {GoodLines(1500) + "1 x\n", "0 0\n5 5\n" + GoodLines(3) + "7"}) {
    const TRaster start = Make(kSurfaces[1], random);
    TRaster now = start;
    TCanvas canvas(now);
    UsePlotPen(canvas);
    int changes = 0;
    canvas.OnChange = [&changes] { ++changes; };
    Input input(file);
    EXPECT_EQ(Outcome([&] { ReadAndDraw(input.sub, canvas, TReadOrder::SideBySide); }),
              "file: Invalid input 106");
    EXPECT_TRUE(now == start);
    EXPECT_EQ(changes, 0);
    Input fresh(file);
    EXPECT_EQ(Outcome([&] { RenderFreshPlot(fresh.sub, TReadOrder::SideBySide); }),
              "file: Invalid input 106");
  }
}

// The old way read everything before it drew, so a bad line anywhere wins over the canvas's
// refusal, even after 3000 good lines. Without a bad line, two equal points are already enough for
// the canvas to fail.
TEST(Plot, NoPixelsFailAfterTheWholeFileExactlyWhenSegmentsWereDrawn) {
  const struct {
    std::string file;
    const char* outcome;
  } cases[] = {
      {"", "no failure"},
      {"5 5\n", "no failure"},
      {"5 5\n5 5\n", "canvas: Canvas does not allow drawing"},
      {"1e9 1e9\n-1e9 1e9\n", "canvas: Canvas does not allow drawing"},
      {GoodLines(3000), "canvas: Canvas does not allow drawing"},
      {GoodLines(3000) + "x\n", "file: Invalid input 106"},
      {"1 2\n3 4\n5 x\n", "file: Invalid input 106"},
      {"x\n", "file: Invalid input 106"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 40));
    TRaster empty(0, 0);
    TCanvas canvas(empty);
    Input input(c.file);
    EXPECT_EQ(Outcome([&] { ReadAndDraw(input.sub, canvas, TReadOrder::SideBySide); }), c.outcome);
    // The old way runs against the same table, so the expected outcomes are held to it as well.
    EXPECT_EQ(Outcome([&] { ListThenDraw(c.file, canvas); }), c.outcome);
  }
}

} // namespace
} // namespace pathplot
