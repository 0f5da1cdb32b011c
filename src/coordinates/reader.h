// Reading the coordinate file into the point list.
#pragma once

#include <cstdint>
#include <vector>

namespace pathplot {

// A point of the drawing surface, in pixels.
struct TPoint {
  std::int32_t X;
  std::int32_t Y;
};

// The point list `cesta`.
using TPath = std::vector<TPoint>;

// The open input `sub`; closes its file when it goes away.
class TInputFile {
public:
  TInputFile() = default;
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  ~TInputFile();

  int fd = -1;
};

// Opens "vstup.txt" in the working directory for reading, held exclusively.
void OpenInput(TInputFile& sub);
// Reads the whole file into the point list.
TPath ReadPath(TInputFile& sub);
// Closes the file if it is open; never fails.
void CloseInput(TInputFile& sub);

} // namespace pathplot
