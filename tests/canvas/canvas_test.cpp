// The canvas of a raster: what FillRect covers, failures without pixels, change notices.
#include "canvas/canvas.h"

#include "failures/failures.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace pathplot {
namespace {

// One character a pixel, '#' for black and '.' for white, row after row.
std::string Picture(const TRaster& raster) {
  std::string text;
  for (int y = 0; y < raster.Height(); ++y) {
    // Only the first of a pixel's three bytes is read, so any colour with a nonzero first byte
    // shows as white.
    for (int x = 0; x < raster.Width(); ++x)
      text += raster.Row(y)[3 * x] == 0 ? '#' : '.';
    text += '\n';
  }
  return text;
}

TEST(Canvas, FillRectCoversLeftAndTopButNotRightAndBottomClippedToTheRaster) {
  TRaster bitmap(5, 4);
  TCanvas canvas(bitmap);
  EXPECT_EQ(Picture(bitmap), "#####\n#####\n#####\n#####\n") << "a new raster is black";
  // Covers columns 1 and 2 of row 1: column 3 and row 2 are the excluded edges.
  canvas.FillRect({1, 1, 3, 2});
  EXPECT_EQ(Picture(bitmap), "#####\n#..##\n#####\n#####\n");
  // After clipping, this leaves the whole of row 3, and the next call just the pixel at column 4,
  // row 0.
  canvas.FillRect({-10, 3, 100, 100});
  canvas.FillRect({4, -5, 5, 1});
  canvas.FillRect({3, 3, 2, 4}); // empty: right before left
  EXPECT_EQ(Picture(bitmap), "####.\n#..##\n#####\n.....\n");
}

TEST(Canvas, EveryChangeOfPixelsIsAnnouncedAndSettingsAreNot) {
  TRaster bitmap(8, 8);
  TCanvas canvas(bitmap);
  int changes = 0;
  canvas.OnChange = [&changes] { ++changes; };
  canvas.Pen.Width = 3;
  canvas.Brush.Color = clBlack;
  EXPECT_EQ(changes, 0);
  canvas.FillRect({0, 0, 8, 8});
  canvas.Line(1, 1, 5, 5);
  // Lies wholly outside the 8 by 8 raster, yet is announced like the others: hence 3 changes, not
  // 2.
  canvas.Line(100, 100, 200, 200);
  EXPECT_EQ(changes, 3);
}

TEST(Canvas, NoPixelsToDrawOnIsAFailureOfTheCanvas) {
  TRaster empty(0, 0);
  TCanvas canvas(empty);
  // Caught by hand rather than with EXPECT_THROW, since the message is checked too.
  try {
    canvas.Line(0, 0, 10, 10);
    FAIL() << "drawing on no pixels succeeded";
  } catch (const EInvalidOperation& failure) {
    EXPECT_EQ(failure.Message, "Canvas does not allow drawing");
  }
  EXPECT_THROW(canvas.FillRect({0, 0, 1, 1}), EInvalidOperation);
}

} // namespace
} // namespace pathplot
