// The PNG of a raster, read back with libpng: the same pixels exactly, in the plain form chosen.
#include "raster/png.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace pathplot {
namespace {

// The pixels that libpng reads out of `png`, as RGB rows without padding; empty when it cannot.
std::vector<std::uint8_t> Decode(const std::string& png, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

TEST(Png, HoldsEveryPixelOfTheRasterExactly) {
  std::mt19937 random(14);
  const struct {
    int width, height;
    bool noise; // random pixels, else black and white lines
  } cases[] = {
      {1, 1, true},      {7, 5, true}, // rows padded in memory, not in the file
      {800, 600, false}, {800, 600, true}, {3, 1000, true}, {1000, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    TRaster raster(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < 3 * c.width; ++x)
        raster.Bits()[y * raster.BytesPerLine() + x] =
            c.noise ? static_cast<std::uint8_t>(random()) : ((x / 3 + y) % 7 == 0 ? 0 : 255);
    const std::optional<std::string> png = EncodePng(raster);
    ASSERT_TRUE(png.has_value());

    // Signature, then IHDR: width, height, 8 bits, truecolour, no interlacing.
    ASSERT_GE(png->size(), 33u);
    EXPECT_EQ(png->substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    EXPECT_EQ(BigEndian(*png, 16), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(BigEndian(*png, 20), static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(png->substr(24, 5), std::string("\x08\x02\0\0\0", 5));
    EXPECT_EQ(png->substr(png->size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));

    int width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = Decode(*png, width, height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    for (int y = 0; y < c.height; ++y)
      ASSERT_EQ(std::memcmp(pixels.data() + 3 * c.width * y, raster.Row(y),
                            3 * static_cast<std::size_t>(c.width)),
                0)
          << "row " << y;
    EXPECT_EQ(EncodePng(raster), png) << "the same raster, other bytes";
  }
}

TEST(Png, AnEmptyRasterHasNoPng) {
  for (const auto& [width, height] : {std::pair{0, 0}, {0, 5}, {5, 0}, {-3, 4}})
    EXPECT_EQ(EncodePng(TRaster(width, height)), std::nullopt) << width << " x " << height;
}

} // namespace
} // namespace pathplot
