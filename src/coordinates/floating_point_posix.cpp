// The reader's floating-point state on POSIX systems, through glibc's x87 control word macros.
#include "coordinates/chunks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

namespace pathplot {

void UseReaderFloatingPoint() {
#if defined(__x86_64__) || defined(__i386__)
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = static_cast<fpu_control_t>(
      (cw & ~(_FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE | _FPU_RC_ZERO)) | _FPU_EXTENDED |
      _FPU_RC_NEAREST | _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM |
      _FPU_MASK_PM);
  _FPU_SETCW(cw);
  // SSE: every exception masked, rounding to nearest (bits 13-14 clear), no flush to zero (bit
  // 15) and no denormals taken as zero (bit 6).
  _mm_setcsr((_mm_getcsr() | 0x1F80u) & ~(0x6000u | 0x8000u | 0x0040u));
#endif
}
} // namespace pathplot
