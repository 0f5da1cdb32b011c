#include "raster/png.h"

#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <new>

namespace pathplot {

namespace {

// What libpng's callbacks share with EncodePng. libpng is C: nothing may unwind through it, so a
// failure in a callback is recorded here and leaves libpng by its own error path, a longjmp.
struct TEncoding {
  std::string bytes;
  bool outOfMemory = false;
};

png_voidp Allocate(png_structp png, png_alloc_size_t size) noexcept {
  png_voidp memory = std::malloc(size);
  if (memory == nullptr)
    static_cast<TEncoding*>(png_get_mem_ptr(png))->outOfMemory = true;
  return memory;
}

void Release(png_structp, png_voidp memory) noexcept {
  std::free(memory);
}

// The message would go to standard error by default; EncodePng reports in its own way.
[[noreturn]] void Fail(png_structp png, png_const_charp) noexcept {
  png_longjmp(png, 1);
}

void Ignore(png_structp, png_const_charp) noexcept {}

void Append(png_structp png, png_bytep data, std::size_t length) noexcept {
  TEncoding& encoding = *static_cast<TEncoding*>(png_get_io_ptr(png));
  try {
    encoding.bytes.append(reinterpret_cast<const char*>(data), length);
    return;
  } catch (const std::bad_alloc&) {
    encoding.outOfMemory = true;
  }
  // Outside the handler: the longjmp must leave no exception and no destructor behind.
  png_error(png, "out of memory");
}

void Flush(png_structp) noexcept {}

// Writes the whole image; false when libpng gave up. A longjmp comes back to the setjmp here, so
// this frame holds nothing that needs a destructor.
bool Write(png_structp png, png_infop info, const TRaster& raster) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.Width()),
               static_cast<png_uint_32>(raster.Height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // No row filter: a plot is white with black lines, which deflate packs as well unfiltered (a
  // million-point walk: 5.7 KB, against 7.1 KB with libpng's choice per row), and choosing among
  // the five filters for each row cost more than the whole plot's compression.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  // Unfiltered, such rows are runs of one byte: deflate's run-length strategy finds all it needs
  // at distance 1, in half the instructions of its default search, and packs them slightly
  // smaller (2.3 KB against 2.4 KB for a million-point walk of mixed numbers).
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  for (int y = 0; y < raster.Height(); ++y)
    png_write_row(png, raster.Row(y));
  png_write_end(png, info);
  return true;
}

} // namespace

std::optional<std::string> EncodePng(const TRaster& raster) {
  TEncoding encoding;
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &encoding, Fail, Ignore,
                                              &encoding, Allocate, Release);
  if (png == nullptr)
    throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  bool written = false;
  if (info != nullptr) {
    png_set_write_fn(png, &encoding, Append, Flush);
    written = Write(png, info, raster);
  }
  png_destroy_write_struct(&png, &info);
  // libpng carries on after some failed allocations; only one that stopped it counts.
  if (!written && encoding.outOfMemory)
    throw std::bad_alloc();
  if (!written)
    return std::nullopt;
  return std::move(encoding.bytes);
}

} // namespace pathplot
