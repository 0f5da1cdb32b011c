// The input file `sub`: opening, locking, the block buffer and its refill.
#pragma once

#include "failures/failures.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pathplot {

// Where in the file a failure arose: 1-based line and byte column. Line 0 means nowhere (the open).
struct TFilePosition {
  std::int64_t Line = 0;
  std::int64_t Column = 0;
  // The file offset of the line's first byte, so that the line can be read again to be shown.
  std::int64_t LineStart = 0;

  // In one file the line start follows from the line.
  friend bool operator==(const TFilePosition& a, const TFilePosition& b) {
    return a.Line == b.Line && a.Column == b.Column;
  }
};

// A value that the reader takes modulo 2^32 where it leaves the signed 32-bit range: a point's
// pixel coordinate, or a number's exponent (with the scale count made from it).
enum class TWrapKind : std::uint8_t { None, X, Y, Exponent };

// The earliest place in the file where a value wrapped around, and what it was.
struct TWrap {
  TWrapKind Kind = TWrapKind::None;
  TFilePosition At; // where the number begins
  // For X and Y: R(x), or R(-y), before it is moved to the origin, and the pixel it wrapped to.
  std::int64_t Rounded = 0;
  std::int32_t Pixel = 0;

  friend bool operator==(const TWrap&, const TWrap&) = default;
};

// The bytes behind the block's sentinel that can be read, so that a scan may load a whole word
// where the data ends.
inline constexpr std::size_t kLookAhead = 64;

// Bytes asked of the system per read. Any size gives the same result.
inline constexpr std::size_t kDefaultBlockSize = std::size_t{64} * 1024;

// The open input `sub`: a descriptor and the block it was last read into. Closes its file when it
// goes away.
//
// The reader moves through it with the cursor below; input.cpp alone opens, refills and closes.
// What the cursor keeps true:
// - after every refill the byte behind the data, buffer[count], is 0: a sentinel below every token
//   byte, so that a scan within the block needs no bounds test; the kLookAhead bytes behind it can
//   be loaded, as by a scan that looks at many bytes at once, but what they hold decides nothing;
// - `line` is the line of the read position and `lineStart` the file offset of its first byte;
// - `failure` is where the last failure arose, set together with the pending I/O result;
// - `wrap` is the earliest wrap-around met so far, noted only when one happens.
struct TInputFile {
  explicit TInputFile(std::size_t size = kDefaultBlockSize);
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  ~TInputFile();

  bool IsOpen() const { return fd >= 0; }
  // The file offset of the read position.
  std::int64_t Offset() const { return base + static_cast<std::int64_t>(pos); }
  // The file position of the read position.
  TFilePosition Here() const { return {line, Offset() - lineStart + 1, lineStart}; }

  // The byte at the read position, or -1 at the end of the data or after a failed read.
  int Peek();
  // Consumes the byte at the read position, which Peek has shown.
  void Next() { ++pos; }
  // The bytes of the block from the read position on, and the end of its data; the sentinel
  // stands at End(). Empty before the first refill and after the last.
  const unsigned char* Cursor() const { return buffer.get() + pos; }
  const unsigned char* End() const { return buffer.get() + count; }
  // Moves the read position to p, within the block at or after Cursor().
  void MoveTo(const unsigned char* p) { pos = static_cast<std::size_t>(p - buffer.get()); }
  // Moves the line count on by `lines`; the newest line starts at the read position.
  void StartLines(std::int64_t lines) {
    line += lines;
    lineStart = Offset();
  }
  // Records `code` as the pending I/O result, failing at `at` (by default the read position).
  void Fail(std::uint16_t code, TFilePosition at) {
    failure = at;
    InOutRes = code;
  }
  void Fail(std::uint16_t code) { Fail(code, Here()); }
  // Keeps `w` if it lies before the wrap noted so far, or none was. Only called on a wrap.
  void NoteWrap(const TWrap& w) {
    if (wrap.Kind == TWrapKind::None || w.At.Line < wrap.At.Line ||
        (w.At.Line == wrap.At.Line && w.At.Column < wrap.At.Column))
      wrap = w;
  }
  // Whoever reads the file beside this input has asked it to stop: its data counts as ended.
  bool Abandoned() const { return abandon != nullptr && abandon->load(std::memory_order_relaxed); }

  int fd = -1;
  bool owned = false;      // the descriptor is closed by CloseInput
  bool positioned = false; // read at `base` (pread), leaving the descriptor's offset alone
  std::size_t blockSize;
  std::unique_ptr<unsigned char[]> buffer; // blockSize bytes, the sentinel, kLookAhead
  std::size_t pos = 0;                     // read position in the buffer
  std::size_t count = 0;                   // valid bytes in the buffer
  std::int64_t base = 0;                   // file offset of buffer[0]
  bool ended = false;                      // the system reported the end of the data
  std::int64_t line = 1;                   // line of the read position
  std::int64_t lineStart = 0;              // file offset of that line's first byte
  TFilePosition failure;
  TWrap wrap;
  // The system's error number behind the last failed open or read, 0 when the system gave none
  // (a token that is not a number). EWOULDBLOCK: another opener holds the file.
  int error = 0;
  // Set by a reader of other parts of the file when this one's reading is of no more use.
  const std::atomic<bool>* abandon = nullptr;
};

// How the file is held while it is read: the plot holds it alone; a reader that only looks at the
// file shares it with everyone but the plot, writers included.
enum class TInputLock { Exclusive, Shared };

// Opens "vstup.txt" in the working directory for reading, held exclusively.
void OpenInput(TInputFile& sub);
// The same open for any path. The open never waits: a FIFO that no one writes reads as empty.
void OpenInputPath(TInputFile& sub, const char* path, TInputLock lock = TInputLock::Exclusive);
// Reads from a descriptor that is already open (standard input, a pipe), from where it stands, as
// if a line began there; it is neither locked nor closed by the reader.
void OpenInputDescriptor(TInputFile& sub, int fd);
// Reads a regular file's descriptor from `offset` on, as if a line began there, without moving
// the descriptor's own offset: several inputs can read one file side by side. Neither locked nor
// closed by the reader.
void OpenInputAt(TInputFile& sub, int fd, std::int64_t offset);
// Closes the file if it is open; never fails.
void CloseInput(TInputFile& sub);
// Leaves the descriptor's own offset at `offset`, where reading up to there would have left it:
// for an input read elsewhere (at offsets, side by side). Does nothing for a stream.
void PassInputTo(TInputFile& sub, std::int64_t offset);

// Called with the buffer used up: reads the next block and returns its first byte, or -1 when the
// data has ended, the read failed (then InOutRes holds its code) or the input is abandoned.
int RefillInput(TInputFile& sub);

inline int TInputFile::Peek() {
  return pos < count ? buffer[pos] : RefillInput(*this);
}

// The I/O code for a system error number (errno) of an open or a read.
std::uint16_t IoCodeFromErrno(int error);

} // namespace pathplot
