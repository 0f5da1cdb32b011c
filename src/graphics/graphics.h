// The raster of the image control and its one canvas.
#pragma once

#include <QImage>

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

// A 24-bit RGB raster whose pixel bytes all start at 0 (black).
class TBitmap {
public:
  TBitmap(int width, int height);
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }

private:
  QImage image_;
};

// Draws on a raster. Settings persist from one use to the next; every change of pixels is
// announced through OnChange so that the raster's owner can repaint it.
class TCanvas {
public:
  explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

  // Paints Left <= x < Right, Top <= y < Bottom with the brush, clipped to the raster.
  void FillRect(const TRect& rect);
  // Strokes the segment with the pen, clipped to the raster.
  void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

  TPen Pen;
  TBrush Brush;
  std::function<void()> OnChange;

private:
  friend class TPendingLines;

  // The raster as a drawing target; raises EInvalidOperation when there is none to draw on.
  QImage& RequireTarget();
  void Changed();

  TBitmap& bitmap_;
};

// Lines drawn with a canvas's pen onto a copy of its raster, which takes the raster's place only
// when committed: lines abandoned before that never reach the raster, and whatever is drawn on the
// raster meanwhile is lost. Holds one raster's worth of memory, however many lines are drawn.
class TPendingLines {
public:
  explicit TPendingLines(TCanvas& canvas);

  // Strokes the segment as TCanvas::Line would, onto the copy.
  void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  // Puts the lines on the raster and announces the change once. Does nothing when no line was
  // drawn; raises the canvas's EInvalidOperation when lines were drawn and the raster has no
  // pixels, as their first TCanvas::Line would have.
  void Commit();

private:
  TCanvas& canvas_;
  TBitmap layer_;
  bool drawn_ = false;
};

} // namespace pathplot
