#include "plot/png.h"

#include "failures/failures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <new>

namespace pathplot {

std::optional<std::string> EncodePng(const TBitmap& bitmap) {
  try {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(bitmap.Image()))
      return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

} // namespace pathplot
