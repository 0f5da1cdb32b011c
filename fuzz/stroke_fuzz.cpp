// libFuzzer target: StrokeSegment against the distance rule, pixel by pixel, on a small raster.
// Coordinates and widths come near the raster, from anywhere in 32 bits, or at the limits, so
// that every path of the stroke (stamps, 64-bit and 128-bit arithmetic, pinned bounds) is met.
// Then a short path from that segment on, gathered in two PendingLayers joined by |= and painted
// at once, against the same segments stroked one by one: the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "raster/capsule_oracle.h"
#include "raster/pending_layer.h"
#include "raster/stroke.h"

namespace {

using pathplot::oracle::Seg;

constexpr std::uint8_t kPad = 0xA5;

std::int32_t Coordinate(FuzzedDataProvider& in, int size) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
  case 0: // on or next to the raster
    return in.ConsumeIntegralInRange<std::int32_t>(-8, size + 8);
  case 1: // a step or two away from the limits
    return in.ConsumeBool()
               ? std::numeric_limits<std::int32_t>::min() + in.ConsumeIntegral<std::uint8_t>()
               : std::numeric_limits<std::int32_t>::max() - in.ConsumeIntegral<std::uint8_t>();
  default:
    return in.ConsumeIntegral<std::int32_t>();
  }
}

int PenWidth(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
  case 0:
    return in.ConsumeIntegralInRange(-1, 6);
  case 1:
    return in.ConsumeIntegralInRange(7, 200);
  case 2:
    return 3; // the plot's pen, which the layer's masks serve
  default:
    return in.ConsumeIntegral<int>();
  }
}

// The far end of a segment from (x, y): a short step, the common case, or any coordinate.
std::pair<std::int32_t, std::int32_t> NextPoint(FuzzedDataProvider& in, std::int32_t x,
                                                std::int32_t y, int width, int height) {
  if (in.ConsumeBool()) {
    return {static_cast<std::int32_t>(x + in.ConsumeIntegralInRange<std::int64_t>(-14, 14)),
            static_cast<std::int32_t>(y + in.ConsumeIntegralInRange<std::int64_t>(-14, 14))};
  }
  return {Coordinate(in, width), Coordinate(in, height)};
}

std::vector<std::uint8_t> Background(int width, int height, std::ptrdiff_t stride,
                                     std::uint8_t background) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride * height), kPad);
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < 3 * width; ++i) {
      bytes[static_cast<std::size_t>(y * stride + i)] = background;
    }
  }
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Wider rasters give the layer's words room to straddle.
  const int width =
      in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 40) : in.ConsumeIntegralInRange(41, 140);
  const int height = in.ConsumeIntegralInRange(1, 30);
  const pathplot::TRgb color{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                             in.ConsumeIntegral<std::uint8_t>()};
  const int pen = PenWidth(in);
  Seg s{};
  s.x1 = Coordinate(in, width);
  s.y1 = Coordinate(in, height);
  // Short steps from the first end, the common case, go through the stamps.
  std::tie(s.x2, s.y2) = NextPoint(in, s.x1, s.y1, width, height);

  // One byte of padding after each row shows writes past its end; the background is a colour that
  // differs from the pen's in every byte.
  const std::ptrdiff_t stride = 3 * width + 1;
  const std::uint8_t background = static_cast<std::uint8_t>(~color.red);
  std::vector<std::uint8_t> bytes = Background(width, height, stride, background);
  pathplot::StrokeSegment({bytes.data(), width, height, stride}, s.x1, s.y1, s.x2, s.y2, pen,
                          color);

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bytes.data() + y * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + 3 * x;
      const bool painted = p[0] == color.red && p[1] == color.green && p[2] == color.blue;
      const bool untouched = p[0] == background && p[1] == background && p[2] == background;
      const bool inside = pathplot::oracle::Inside(x, y, s, pen);
      if (inside ? !painted : !untouched) {
        std::fprintf(stderr, "(%d, %d) - (%d, %d) width %d on %d x %d: pixel (%d, %d) %s\n", s.x1,
                     s.y1, s.x2, s.y2, pen, width, height, x, y,
                     inside ? "not painted" : "changed");
        std::abort();
      }
    }
    if (row[3 * width] != kPad) {
      std::fprintf(stderr, "row %d written past its end\n", y);
      std::abort();
    }
  }

  // The path on: each segment into one of two layers, against the byte stroke.
  pathplot::TPendingLayer layers[2] = {{width, height}, {width, height}};
  layers[in.ConsumeBool() ? 1 : 0].Stroke(s.x1, s.y1, s.x2, s.y2, pen);
  for (int more = in.ConsumeIntegralInRange(0, 3); more > 0; --more) {
    const auto [x, y] = NextPoint(in, s.x2, s.y2, width, height);
    pathplot::StrokeSegment({bytes.data(), width, height, stride}, s.x2, s.y2, x, y, pen, color);
    layers[in.ConsumeBool() ? 1 : 0].Stroke(s.x2, s.y2, x, y, pen);
    s = {s.x2, s.y2, x, y};
  }
  layers[0] |= layers[1];
  std::vector<std::uint8_t> layered = Background(width, height, stride, background);
  layers[0].CompositeOnto({layered.data(), width, height, stride}, color);
  if (layered != bytes) {
    std::fprintf(stderr, "the layer differs from the byte stroke on %d x %d, width %d\n", width,
                 height, pen);
    std::abort();
  }
  return 0;
}
