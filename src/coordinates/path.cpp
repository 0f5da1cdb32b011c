#include "coordinates/path.h"

#include "coordinates/number.h"

#include <algorithm>
#include <cstring>

namespace pathplot {

namespace {

constexpr int kCtrlZ = 0x1A;
// Points handed to the sink at a time: the loop stays free of calls, the batch stays small.
constexpr std::size_t kBatch = 1024;

void NewLine(TInputFile& s) {
  ++s.line;
  s.lineStart = s.base + static_cast<std::int64_t>(s.pos);
}

void Check() {
  if (InOutRes != 0)
    CheckIoResult();
}

// A token that the plain road does not take: it is cut to kMaxToken bytes, possibly gathered from
// two blocks, and parsed in full.
[[gnu::noinline]] long double Token(TInputFile& s) {
  const unsigned char* b = s.buffer.get();
  const std::size_t start = s.pos;
  const std::size_t limit = std::min(s.count, start + kMaxToken);
  std::size_t end = start;
  while (end < limit && b[end] > 0x20)
    ++end;
  long double value = 0;
  bool wellFormed;
  if (end < s.count || end - start == kMaxToken) {
    s.pos = end;
    wellFormed = ParseNumber(b + start, end - start, value);
  } else {
    // The token runs on into the next block.
    unsigned char token[kMaxToken];
    std::size_t n = end - start;
    std::memcpy(token, b + start, n);
    s.pos = end;
    while (n < kMaxToken) {
      const int t = PeekInput(s);
      if (t <= 0x20)
        break;
      token[n++] = static_cast<unsigned char>(t);
      ++s.pos;
    }
    wellFormed = ParseNumber(token, n, value);
  }
  if (!wellFormed) {
    if (InOutRes == 0)
      InOutRes = ioInvalidInput;
    return 0;
  }
  return value;
}

// The common lines, read straight from the block into batch[n...] while they come; gives the new
// n. A common line lies wholly inside the block: blanks and tabs, a short token x, blanks and tabs,
// a short token y, blanks and tabs, and an LF, a CR LF, or a CR with a data byte after it. Reading
// steps 2 to 6 on such a line come to R(x) and R(-y) = -R(y) and nothing else (no token here can
// fail, and only the one pair counts), which ParseShortPixel gives directly. The first other line
// is left unread for the steps one by one.
std::size_t ShortLines(TInputFile& s, TPoint* batch, std::size_t n) {
  const unsigned char* const b = s.buffer.get();
  const unsigned char* const end = b + s.count; // the sentinel, 0, is neither blank nor line end
  const unsigned char* p = b + s.pos;
  std::int64_t lines = 0;
  while (n < kBatch) {
    const unsigned char* q = p;
    const auto blanks = [&q] {
      while (*q == ' ' || *q == '\t')
        ++q;
    };
    blanks();
    std::int64_t x;
    std::size_t length = ParseShortPixel(q, x);
    if (length == 0 || (q[length] != ' ' && q[length] != '\t'))
      break; // also a token cut by the block's end, or an x alone on its line
    q += length;
    blanks();
    std::int64_t y;
    length = ParseShortPixel(q, y);
    if (length == 0)
      break;
    q += length;
    blanks();
    if (*q == '\n') {
      ++q;
    } else if (*q == '\r' && q + 1 < end) { // whether an LF follows is known within the block
      ++q;
      if (*q == '\n')
        ++q;
    } else {
      break;
    }
    p = q;
    ++lines;
    batch[n++] = {ToSurface(x, 400), ToSurface(-y, 300)};
  }
  if (lines != 0) {
    s.pos = static_cast<std::size_t>(p - b);
    s.line += lines;
    s.lineStart = s.base + static_cast<std::int64_t>(s.pos);
  }
  return n;
}

} // namespace

bool AtInputEnd(TInputFile& s) {
  if (InOutRes != 0)
    return true;
  const int c = PeekInput(s);
  return c < 0 || c == kCtrlZ;
}

bool AtLineEnd(TInputFile& s) {
  if (InOutRes != 0)
    return true;
  for (;;) {
    const int c = PeekInput(s);
    if (c == ' ' || c == '\t') {
      ++s.pos;
      continue;
    }
    return c < 0 || c == '\r' || c == '\n' || c == kCtrlZ;
  }
}

void SkipLine(TInputFile& s) {
  if (InOutRes != 0)
    return;
  const int c = PeekInput(s);
  if (c == '\r') {
    ++s.pos;
    NewLine(s);
    if (PeekInput(s) == '\n') {
      ++s.pos;
      s.lineStart = s.base + static_cast<std::int64_t>(s.pos);
    }
  } else if (c == '\n') {
    ++s.pos;
    NewLine(s);
  }
}

long double ReadCoordinate(TInputFile& s) {
  if (InOutRes != 0)
    return 0;
  int c = PeekInput(s);
  if (c >= 0 && c <= 0x20 && c != kCtrlZ) {
    // Separators, across line ends; a CR LF pair is one line end.
    bool afterCr = false;
    do {
      ++s.pos;
      if (c == '\n') {
        if (!afterCr)
          ++s.line;
        s.lineStart = s.base + static_cast<std::int64_t>(s.pos);
        afterCr = false;
      } else {
        afterCr = c == '\r';
        if (afterCr)
          NewLine(s);
      }
      c = PeekInput(s);
    } while (c >= 0 && c <= 0x20 && c != kCtrlZ);
    if (c < 0)
      return 0; // only separators were left (or a read failed, which stays pending)
  }
  if (c < 0 || c == kCtrlZ) {
    // An empty token; a refused read keeps its own code and place.
    if (InOutRes == 0)
      FailInput(s, ioInvalidInput);
    return 0;
  }
  s.failure = s.Here();
  long double value;
  // The block's sentinel stops the plain scan at the data's end.
  if (ParsePlainNumber(s.buffer.get(), s.pos, s.count, value))
    return value;
  return Token(s);
}

// The steps are inlined into the loop; only the refill, the long token and the sink are calls.
[[gnu::flatten]] void ReadPath(TInputFile& s, TPointSink& sink) {
  TPoint batch[kBatch];
  std::size_t n = 0;
  const auto handOn = [&] {
    const std::size_t k = n;
    n = 0; // a sink that fails does not get the same points again
    sink.Take({batch, k});
  };
  try {
    s.failure = s.Here();
    for (;;) {
      if (s.pos < s.count) {
        n = ShortLines(s, batch, n);
        if (n == kBatch) {
          handOn();
          continue;
        }
      }
      const bool end = AtInputEnd(s);
      Check();
      if (end)
        break;
      double x = 0;
      double y = 0;
      TFilePosition xAt;
      TFilePosition yAt;
      while (!AtLineEnd(s)) {
        long double v = ReadCoordinate(s);
        Check();
        xAt = s.failure;
        x = ToDouble(v);
        v = ReadCoordinate(s);
        Check();
        yAt = s.failure;
        y = ToDouble(v);
      }
      SkipLine(s);
      Check();
      std::int64_t rx;
      std::int64_t ry;
      if (!RoundToInt64(x, rx)) {
        s.failure = xAt;
        RaiseMathError(reInvalidOp);
      }
      if (!RoundToInt64(-y, ry)) {
        s.failure = yAt;
        RaiseMathError(reInvalidOp);
      }
      batch[n++] = {ToSurface(rx, 400), ToSurface(ry, 300)};
      if (n == kBatch)
        handOn();
    }
  } catch (...) {
    if (n != 0)
      handOn();
    throw;
  }
  if (n != 0)
    handOn();
}

TPath ReadPath(TInputFile& sub) {
  struct Collect final : TPointSink {
    void Take(std::span<const TPoint> points) override {
      cesta.insert(cesta.end(), points.begin(), points.end());
    }
    TPath cesta;
  } collect;
  ReadPath(sub, collect);
  return std::move(collect.cesta);
}

} // namespace pathplot
