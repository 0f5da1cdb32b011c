/*
 * Paints filled rectangles and pen strokes straight into the raster's pixels; both fetch the
 * target first, so an empty raster throws before OnChange can run, and both announce the change
 * last.
 */
#include "canvas/canvas.h"

#include "failures/failures.h"
#include "raster/stroke.h"

#include <algorithm>

namespace pathplot {

// Red is the lowest byte: 0x00102030 gives red 0x30, green 0x20 and blue 0x10; the top byte is
// dropped.
TRgb ToRgb(TColor color) {
  return {static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
          static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

TRasterView TCanvas::Target() {
  if (raster_.Empty())
    throw EInvalidOperation("Canvas does not allow drawing");
  return raster_.View();
}

void TCanvas::Changed() {
  if (OnChange)
    OnChange();
}

void TCanvas::FillRect(const TRect& rect) {
  const TRasterView target = Target();
  const int left = std::max(rect.Left, 0);
  const int right = std::min(rect.Right, target.width);
  const int top = std::max(rect.Top, 0);
  const int bottom = std::min(rect.Bottom, target.height);
  // Left = -5 and Right = 3 were clipped to columns 0 to 2; a rectangle off the raster or inverted
  // fails this test.
  if (left < right && top < bottom) {
    const TRgb rgb = ToRgb(Brush.Color);
    for (int y = top; y < bottom; ++y) {
      std::uint8_t* pixel = target.bits + y * target.bytesPerLine + std::ptrdiff_t{3} * left;
      for (int x = left; x < right; ++x) {
        *pixel++ = rgb.red;
        *pixel++ = rgb.green;
        *pixel++ = rgb.blue;
      }
    }
  }
  // Reached even when clipping left nothing to paint.
  Changed();
}

void TCanvas::Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  StrokeSegment(Target(), x1, y1, x2, y2, Pen.Width, ToRgb(Pen.Color));
  Changed();
}

} // namespace pathplot
