// A floating-point setting as wrong as a thread can start in: x87 at 53-bit precision and both
// units rounding toward zero, SSE flushing denormals to zero. Windows starts threads at the first;
// the rest makes every slip show. For the tests of code that must make its own setting.
#pragma once

#include <cstdint>

#include <fpu_control.h>
#include <xmmintrin.h>

namespace pathplot::test {

inline void UseWrongFloatingPointSetting() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = static_cast<fpu_control_t>((cw & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_DOUBLE |
                                  _FPU_RC_ZERO);
  _FPU_SETCW(cw);
  // Rounding toward zero (bits 13-14), flush to zero (15), denormals are zero (6).
  _mm_setcsr(_mm_getcsr() | 0x6000u | 0x8000u | 0x0040u);
}

// The x87 control word and MXCSR of the calling thread.
struct TFloatingPointState {
  std::uint16_t x87;
  std::uint32_t sse;
};

inline TFloatingPointState FloatingPointState() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  return {static_cast<std::uint16_t>(cw), _mm_getcsr()};
}

} // namespace pathplot::test
