// The floating-point setting on x86, by the control words themselves: the same instructions on
// every platform, whose C libraries name the x87 word differently (glibc's fpu_control.h has none
// on Windows). On Windows the reader's extended precision needs the 80-bit long double of MinGW
// (GCC or Clang), and threads start at 53-bit x87 precision.
#include "system/system.h"

#include <cstdint>

#include <xmmintrin.h>

namespace pathplot {

namespace {

// x87 control word: exception masks (bits 0-5), precision (8-9; 3 is 64 bits), rounding (10-11;
// 0 is to nearest).
constexpr std::uint16_t kX87Fields = 0x0F3Fu;
constexpr std::uint16_t kX87Setting = 0x033Fu;
// MXCSR: the exception masks (bits 7-12), rounding (13-14), flush to zero (15), denormals are
// zero (6).
constexpr unsigned kSseFields = 0xFFC0u;
constexpr unsigned kSseSetting = 0x1F80u;

} // namespace

void UseFloatingPointSetting() {
  std::uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  if ((cw & kX87Fields) != kX87Setting) {
    cw = static_cast<std::uint16_t>((cw & ~kX87Fields) | kX87Setting);
    asm volatile("fldcw %0" : : "m"(cw));
  }
  const unsigned csr = _mm_getcsr();
  if ((csr & kSseFields) != kSseSetting)
    _mm_setcsr((csr & ~kSseFields) | kSseSetting);
}

} // namespace pathplot
