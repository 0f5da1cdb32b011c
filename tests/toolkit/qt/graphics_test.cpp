// The raster as Qt shows it in the window.
#include "toolkit/qt/graphics.h"

#include "canvas/canvas.h"
#include "failures/failures.h"
#include "toolkit/graphics.h"

#include <gtest/gtest.h>

#include <climits>

namespace pathplot {
namespace {

TEST(Bitmap, QtShowsTheRastersOwnPixelsAsTheyChange) {
  TBitmap bitmap(7, 3); // rows of 21 bytes, padded to 24
  TCanvas canvas(bitmap);
  const QImage image = ShownImage(bitmap);
  ASSERT_EQ(image.size(), QSize(7, 3));
  EXPECT_EQ(image.constBits(), bitmap.Bits()) << "a copy";
  EXPECT_EQ(image.bytesPerLine(), bitmap.BytesPerLine());
  canvas.Brush.Color = 0x123456;
  canvas.FillRect({6, 2, 7, 3});
  canvas.Brush.Color = clWhite;
  canvas.FillRect({0, 0, 1, 1});
  EXPECT_EQ(image.pixel(6, 2), qRgb(0x56, 0x34, 0x12));
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));

  // An empty bitmap is no failure until someone draws on it; one beyond any memory is a failure
  // at once.
  const TBitmap empty(0, 0);
  EXPECT_TRUE(ShownImage(empty).isNull());
  EXPECT_THROW(TBitmap(INT_MAX, INT_MAX), EOutOfMemory);
}

} // namespace
} // namespace pathplot
