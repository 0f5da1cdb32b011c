/*
 * Encodes a bitmap as PNG through Qt's image writer, in memory.
 */
#include "plot/png.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

namespace pathplot {

std::optional<std::string> EncodePng(const TBitmap& bitmap) {
  QByteArray bytes;
  // The buffer writes into bytes, which must therefore outlive it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(bitmap.Image()))
    return std::nullopt;
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace pathplot
