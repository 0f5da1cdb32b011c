// A floating-point setting as wrong as a thread can start in: x87 at 53-bit precision and both
// units rounding toward zero, SSE flushing denormals to zero. Windows starts threads at the first;
// the rest makes every slip show. For the tests of code that must make its own setting.
#pragma once

#include <cstdint>

#include <xmmintrin.h>

namespace pathplot::test {

// The x87 control word by the instructions themselves: the C libraries of the two builds name it
// differently.
inline std::uint16_t X87ControlWord() {
  std::uint16_t cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

inline void UseWrongFloatingPointSetting() {
  constexpr std::uint16_t kPrecision = 0x300, kDouble = 0x200, kRounding = 0xC00, kToZero = 0xC00;
  const auto cw = static_cast<std::uint16_t>((X87ControlWord() & ~(kPrecision | kRounding)) |
                                             kDouble | kToZero);
  asm volatile("fldcw %0" : : "m"(cw));
  // Rounding toward zero (bits 13-14), flush to zero (15), denormals are zero (6).
  _mm_setcsr(_mm_getcsr() | 0x6000u | 0x8000u | 0x0040u);
}

// The x87 control word and MXCSR of the calling thread.
struct TFloatingPointState {
  std::uint16_t x87;
  std::uint32_t sse;
};

inline TFloatingPointState FloatingPointState() {
  return {X87ControlWord(), _mm_getcsr()};
}

} // namespace pathplot::test
