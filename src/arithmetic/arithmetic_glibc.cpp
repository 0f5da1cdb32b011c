// The floating-point setting on x86 with the GNU C library.
#include "arithmetic/arithmetic.h"

#include <fpu_control.h>
#include <xmmintrin.h>

namespace pathplot {

namespace {

// The precision and rounding fields and the exception masks.
constexpr fpu_control_t kX87Fields = _FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE | _FPU_RC_ZERO |
                                     _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM |
                                     _FPU_MASK_UM | _FPU_MASK_PM;
constexpr fpu_control_t kX87Setting = _FPU_EXTENDED | _FPU_RC_NEAREST | _FPU_MASK_IM |
                                      _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM |
                                      _FPU_MASK_PM;
// MXCSR: the exception masks (bits 7-12), rounding (13-14), flush to zero (15), denormals are
// zero (6).
constexpr unsigned kSseFields = 0xFFC0u;
constexpr unsigned kSseSetting = 0x1F80u;

} // namespace

void UseFloatingPointSetting() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  if ((cw & kX87Fields) != kX87Setting) {
    cw = static_cast<fpu_control_t>((cw & ~kX87Fields) | kX87Setting);
    _FPU_SETCW(cw);
  }
  const unsigned csr = _mm_getcsr();
  if ((csr & kSseFields) != kSseSetting)
    _mm_setcsr((csr & ~kSseFields) | kSseSetting);
}

} // namespace pathplot
