#include "toolkit/win32/graphics.h"

namespace pathplot {

std::vector<std::uint8_t> DibBits(const TRaster& raster) {
  // The raster's rows are padded to 4 bytes already, as a DIB's are; only the order differs.
  std::vector<std::uint8_t> bits(raster.SizeInBytes());
  for (int y = 0; y < raster.Height(); ++y) {
    const std::uint8_t* from = raster.Row(y);
    std::uint8_t* to = bits.data() + static_cast<std::ptrdiff_t>(y) * raster.BytesPerLine();
    for (int x = 0; x < raster.Width(); ++x, from += 3, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return bits;
}

void PaintRaster(HDC dc, const TRaster& raster) {
  if (raster.Empty())
    return;
  const std::vector<std::uint8_t> bits = DibBits(raster);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = raster.Width();
  info.bmiHeader.biHeight = -raster.Height(); // top-down, as the raster's rows are
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // The whole raster; the paint's clipping region limits what reaches the screen.
  const auto height = static_cast<UINT>(raster.Height());
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(raster.Width()), height, 0, 0, 0, height,
                    bits.data(), &info, DIB_RGB_COLORS);
}

} // namespace pathplot
