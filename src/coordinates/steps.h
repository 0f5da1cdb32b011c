// The reader's own: the bytes with a meaning of their own, the reading steps one by one, and the
// reading of a stretch of lines. Only path.cpp, chunks.cpp and the reader's tests see them.
#pragma once

#include "coordinates/input.h"
#include "coordinates/path.h"

#include <cstdint>

namespace pathplot {

// The end mark: the data ends at the first one the reader meets.
inline constexpr int kCtrlZ = 0x1A;

// CR or LF: a line end, alone or as the pair CR LF.
constexpr bool IsLineEnd(int c) {
  return c == '\r' || c == '\n';
}

// The bytes numbers are made of: every byte above 0x20, those above 0x7F included. The others
// (and the end of the data, -1) separate numbers.
constexpr bool IsTokenByte(int c) {
  return c > 0x20;
}

// The line end at q, in a buffer whose bytes end at `end` (q <= end, *end readable): the byte
// behind it; nullptr where q holds none, or a CR whose next byte, which says whether an LF belongs
// to it, lies behind `end`.
inline const unsigned char* BehindLineEndAt(const unsigned char* q, const unsigned char* end) {
  if (*q == '\n')
    return q + 1;
  if (*q == '\r' && q + 1 < end)
    return q + (q[1] == '\n' ? 2 : 1);
  return nullptr;
}

// The first line end in [p, end): the byte behind it; nullptr when the bytes show none.
inline const unsigned char* BehindFirstLineEnd(const unsigned char* p, const unsigned char* end) {
  for (; p < end; ++p)
    if (const unsigned char* behind = BehindLineEndAt(p, end))
      return behind;
  return nullptr;
}

// Blank and tab: the separators inside a line.
constexpr bool IsBlank(int c) {
  return c == ' ' || c == '\t';
}

// A number read from the file, and where its token begins: a failure of the number lies there.
struct TCoordinate {
  long double Value = 0;
  TFilePosition At;
};

// The reading steps, each on the read position of `sub`; after a failure (InOutRes set) each
// does nothing.
bool AtInputEnd(TInputFile& sub);
bool AtLineEnd(TInputFile& sub);
TCoordinate ReadCoordinate(TInputFile& sub);
void SkipLine(TInputFile& sub);

// The vector instructions of the plain lines' fast path: SSE2, which every x86-64 processor has,
// or AVX2, which reads two lines at once. Both give the same points.
enum class TVectors { Sse2, Avx2 };

// The widest that this processor has.
TVectors WidestVectors();

// ReadPath for the lines that begin before the file offset `limit`: it stops at the first line
// start at or behind it. True when it stopped because the data ended (its end or a Ctrl-Z) or the
// sink stopped.
// `vectors` must be among those the processor has.
bool ReadPathUntil(TInputFile& sub, TPointSink& sink, std::int64_t limit,
                   TVectors vectors = WidestVectors());

} // namespace pathplot
