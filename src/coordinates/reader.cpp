#include "coordinates/reader.h"

#include "failures/failures.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pathplot {

namespace {

constexpr int kCtrlZ = 0x1A;
constexpr std::size_t kMaxToken = 255;
// One step of pre-scaling keeps the powers themselves inside the extended range.
constexpr std::int32_t kPreScale = 4930;
// 10^4933 by repeated multiplication is beyond the extended range.
constexpr std::int32_t kPowerCount = 4933;
// Below this, r * 10 + 9 still fits in 64 bits, so the integer sum is the exact extended one.
constexpr std::uint64_t kNarrowLimit = (UINT64_MAX - 9) / 10;
// The least magnitude that rounds to a double beyond the largest finite one: the largest double
// plus half its spacing (a tie, which goes to the even neighbour 2^1024).
constexpr long double kDoubleLimit = 0x1p1024L - 0x1p970L;

// 10^k, k < 4933, each made from the one before by one rounded multiplication, as defined.
const std::vector<long double>& PowersOfTen() {
  static const std::vector<long double> table = [] {
    std::vector<long double> t(kPowerCount);
    t[0] = 1;
    for (std::int32_t k = 1; k < kPowerCount; ++k)
      t[k] = t[k - 1] * 10;
    return t;
  }();
  return table;
}

[[noreturn, gnu::noinline]] void RaiseOverflow() {
  RaiseMathError(reOverflow);
}

[[gnu::noinline]] long double Scale(long double r, std::int32_t m, bool down) {
  const std::vector<long double>& power = PowersOfTen();
  if (m > kPreScale) {
    r = down ? r / power[kPreScale] : r * power[kPreScale];
    if (std::isinf(r))
      RaiseOverflow();
    m -= kPreScale;
  }
  if (m >= kPowerCount)
    RaiseOverflow();
  r = down ? r / power[m] : r * power[m];
  if (std::isinf(r))
    RaiseOverflow();
  return r;
}

inline unsigned Digit(unsigned char c) {
  return static_cast<unsigned>(c) - unsigned{'0'};
}

inline bool ParseToken(const unsigned char* s, std::size_t n, long double& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // The digits go into u while that is exact, then on in extended arithmetic.
  std::uint64_t u = 0;
  long double r = 0;
  bool wide = false;
  std::uint32_t digits = 0;
  std::uint32_t fraction = 0;
  const auto take = [&](unsigned d) {
    ++digits;
    if (!wide) {
      if (u <= kNarrowLimit) {
        u = u * 10 + d;
        return;
      }
      r = static_cast<long double>(u);
      wide = true;
    }
    r = r * 10 + d;
  };
  for (unsigned d; i < n && (d = Digit(s[i])) < 10; ++i)
    take(d);
  if (i < n && s[i] == '.') {
    ++i;
    for (unsigned d; i < n && (d = Digit(s[i])) < 10; ++i) {
      take(d);
      ++fraction;
    }
  }
  if (digits == 0)
    return false;
  std::uint32_t exponent = 0;
  bool exponentNegative = false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      exponentNegative = s[i] == '-';
      ++i;
    }
    if (i == n || Digit(s[i]) >= 10)
      return false;
    for (unsigned d; i < n && (d = Digit(s[i])) < 10; ++i)
      exponent = exponent * 10 + d; // wraps modulo 2^32 by design
  }
  if (i != n)
    return false;
  if (!wide)
    r = static_cast<long double>(u);
  // The scale count is wrapping 32-bit arithmetic; a count that ends up negative scales by 1.
  std::int32_t m;
  bool down;
  if (exponentNegative) {
    m = static_cast<std::int32_t>(exponent + fraction);
    down = true;
  } else {
    m = static_cast<std::int32_t>(exponent - fraction);
    down = m < 0;
    if (down)
      m = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(m));
  }
  if (negative)
    r = -r;
  if (m > 0)
    r = Scale(r, m, down);
  value = r;
  return true;
}

inline double ToDouble(long double v) {
  if (!(std::fabs(v) < kDoubleLimit))
    RaiseOverflow();
  return static_cast<double>(v);
}

// R: nearest integer, ties to even; false outside the signed 64-bit range. Doubles beyond 2^52
// are integers already, so testing the range before rounding is the same as after.
inline bool RoundToInt64(double v, std::int64_t& r) {
  if (!(v >= -0x1p63 && v < 0x1p63))
    return false;
#if defined(__SSE2__)
  r = _mm_cvtsd_si64(_mm_set_sd(v)); // rounds by the current mode: to nearest, ties to even
#else
  r = static_cast<std::int64_t>(std::nearbyint(v));
#endif
  return true;
}

inline std::int32_t Shift(std::int64_t r, std::int64_t origin) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(r) +
                                                              static_cast<std::uint64_t>(origin)));
}

} // namespace

// The reading steps over the buffer of `sub`. Everything but the refill is inline, so ReadPath
// runs them straight on the buffer.
struct TReader {
  static TFilePosition Here(const TInputFile& s) {
    return {s.line_, s.base_ + static_cast<std::int64_t>(s.pos_) - s.lineStart_ + 1};
  }

  static void Fail(TInputFile& s, std::uint16_t code) {
    s.failure_ = Here(s);
    InOutRes = code;
  }

  // Called with the buffer used up; the next byte, or -1 when the data has ended or the read
  // failed (then InOutRes holds its code).
  [[gnu::noinline]] static int Refill(TInputFile& s) {
    s.base_ += static_cast<std::int64_t>(s.count_);
    s.pos_ = 0;
    s.count_ = 0;
    if (s.ended_)
      return -1;
    if (s.fd < 0) {
      Fail(s, 103);
      return -1;
    }
    for (;;) {
      const ssize_t n = ::read(s.fd, s.buffer_.get(), s.blockSize_);
      if (n > 0) {
        s.count_ = static_cast<std::size_t>(n);
        s.buffer_[s.count_] = 0; // a low byte ends every scan at the block's end
        return s.buffer_[0];
      }
      if (n == 0) {
        s.ended_ = true;
        return -1;
      }
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking standard input: wait for it rather than take "no data yet" as an end.
        pollfd p{s.fd, POLLIN, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR)
          continue;
      }
      Fail(s, IoCodeFromErrno(errno));
      return -1;
    }
  }

  static int Peek(TInputFile& s) { return s.pos_ < s.count_ ? s.buffer_[s.pos_] : Refill(s); }

  static void NewLine(TInputFile& s) {
    ++s.line_;
    s.lineStart_ = s.base_ + static_cast<std::int64_t>(s.pos_);
  }

  static bool AtInputEnd(TInputFile& s) {
    if (InOutRes != 0)
      return true;
    const int c = Peek(s);
    return c < 0 || c == kCtrlZ;
  }

  static bool AtLineEnd(TInputFile& s) {
    if (InOutRes != 0)
      return true;
    for (;;) {
      const int c = Peek(s);
      if (c == ' ' || c == '\t') {
        ++s.pos_;
        continue;
      }
      return c < 0 || c == '\r' || c == '\n' || c == kCtrlZ;
    }
  }

  static void SkipLine(TInputFile& s) {
    if (InOutRes != 0)
      return;
    const int c = Peek(s);
    if (c == '\r') {
      ++s.pos_;
      NewLine(s);
      if (Peek(s) == '\n') {
        ++s.pos_;
        s.lineStart_ = s.base_ + static_cast<std::int64_t>(s.pos_);
      }
    } else if (c == '\n') {
      ++s.pos_;
      NewLine(s);
    }
  }

  static long double ReadCoordinate(TInputFile& s) {
    if (InOutRes != 0)
      return 0;
    int c = Peek(s);
    if (c >= 0 && c <= 0x20 && c != kCtrlZ) {
      // Separators, across line ends; a CR LF pair is one line end.
      bool afterCr = false;
      do {
        ++s.pos_;
        if (c == '\n') {
          if (!afterCr)
            ++s.line_;
          s.lineStart_ = s.base_ + static_cast<std::int64_t>(s.pos_);
          afterCr = false;
        } else {
          afterCr = c == '\r';
          if (afterCr)
            NewLine(s);
        }
        c = Peek(s);
      } while (c >= 0 && c <= 0x20 && c != kCtrlZ);
      if (c < 0)
        return 0; // only separators were left (or a read failed, which stays pending)
    }
    if (c < 0 || c == kCtrlZ) {
      // An empty token; a refused read keeps its own code and place.
      if (InOutRes == 0)
        Fail(s, 106);
      return 0;
    }
    s.failure_ = Here(s);
    long double value;
    if (PlainNumber(s, value))
      return value;
    return Token(s);
  }

  // The common token, a decimal number of at most 19 digits without exponent that ends inside the
  // block, parsed in one pass. It gives the same value as ParseToken: the digits are exact in 64
  // bits, and 10^k for k < 20 is exact, as repeated multiplication makes it too.
  static bool PlainNumber(TInputFile& s, long double& value) {
    static constexpr long double kExactPower[20] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                                    1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                                    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
    const unsigned char* b = s.buffer_.get();
    std::size_t i = s.pos_;
    const bool negative = b[i] == '-';
    if (negative || b[i] == '+')
      ++i;
    const std::size_t first = i;
    std::uint64_t u = 0;
    for (unsigned d; (d = Digit(b[i])) < 10 && i - first < 19; ++i)
      u = u * 10 + d;
    std::size_t digits = i - first;
    std::size_t fraction = 0;
    if (b[i] == '.') {
      const std::size_t point = ++i;
      for (unsigned d; (d = Digit(b[i])) < 10 && digits < 19; ++i, ++digits)
        u = u * 10 + d;
      fraction = i - point;
    }
    // Anything else (an exponent, more digits, a stray byte, the block's end) takes the full road.
    if (digits == 0 || b[i] > 0x20 || i >= s.count_)
      return false;
    s.pos_ = i;
    long double r = static_cast<long double>(u);
    if (negative)
      r = -r;
    value = fraction == 0 ? r : r / kExactPower[fraction];
    return true;
  }

  [[gnu::noinline]] static long double Token(TInputFile& s) {
    const unsigned char* b = s.buffer_.get();
    const std::size_t start = s.pos_;
    const std::size_t limit = std::min(s.count_, start + kMaxToken);
    std::size_t end = start;
    while (end < limit && b[end] > 0x20)
      ++end;
    long double value = 0;
    bool wellFormed;
    if (end < s.count_ || end - start == kMaxToken) {
      s.pos_ = end;
      wellFormed = ParseToken(b + start, end - start, value);
    } else {
      // The token runs on into the next block.
      unsigned char token[kMaxToken];
      std::size_t n = end - start;
      std::memcpy(token, b + start, n);
      s.pos_ = end;
      while (n < kMaxToken) {
        const int t = Peek(s);
        if (t <= 0x20)
          break;
        token[n++] = static_cast<unsigned char>(t);
        ++s.pos_;
      }
      wellFormed = ParseToken(token, n, value);
    }
    if (!wellFormed) {
      if (InOutRes == 0)
        InOutRes = 106;
      return 0;
    }
    return value;
  }

  static void Open(TInputFile& sub, const char* path);
  static void Close(TInputFile& sub);
  static void ClearFailure(TInputFile& s) { s.failure_ = {}; }

  static void Attach(TInputFile& s, int fd, bool owned) {
    if (!s.buffer_) {
      try {
        s.buffer_ = std::make_unique_for_overwrite<unsigned char[]>(s.blockSize_ + 1);
      } catch (const std::bad_alloc&) {
        if (owned)
          ::close(fd);
        RaiseOutOfMemory();
      }
    }
    s.fd = fd;
    s.owned_ = owned;
    s.pos_ = 0;
    s.count_ = 0;
    s.base_ = 0;
    s.ended_ = false;
    s.line_ = 1;
    s.lineStart_ = 0;
  }

  static void Check() {
    if (InOutRes != 0)
      CheckIoResult();
  }

  // Doubles the capacity as push_back would, but lets a large list live on huge pages: a long
  // file otherwise spends most of its time faulting in fresh 4 KiB pages of the list.
  [[gnu::noinline]] static void Grow(TPath& cesta) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t capacity = std::max<std::size_t>(cesta.capacity() * 2, 256);
    if (capacity * sizeof(TPoint) < 2 * kHugePage) {
      cesta.reserve(capacity);
      return;
    }
    TPath bigger;
    bigger.reserve(capacity);
    const auto from = reinterpret_cast<std::uintptr_t>(bigger.data());
    const std::uintptr_t first = (from + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (from + capacity * sizeof(TPoint)) & ~(kHugePage - 1);
    if (last > first)
      ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // only advice
    bigger.insert(bigger.end(), cesta.begin(), cesta.end());
    cesta.swap(bigger);
  }

  static TPath ReadPath(TInputFile& s) {
    TPath cesta;
    s.failure_ = Here(s);
    for (;;) {
      const bool end = AtInputEnd(s);
      Check();
      if (end)
        return cesta;
      double x = 0;
      double y = 0;
      TFilePosition xAt;
      TFilePosition yAt;
      while (!AtLineEnd(s)) {
        long double v = ReadCoordinate(s);
        Check();
        xAt = s.failure_;
        x = ToDouble(v);
        v = ReadCoordinate(s);
        Check();
        yAt = s.failure_;
        y = ToDouble(v);
      }
      SkipLine(s);
      Check();
      std::int64_t rx;
      std::int64_t ry;
      if (!RoundToInt64(x, rx)) {
        s.failure_ = xAt;
        RaiseMathError(reInvalidOp);
      }
      if (!RoundToInt64(-y, ry)) {
        s.failure_ = yAt;
        RaiseMathError(reInvalidOp);
      }
      try {
        if (cesta.size() == cesta.capacity())
          Grow(cesta);
        cesta.push_back({Shift(rx, 400), Shift(ry, 300)});
      } catch (const std::bad_alloc&) {
        s.failure_ = Here(s);
        RaiseOutOfMemory();
      }
    }
  }
};

TInputFile::TInputFile(std::size_t blockSize) : blockSize_(std::max<std::size_t>(blockSize, 1)) {}

TInputFile::~TInputFile() {
  CloseInput(*this);
}

std::uint16_t IoCodeFromErrno(int error) {
  // Each system error takes the code of the condition it stands for.
  switch (error) {
  case ENOENT:
    return 2;   // file not found
  case ENOTDIR: // a directory part of the path is missing or not a directory
  case ENAMETOOLONG:
  case ELOOP:
    return 3; // path not found / unusable name
  case EMFILE:
  case ENFILE:
    return 4; // too many open files
  case EACCES:
  case EPERM:
  case EISDIR:
  case EBUSY:
  case ETXTBSY:
  case EWOULDBLOCK:
    return 5; // access denied, or held by another opener (sharing violation)
  case EBADF:
    return 6; // invalid handle
  case ENOMEM:
    return 8; // not enough memory
  case ENOSPC:
  case EDQUOT:
    return 101; // disk full
  case ENXIO:
  case ENODEV:
  case ENOMEDIUM:
    return 152; // device not ready
  case EIO:
    return 161; // read fault
  default:
    return 162; // general device failure
  }
}

void OpenInput(TInputFile& sub) {
  OpenInputPath(sub, "vstup.txt");
}

void OpenInputPath(TInputFile& sub, const char* path) {
  TReader::Open(sub, path);
}

void TReader::Open(TInputFile& sub, const char* path) {
  Close(sub);
  sub.failure_ = {};
  int fd;
  do
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    // open() takes a directory for reading, and sharing is approached by an exclusive lock that
    // every other opener using locks respects.
    std::uint16_t code = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0)
      code = IoCodeFromErrno(errno);
    else if (S_ISDIR(st.st_mode))
      code = 5;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP &&
             errno != EINVAL) // a file system without locks: read it unshared
      code = errno == EWOULDBLOCK ? 5 : IoCodeFromErrno(errno);
    if (code != 0) {
      ::close(fd);
      InOutRes = code;
    } else {
      Attach(sub, fd, true);
    }
  } else {
    InOutRes = IoCodeFromErrno(errno);
  }
  CheckIoResult();
}

void OpenInputDescriptor(TInputFile& sub, int fd) {
  TReader::Close(sub);
  TReader::ClearFailure(sub);
  TReader::Attach(sub, fd, false);
}

TPath ReadPath(TInputFile& sub) {
  return TReader::ReadPath(sub);
}

void CloseInput(TInputFile& sub) {
  TReader::Close(sub);
}

void TReader::Close(TInputFile& sub) {
  if (sub.fd >= 0 && sub.owned_)
    ::close(sub.fd); // closing drops the lock with the descriptor
  sub.fd = -1;
  sub.owned_ = false;
  sub.pos_ = 0;
  sub.count_ = 0;
}

bool AtInputEnd(TInputFile& sub) {
  return TReader::AtInputEnd(sub);
}
bool AtLineEnd(TInputFile& sub) {
  return TReader::AtLineEnd(sub);
}
long double ReadCoordinate(TInputFile& sub) {
  return TReader::ReadCoordinate(sub);
}
void SkipLine(TInputFile& sub) {
  TReader::SkipLine(sub);
}

bool ParseNumber(const unsigned char* token, std::size_t length, long double& value) {
  return length <= kMaxToken && ParseToken(token, length, value);
}

} // namespace pathplot
