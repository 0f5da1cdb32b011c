// The reader's floating-point state on Windows x64, which starts threads at 53-bit x87 precision:
// the control word is set by hand, as the C run-time's _controlfp may not change the precision
// there.
#include "coordinates/chunks.h"

#include <cstdint>

#include <xmmintrin.h>

namespace pathplot {

void UseReaderFloatingPoint() {
  // x87: precision control 11 (64-bit significand), rounding control 00 (to nearest), the six
  // exception masks set.
  std::uint16_t cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
  cw = static_cast<std::uint16_t>((cw & ~0x0F3Fu) | 0x0300u | 0x003Fu);
  asm volatile("fldcw %0" : : "m"(cw));
  // SSE: every exception masked, rounding to nearest (bits 13-14 clear), no flush to zero (bit
  // 15) and no denormals taken as zero (bit 6).
  _mm_setcsr((_mm_getcsr() | 0x1F80u) & ~(0x6000u | 0x8000u | 0x0040u));
}

} // namespace pathplot
