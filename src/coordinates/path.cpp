// The file, line by line:
// - A line ends at an LF, at a CR LF pair, or at a CR alone. The data ends at the end of the file
//   or at its first Ctrl-Z; nothing after that is read. A last line without a line end is a line.
// - Each line gives one point, from the last pair (x, y) of its numbers; blanks and tabs separate
//   them. A line without numbers gives x = y = 0.
// - A line with an odd count of numbers takes its last y from the next number in the file, across
//   the line end, and reading goes on through that line as part of the same point. Any other low
//   byte also ends a number and is skipped while a number is looked for, but does not end the line.
// - The line that a Ctrl-Z cuts still gives its point, unless it wants a y: that fails.
// - A number token is cut after kMaxToken (255) bytes; the rest begins the next token.
// - The point is (R(x) + 400, R(-y) + 300) reduced to 32 bits, R rounding to the nearest integer,
//   ties to even. The input notes the first place where a sum, or a number's exponent, wraps
//   around; what is read is the same.
//
// Below: first the steps one by one (AtInputEnd, AtLineEnd, ReadCoordinate, SkipLine) and the line
// they make; then the fast paths, each with why it gives what the steps give; then the loop that
// chooses between them.
#include "coordinates/path.h"

#include "coordinates/long_numbers.h"
#include "coordinates/number.h"
#include "coordinates/short_numbers.h"
#include "coordinates/steps.h"
#include "system/system.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

namespace pathplot {

namespace {

// What TPointSink::Stop unwinds the reading loop with, to ReadPathUntil.
struct TSinkStopped {};

// Points handed to the sink at a time: the loop stays free of calls, the batch stays small.
constexpr std::size_t kBatch = 1024;
// The surface pixel of the file's origin.
constexpr std::int64_t kOriginX = 400;
constexpr std::int64_t kOriginY = 300;

// A low byte that ReadCoordinate skips: every one but Ctrl-Z, which ends the data.
bool IsSeparator(int c) {
  return c >= 0 && !IsTokenByte(c) && c != kCtrlZ;
}

// The surface point of R(x) and R(-y): each moved to the origin and reduced to 32 bits (it wraps
// around).
TPoint SurfacePoint(std::int64_t rx, std::int64_t rMinusY) {
  const auto wrap = [](std::int64_t r, std::int64_t origin) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(r) + static_cast<std::uint64_t>(origin)));
  };
  return {wrap(rx, kOriginX), wrap(rMinusY, kOriginY)};
}

// R + origin moved up by 2^31, in 64 bits: below 2^32 exactly when the sum lies in the signed
// 32-bit range, where SurfacePoint keeps it as it is.
std::uint64_t Lifted(std::int64_t r, std::int64_t origin) {
  return static_cast<std::uint64_t>(r) + static_cast<std::uint64_t>(origin) +
         (std::uint64_t{1} << 31);
}

// Notes the wrap of the point made from R(x) at `x` and R(-y) at `y`: x's if it wrapped, else y's.
// Out of line: it runs only when a coordinate wraps.
[[gnu::cold, gnu::noinline]] void NoteWrap(TInputFile& sub, std::int64_t rx, TFilePosition x,
                                           std::int64_t rMinusY, TFilePosition y, TPoint point) {
  if ((Lifted(rx, kOriginX) >> 32) != 0)
    sub.NoteWrap({TWrapKind::X, x, rx, point.X});
  else
    sub.NoteWrap({TWrapKind::Y, y, rMinusY, point.Y});
}

// Notes the wrap of the exponent of the number at `at`. Out of line, as NoteWrap.
[[gnu::cold, gnu::noinline]] void NoteExponentWrap(TInputFile& sub, TFilePosition at) {
  sub.NoteWrap({TWrapKind::Exponent, at});
}

// Consumes one byte of a line end, CR or LF, and starts the line behind it. The LF of a CR LF
// pair belongs to the line end that the CR began.
void PassLineEnd(TInputFile& sub, bool lfAfterCr) {
  sub.Next();
  sub.StartLines(lfAfterCr ? 0 : 1);
}

// Consumes the separators from the read position, whose byte is c, across line ends; gives the
// byte behind them.
int SkipSeparators(TInputFile& sub, int c) {
  bool afterCr = false;
  for (; IsSeparator(c); c = sub.Peek()) {
    if (IsLineEnd(c))
      PassLineEnd(sub, c == '\n' && afterCr);
    else
      sub.Next();
    afterCr = c == '\r';
  }
  return c;
}

// Raises the pending I/O result, if any. CheckIoResult is out of line; this test in front of it
// keeps the common case, nothing pending, free of a call.
void Check() {
  if (InOutRes != 0)
    CheckIoResult();
}

// A failure of the arithmetic, raised at once, at the number behind it.
[[noreturn]] void RaiseAt(TInputFile& sub, TFilePosition at, std::int32_t code) {
  sub.failure = at;
  RaiseMathError(code);
}

// The token at the read position, a token byte: gathered up to kMaxToken bytes, across blocks,
// and parsed whole. Out of line: its buffer and its byte loop stay out of the flattened main loop.
[[gnu::noinline]] long double ReadToken(TInputFile& sub, TFilePosition at) {
  unsigned char token[kMaxToken + 1];
  std::size_t n = 0;
  for (int c; n < kMaxToken && IsTokenByte(c = sub.Peek()); sub.Next())
    token[n++] = static_cast<unsigned char>(c);
  if (InOutRes != 0)
    return 0; // a refused read cut the token short: that failure comes first
  long double value = 0;
  bool exponentWraps = false;
  switch (EvaluateToken(token, n, value, exponentWraps)) {
  case TTokenValue::Number:
    if (exponentWraps)
      NoteExponentWrap(sub, at);
    return value;
  case TTokenValue::Malformed:
    sub.Fail(ioInvalidInput, at);
    return 0;
  case TTokenValue::Overflow:
    break;
  }
  RaiseAt(sub, at, reOverflow);
}

// The number at the read position, a token byte: by its fast path below, or ReadToken.
long double ReadNumber(TInputFile& sub, TFilePosition at);

} // namespace

// The steps one by one.

bool AtInputEnd(TInputFile& sub) {
  if (InOutRes != 0)
    return true;
  const int c = sub.Peek();
  return c < 0 || c == kCtrlZ;
}

bool AtLineEnd(TInputFile& sub) {
  if (InOutRes != 0)
    return true;
  int c = sub.Peek();
  for (; IsBlank(c); c = sub.Peek())
    sub.Next();
  return c < 0 || IsLineEnd(c) || c == kCtrlZ;
}

void SkipLine(TInputFile& sub) {
  if (InOutRes != 0)
    return;
  const int c = sub.Peek();
  if (IsLineEnd(c)) {
    PassLineEnd(sub, false);
    if (c == '\r' && sub.Peek() == '\n')
      PassLineEnd(sub, true);
  }
}

TCoordinate ReadCoordinate(TInputFile& sub) {
  if (InOutRes != 0)
    return {};
  int c = sub.Peek();
  if (IsSeparator(c)) {
    c = SkipSeparators(sub, c);
    if (c < 0)
      return {0, sub.Here()}; // only separators were left (or a read failed, which stays pending)
  }
  const TFilePosition at = sub.Here();
  if (c < 0 || c == kCtrlZ) {
    // An empty token; a refused read keeps its own code and place.
    if (InOutRes == 0)
      sub.Fail(ioInvalidInput, at);
    return {0, at};
  }
  return {ReadNumber(sub, at), at};
}

namespace {

// A coordinate as it is stored: a double, and where its number began.
struct TStored {
  double Value = 0;
  TFilePosition At;
};

TStored StoreCoordinate(TInputFile& sub) {
  const TCoordinate c = ReadCoordinate(sub);
  Check();
  TStored stored{0, c.At};
  if (!ToDouble(c.Value, stored.Value))
    RaiseAt(sub, c.At, reOverflow);
  return stored;
}

// One line by the steps, from its first byte to behind its line end (or the lines that an odd
// count merges): its point.
TPoint ReadLine(TInputFile& sub) {
  TStored x;
  TStored y;
  while (!AtLineEnd(sub)) {
    x = StoreCoordinate(sub);
    y = StoreCoordinate(sub);
  }
  SkipLine(sub);
  Check();
  std::int64_t rx;
  std::int64_t ry;
  if (!RoundToInt64(x.Value, rx))
    RaiseAt(sub, x.At, reInvalidOp);
  if (!RoundToInt64(-y.Value, ry))
    RaiseAt(sub, y.At, reInvalidOp);
  const TPoint point = SurfacePoint(rx, ry);
  // Both sums in one test, which the common file, with no wrap, always passes.
  if (((Lifted(rx, kOriginX) | Lifted(ry, kOriginY)) >> 32) != 0) [[unlikely]]
    NoteWrap(sub, rx, x.At, ry, y.At, point);
  return point;
}

// The fast paths.

// The number at the read position, a token byte. A well-formed token that lies in the block,
// ended by a low byte of the data, is scanned where it lies: the scan is ReadToken's own, and the
// token the same bytes, so the value is too. Any other token takes ReadToken.
long double ReadNumber(TInputFile& sub, TFilePosition at) {
  const unsigned char* const start = sub.Cursor();
  const TDecimal d = ScanDecimal(start);
  if (d.Digits() != 0 && !IsTokenByte(*d.end) && d.end < sub.End() &&
      static_cast<std::size_t>(d.end - start) <= kMaxToken) {
    long double value;
    if (!ExactValue(d, value))
      RaiseAt(sub, at, reOverflow);
    if (ExponentWraps(d)) [[unlikely]]
      NoteExponentWrap(sub, at);
    sub.MoveTo(d.end);
    return value;
  }
  return ReadToken(sub, at);
}

const unsigned char* SkipBlanks(const unsigned char* p) {
  while (IsBlank(*p))
    ++p;
  return p;
}

// A token's pixel by the short path, and, for the lines of long numbers, by the long one where
// the short path leaves it: see ShortPixel and LongPixel for why each gives the exact path's.
template <bool kLong>
[[gnu::always_inline]] inline bool FastPixel(const TDecimal& d, const unsigned char* start,
                                             std::int64_t& pixel) {
  if (ShortPixel(d, pixel))
    return true;
  return kLong && LongPixel(d, start, pixel);
}

// The fast path of one common line from p, inside the block that ends at `end`: its point, and
// the byte behind its line end; nullptr for any other line. A common line is blanks and tabs, a
// token x, blanks and tabs, a token y, blanks and tabs, and an LF, a CR LF, or a CR with a data
// byte after it, where FastPixel takes both tokens. By the rules above such a line gives the point
// of R(x) and R(-y) = -R(y) and nothing else (no token here can fail, and only the one pair
// counts), which FastPixel gives directly. Each token ends inside the block, at a low byte of the
// data: the block's sentinel, 0, is neither blank nor line end. Nothing here wraps: the pixels
// stay below 2^30 in size (kLongPixelBound), far inside 32 bits. With kLong the scans take
// eight digits at a time: their loads reach 8 bytes from a byte at or before the sentinel.
static_assert(8 - 1 <= kLookAhead);
template <bool kLong>
[[gnu::always_inline]] inline const unsigned char*
BlankedLineAt(const unsigned char* p, const unsigned char* end, TPoint& point) {
  std::int64_t x;
  std::int64_t y;
  const unsigned char* const xStart = SkipBlanks(p);
  const TDecimal dx = ScanDecimal<kLong>(xStart);
  if (!IsBlank(*dx.end) || !FastPixel<kLong>(dx, xStart, x))
    return nullptr; // also a token cut by the block's end, or an x alone on its line
  const unsigned char* const yStart = SkipBlanks(dx.end);
  const TDecimal dy = ScanDecimal<kLong>(yStart);
  if (!FastPixel<kLong>(dy, yStart, y))
    return nullptr;
  point = SurfacePoint(x, -y);
  // Also nullptr for a y that a token byte follows.
  return BehindLineEndAt(SkipBlanks(dy.end), end);
}

// BlankedLineAt for short tokens only. Out of line, once for each vector width: called from the
// loop compiled for AVX2, SSE2 code would run with the upper halves of the vector registers in
// use, which cost a tenth more on files of long numbers.
template <TVectors kVectors>
[[gnu::noinline]] const unsigned char* BlankedLine(const unsigned char* p, const unsigned char* end,
                                                   TPoint& point) {
  return BlankedLineAt<false>(p, end, point);
}
template <>
[[gnu::noinline, gnu::target("avx2")]] const unsigned char*
BlankedLine<TVectors::Avx2>(const unsigned char* p, const unsigned char* end, TPoint& point) {
  return BlankedLineAt<false>(p, end, point);
}

// What LongLines took: the byte behind the lines, and the new count of points.
struct TLongLines {
  const unsigned char* next;
  std::size_t n;
};

// The lines of long numbers from p, and the short ones among them, by BlankedLineAt with the
// long path, into batch[n...] while they come, up to kBatch points and the first line that begins
// at or behind `stop`. Out of line, and once for each vector width,
// as BlankedLine: it keeps the long path's code and its choice out of the loop of the short lines,
// where they cost a line of short numbers an instruction more.
template <TVectors kVectors>
[[gnu::always_inline]] inline TLongLines
LongLinesAt(const unsigned char* p, const unsigned char* end, const unsigned char* stop,
            TPoint* batch, std::size_t n) {
  while (n < kBatch && p < stop) {
    const unsigned char* const next = BlankedLineAt<true>(p, end, batch[n]);
    if (next == nullptr)
      break;
    p = next;
    ++n;
  }
  return {p, n};
}
template <TVectors kVectors>
[[gnu::noinline]] TLongLines LongLines(const unsigned char* p, const unsigned char* end,
                                       const unsigned char* stop, TPoint* batch, std::size_t n) {
  return LongLinesAt<kVectors>(p, end, stop, batch, n);
}
template <>
[[gnu::noinline, gnu::target("avx2")]] TLongLines
LongLines<TVectors::Avx2>(const unsigned char* p, const unsigned char* end,
                          const unsigned char* stop, TPoint* batch, std::size_t n) {
  return LongLinesAt<TVectors::Avx2>(p, end, stop, batch, n);
}

// The fastest path, for the plainest common line: x, one blank or tab, y, and LF or CR LF, all
// in the 32 bytes from p, which lies in the block, with tokens of at most 8 bytes. The separator
// and y's end are the first and the second byte at or below 0x20 among the 32, the line end the
// first LF; all are found at once, so that no token's scan waits on another's, and the next
// line's start waits on the LF alone. The shape holds only if y's end is the line end or a CR
// right before it. The sentinel is such a low byte, but neither CR nor LF: a line end found
// behind it, among bytes left from an earlier block, never passes. It is a common line, so
// BlankedLine's reasons give its point (ShortPairAt's say why one of 8 bytes may have 8 integer
// digits). nullptr for any other line. Its loads reach 33 bytes from p, which lies before the
// sentinel, and those of ShortPairAt 8 from y, at most 17 from p.
static_assert(33 - 1 <= kLookAhead);
const unsigned char* PlainLine(const unsigned char* p, TPoint& point) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const auto bits = [](__m128i firstBytes, __m128i secondBytes) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(firstBytes)) |
                                      static_cast<std::uint32_t>(_mm_movemask_epi8(secondBytes))
                                          << 16) |
           std::uint64_t{1} << 32; // a bit above the 32 bounds each count: 32, none
  };
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i lf = _mm_set1_epi8('\n');
  const std::uint64_t low = bits(_mm_cmpeq_epi8(_mm_min_epu8(first, blank), first),
                                 _mm_cmpeq_epi8(_mm_min_epu8(second, blank), second));
  // The next line's start waits on this alone, not on the tokens, so that lines overlap.
  const auto lineEnd = static_cast<unsigned>(
      __builtin_ctzll(bits(_mm_cmpeq_epi8(first, lf), _mm_cmpeq_epi8(second, lf))));
  const auto separator = static_cast<unsigned>(__builtin_ctzll(low));
  // The second low byte; with the bound alone, 33, one more above it (a line end then fails).
  const auto yEnd =
      static_cast<unsigned>(__builtin_ctzll((low & (low - 1)) | std::uint64_t{1} << 33));
  std::int64_t x;
  std::int64_t y;
  if (lineEnd < 32 && IsBlank(p[separator]) &&
      lineEnd - yEnd <= static_cast<unsigned>(p[yEnd] == '\r') &&
      ShortPairAt(p, p + separator, p + separator + 1, p + yEnd, x, y)) [[likely]] {
    point = SurfacePoint(x, -y);
    return p + lineEnd + 1;
  }
  return nullptr;
}

// Which fast path a line tries first. The plain one is the faster where it takes the line, but a
// file keeps to its form: where plain lines do not come (a file of numbers of 9 bytes or more, as
// %f writes them), trying it first only costs. So after kPlainMisses misses in a row it is tried
// only on every kPlainRetry-th line, until it takes one again. The choice is a branch that such
// a file soon predicts, and it changes nothing but the speed: both paths give the steps' result.
constexpr unsigned kPlainMisses = 4;
constexpr std::size_t kPlainRetry = 64;

// What PlainPair took: 0, 1 or 2 lines, and the byte behind them.
struct TPlainPair {
  const unsigned char* next;
  std::size_t count;
};

// PlainLine for two lines at once, with AVX2: the plainest common lines, found in the same 32
// bytes from p as PlainLine finds one, with their four tokens read in one register by
// ShortQuadAt; the first line's reasons are PlainLine's, and so are the second's, from the low
// bytes behind the first line's end. The second is taken with the first, without a branch of its
// own, when it is plain too and begins before `stop`. Both points are written to points[0..1]
// whatever is taken. Its loads reach 34 bytes from p (the second y's end), and those of
// ShortQuadAt 8 from a token that begins at most 35 bytes from p.
static_assert(35 + 8 - 1 <= kLookAhead);
[[gnu::target("avx2")]] TPlainPair PlainPair(const unsigned char* p, const unsigned char* stop,
                                             TPoint* points) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // A bit above the 32 bounds each count: 32, none.
  const std::uint64_t low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                                _mm256_min_epu8(bytes, Kept(_mm256_set1_epi8(' '))), bytes))) |
                            std::uint64_t{1} << 32;
  const std::uint64_t lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                               _mm256_cmpeq_epi8(bytes, Kept(_mm256_set1_epi8('\n'))))) |
                           std::uint64_t{1} << 32;
  const auto lowest = [](std::uint64_t b) { return static_cast<unsigned>(__builtin_ctzll(b)); };
  const auto second = [&](std::uint64_t b, unsigned bound) {
    return lowest((b & (b - 1)) | std::uint64_t{1} << bound);
  };
  const unsigned end1 = lowest(lf);
  const unsigned separator1 = lowest(low);
  const unsigned yEnd1 = second(low, 33);
  const unsigned start2 = end1 + 1;
  const std::uint64_t low2 = low & ~std::uint64_t{1} << end1; // behind the first line's end
  const unsigned end2 = second(lf, 33);
  const unsigned separator2 = lowest(low2 | std::uint64_t{1} << 33);
  const unsigned yEnd2 = second(low2, 34);
  const unsigned char* const tokens[4] = {p, p + separator1 + 1, p + start2, p + separator2 + 1};
  const std::size_t lengths[4] = {separator1, yEnd1 - separator1 - 1, separator2 - start2,
                                  yEnd2 - separator2 - 1};
  __m128i pixels;
  const unsigned plain = ShortQuadAt(tokens, lengths, pixels);
  // (R(x), R(-y)) moved to the origin: R(-y) = -R(y), as rounding to even is symmetric.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(points),
                   _mm_add_epi32(_mm_sign_epi32(pixels, _mm_set_epi32(-1, 1, -1, 1)),
                                 _mm_set_epi32(kOriginY, kOriginX, kOriginY, kOriginX)));
  const auto shaped = [p](unsigned separator, unsigned yEnd, unsigned lineEnd) {
    return static_cast<unsigned>(lineEnd < 32) & static_cast<unsigned>(IsBlank(p[separator])) &
           static_cast<unsigned>(lineEnd - yEnd <= static_cast<unsigned>(p[yEnd] == '\r'));
  };
  const unsigned one = shaped(separator1, yEnd1, end1) & static_cast<unsigned>((plain & 3) == 3);
  const unsigned two = shaped(separator2, yEnd2, end2) & static_cast<unsigned>(plain >> 2 == 3) &
                       static_cast<unsigned>(p + start2 < stop);
  if (one == 0)
    return {nullptr, 0};
  return {p + (two != 0 ? end2 : end1) + 1, 1U + two};
}

// The common lines that begin before the file offset `limit`, read straight from the block into
// batch[n...] while they come; gives the new n, at most kBatch + 1 (the pair path may take two
// lines at kBatch - 1). The first other line is left to the steps.
template <TVectors kVectors>
std::size_t CommonLines(TInputFile& sub, TPoint* batch, std::size_t n, std::int64_t limit,
                        unsigned& plainMisses) {
  const unsigned char* p = sub.Cursor();
  const unsigned char* const end = sub.End();
  if (p >= end || sub.Offset() >= limit)
    return n; // no block, no sentinel behind it yet, or no line to read
  const unsigned char* const stop =
      limit - sub.Offset() < end - p ? p + (limit - sub.Offset()) : end;
  const std::size_t first = n;
  while (n < kBatch && p < stop) {
    if (plainMisses < kPlainMisses || n % kPlainRetry == 0) {
      if constexpr (kVectors == TVectors::Avx2) {
        const TPlainPair plain = PlainPair(p, stop, batch + n);
        if (plain.count != 0) {
          plainMisses = 0;
          p = plain.next;
          n += plain.count;
          continue;
        }
      } else if (const unsigned char* next = PlainLine(p, batch[n])) {
        plainMisses = 0;
        p = next;
        ++n;
        continue;
      }
      plainMisses += plainMisses < kPlainMisses;
    }
    const unsigned char* const next = BlankedLine<kVectors>(p, end, batch[n]);
    if (next == nullptr) [[unlikely]] {
      // Perhaps a line of long numbers, and more behind it.
      const TLongLines taken = LongLines<kVectors>(p, end, stop, batch, n);
      if (taken.n == n)
        break;
      p = taken.next;
      n = taken.n;
      continue;
    }
    p = next;
    ++n;
  }
  if (n != first) {
    sub.MoveTo(p);
    sub.StartLines(static_cast<std::int64_t>(n - first));
  }
  return n;
}

// The loop: common lines by their fast path while they come, any other line by the steps. The
// steps are inlined into it; only the refill, the long token and the sink are calls.
template <TVectors kVectors>
[[gnu::always_inline]] inline bool ReadLines(TInputFile& sub, TPointSink& sink,
                                             std::int64_t limit) {
  UseFloatingPointSetting();
  TPoint batch[kBatch + 1]; // one more for the pair path, which writes two points at a time
  std::size_t n = 0;
  bool ended = false;
  unsigned plainMisses = 0;
  for (;;) {
    n = CommonLines<kVectors>(sub, batch, n, limit, plainMisses);
    if (n >= kBatch) {
      sink.Take({batch, n});
      n = 0;
      continue;
    }
    if (sub.Offset() >= limit)
      break;
    ended = AtInputEnd(sub);
    Check();
    if (ended)
      break;
    batch[n++] = ReadLine(sub);
  }
  if (n != 0)
    sink.Take({batch, n});
  return ended;
}

// The loop once for each set of vectors, each compiled for its own.
[[gnu::flatten]] bool ReadLinesSse2(TInputFile& sub, TPointSink& sink, std::int64_t limit) {
  return ReadLines<TVectors::Sse2>(sub, sink, limit);
}
[[gnu::flatten, gnu::target("avx2")]] bool ReadLinesAvx2(TInputFile& sub, TPointSink& sink,
                                                         std::int64_t limit) {
  return ReadLines<TVectors::Avx2>(sub, sink, limit);
}

} // namespace

TVectors WidestVectors() {
  return __builtin_cpu_supports("avx2") ? TVectors::Avx2 : TVectors::Sse2;
}

bool ReadPathUntil(TInputFile& sub, TPointSink& sink, std::int64_t limit, TVectors vectors) {
  try {
    return vectors == TVectors::Avx2 ? ReadLinesAvx2(sub, sink, limit)
                                     : ReadLinesSse2(sub, sink, limit);
  } catch (const TSinkStopped&) {
    return true;
  }
}

void TPointSink::Stop() {
  stopped_ = true;
  throw TSinkStopped{};
}

void ReadPath(TInputFile& sub, TPointSink& sink) {
  ReadPathUntil(sub, sink, INT64_MAX, WidestVectors());
}

TPath ReadPath(TInputFile& sub) {
  struct TCollect final : TPointSink {
    void Take(std::span<const TPoint> points) override {
      cesta.insert(cesta.end(), points.begin(), points.end());
    }
    TPath cesta;
  } collect;
  ReadPath(sub, collect);
  return std::move(collect.cesta);
}

} // namespace pathplot
