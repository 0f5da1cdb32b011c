// The one canvas of a raster: the pen, the brush and the drawing with them. No Qt.
#pragma once

#include "raster/raster.h"

#include <cstdint>
#include <functional>

namespace pathplot {

// A colour as 0x00BBGGRR.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

// Left and top are inside the rectangle, right and bottom are not.
struct TRect {
  int Left;
  int Top;
  int Right;
  int Bottom;
};

// Solid, copy mode, round caps: only the colour and the width ever change.
struct TPen {
  TColor Color = clBlack;
  int Width = 1;
};

// Solid: only the colour ever changes.
struct TBrush {
  TColor Color = clWhite;
};

TRgb ToRgb(TColor color);

// Draws on a raster. Settings persist from one use to the next; every change of pixels is
// announced through OnChange so that the raster's owner can repaint it.
class TCanvas {
public:
  explicit TCanvas(TRaster& raster) : raster_(raster) {}

  // Paints Left <= x < Right, Top <= y < Bottom with the brush, clipped to the raster.
  void FillRect(const TRect& rect);
  // Strokes the segment with the pen, clipped to the raster.
  void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

  // For drawings that reach the raster later, in one piece: the pixels as they are,
  const TRaster& Raster() const { return raster_; }
  // the pixels to draw on, raising EInvalidOperation when there are none,
  TRasterView Target();
  // and the announcement of a change.
  void Changed();

  TPen Pen;
  TBrush Brush;
  std::function<void()> OnChange;

private:
  TRaster& raster_;
};

} // namespace pathplot
