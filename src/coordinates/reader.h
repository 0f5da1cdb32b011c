// Reading the coordinate file into the point list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace pathplot {

// Numbers are built in x87 extended precision; the results are defined bit for bit by it.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit extended format");

// A point of the drawing surface, in pixels.
struct TPoint {
  std::int32_t X;
  std::int32_t Y;

  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// The point list `cesta`.
using TPath = std::vector<TPoint>;

// Where in the file a failure arose: 1-based line and byte column. Line 0 means nowhere (the open).
struct TFilePosition {
  std::int64_t Line = 0;
  std::int64_t Column = 0;

  friend bool operator==(const TFilePosition&, const TFilePosition&) = default;
};

// Bytes asked of the system per read. Any size gives the same result.
inline constexpr std::size_t kDefaultBlockSize = 64 * 1024;

// The open input `sub`; closes its file when it goes away.
class TInputFile {
public:
  explicit TInputFile(std::size_t blockSize = kDefaultBlockSize);
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  ~TInputFile();

  bool IsOpen() const { return fd >= 0; }
  std::size_t BlockSize() const { return blockSize_; }
  // Where the last failure of the reader arose; meaningful only right after a failure.
  TFilePosition FailurePosition() const { return failure_; }

  int fd = -1;

private:
  friend struct TReader;

  std::size_t blockSize_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t pos_ = 0;        // read position in the buffer
  std::size_t count_ = 0;      // valid bytes in the buffer
  std::int64_t base_ = 0;      // file offset of buffer_[0]
  bool ended_ = false;         // the system reported the end of the data
  bool owned_ = false;         // the descriptor is closed by CloseInput
  std::int64_t line_ = 1;      // line of the read position
  std::int64_t lineStart_ = 0; // file offset of that line's first byte
  TFilePosition failure_;
};

// Opens "vstup.txt" in the working directory for reading, held exclusively.
void OpenInput(TInputFile& sub);
// The same open for any path.
void OpenInputPath(TInputFile& sub, const char* path);
// Reads from a descriptor that is already open (standard input, a pipe); it is neither locked nor
// closed by the reader.
void OpenInputDescriptor(TInputFile& sub, int fd);
// Reads the whole file into the point list.
TPath ReadPath(TInputFile& sub);
// Closes the file if it is open; never fails.
void CloseInput(TInputFile& sub);

// The reading steps of ReadPath, each on the read position of `sub`.
bool AtInputEnd(TInputFile& sub);
bool AtLineEnd(TInputFile& sub);
long double ReadCoordinate(TInputFile& sub);
void SkipLine(TInputFile& sub);
// Value of a number token of at most 255 bytes; false when it is malformed. Raises EOverflow for a
// value beyond the extended range.
bool ParseNumber(const unsigned char* token, std::size_t length, long double& value);

// The I/O code for a system error number (errno) of an open or a read.
std::uint16_t IoCodeFromErrno(int error);

} // namespace pathplot
