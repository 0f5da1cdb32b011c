/*
 * Draws filled rectangles and lines into an RGB image, either directly or through a private copy.
 * A direct call first requires a usable image, then writes pixels, then fires the change callback.
 * Pending lines go to a layer copied from the canvas at construction; Commit copies it back whole,
 * with one notification for the batch. Between the two the canvas must keep its size, and anything
 * drawn on it directly is overwritten.
 */
#include "graphics/graphics.h"

#include "failures/failures.h"
#include "raster/stroke.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pathplot {

namespace {

// The lowest byte is red and the third is blue: 0x0080FF gives red 255, green 128, blue 0. The top
// byte is ignored.
Rgb ToRgb(TColor color) {
  return {static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
          static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

RasterView ViewOf(QImage& image) {
  return {image.bits(), image.width(), image.height(), image.bytesPerLine()};
}

} // namespace

TBitmap::TBitmap(int width, int height) : image_(width, height, QImage::Format_RGB888) {
  if (image_.isNull()) {
    // An empty raster is no failure until someone draws on it.
    if (width > 0 && height > 0)
      RaiseOutOfMemory();
    return;
  }
  // QImage leaves new pixels uninitialised; zeros make them black.
  std::memset(image_.bits(), 0, static_cast<std::size_t>(image_.sizeInBytes()));
}

QImage& TCanvas::RequireTarget() {
  QImage& image = bitmap_.Image();
  if (image.isNull() || image.bits() == nullptr)
    throw EInvalidOperation("Canvas does not allow drawing");
  return image;
}

void TCanvas::Changed() {
  if (OnChange)
    OnChange();
}

void TCanvas::FillRect(const TRect& rect) {
  QImage& image = RequireTarget();
  // Right and Bottom are exclusive: in an image 10 wide, Left -5 and Right 3 fill columns 0 to 2.
  const int left = std::max(rect.Left, 0);
  const int right = std::min(rect.Right, image.width());
  const int top = std::max(rect.Top, 0);
  const int bottom = std::min(rect.Bottom, image.height());
  if (left < right && top < bottom) {
    const Rgb rgb = ToRgb(Brush.Color);
    for (int y = top; y < bottom; ++y) {
      std::uint8_t* pixel = image.scanLine(y) + std::ptrdiff_t{3} * left;
      for (int x = left; x < right; ++x) {
        *pixel++ = rgb.red;
        *pixel++ = rgb.green;
        *pixel++ = rgb.blue;
      }
    }
  }
  Changed();
}

void TCanvas::Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  QImage& image = RequireTarget();
  StrokeSegment(ViewOf(image), x1, y1, x2, y2, Pen.Width, ToRgb(Pen.Color));
  Changed();
}

TPendingLines::TPendingLines(TCanvas& canvas)
    : canvas_(canvas), layer_(canvas.bitmap_.Image().width(), canvas.bitmap_.Image().height()) {
  const QImage& image = canvas.bitmap_.Image();
  if (!layer_.Image().isNull())
    std::memcpy(layer_.Image().bits(), image.constBits(),
                static_cast<std::size_t>(image.sizeInBytes()));
}

void TPendingLines::Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  // Set even without a layer, so that Commit reaches RequireTarget and raises the failure that a
  // direct Line raises at once.
  drawn_ = true;
  QImage& layer = layer_.Image();
  if (!layer.isNull())
    StrokeSegment(ViewOf(layer), x1, y1, x2, y2, canvas_.Pen.Width, ToRgb(canvas_.Pen.Color));
}

void TPendingLines::Commit() {
  if (!drawn_)
    return;
  QImage& image = canvas_.RequireTarget();
  std::memcpy(image.bits(), layer_.Image().constBits(),
              static_cast<std::size_t>(image.sizeInBytes()));
  canvas_.Changed();
}

} // namespace pathplot
