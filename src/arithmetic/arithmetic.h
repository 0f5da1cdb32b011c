// The floating-point setting that the reader and the stroke compute in.
//
// The reader builds every number in x87 extended precision and rounds it to a double; the stroke
// divides doubles and relies on the quotient being correctly rounded. Their results are defined
// bit for bit only in this setting:
// - x87: 64-bit significand (full extended precision), rounding to nearest with ties to even;
// - SSE: rounding to nearest with ties to even, no flushing of denormal results to zero and no
//   denormal operands taken as zero;
// - every exception masked in both units: the reader tests its results itself and raises
//   EOverflow and EInvalidOp where they arise.
//
// The setting belongs to a thread, and a new thread need not start in it (on Windows threads start
// at 53-bit x87 precision). So every entry that reads or strokes makes it on its own thread, the
// calling thread included, and leaves it so: the whole program computes in this one setting.
#pragma once

namespace pathplot {

// Puts the calling thread in the setting above; cheap when it is there already.
void UseFloatingPointSetting();

} // namespace pathplot
