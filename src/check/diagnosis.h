// What pathplot-check shows under a failure's "FILE:LINE:COLUMN: MESSAGE" line: the line that
// failed, its invisible and non-ASCII bytes escaped, a caret under the column, and a hint at the
// usual culprit when one is found there.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "coordinates/input.h"
#include "failures/failures.h"

namespace pathplot {

// Bytes of a long line shown before and from the failing byte; the rest of it is cut.
inline constexpr std::int64_t kShownBefore = 32;
inline constexpr std::int64_t kShownFrom = 40;

// A stretch of the failing line as read back from the file.
struct TLineExcerpt {
  std::string Bytes;          // from FirstColumn on, at most to the line's end
  std::int64_t FirstColumn{}; // the column of Bytes[0]; 1 when the excerpt begins the line
  bool CutAfter = false;      // the line goes on behind Bytes
};

// The lines to show for a failure at `where` in the excerpt, each ending in a line end: the line
// with its number, the caret, and a hint when a culprit is found at the column.
std::string DiagnoseLine(const TLineExcerpt& excerpt, const TFilePosition& where);

// Reads the stretch of the failing line back from `fd` (an offset read, which leaves the
// descriptor's own offset alone); false when the descriptor is no regular file (a pipe's bytes
// are gone once read).
bool ReadExcerpt(int fd, const TFilePosition& where, TLineExcerpt& excerpt);

// Writes the diagnosis of a failure that the file's bytes caused (a token that is no number, a
// number out of range) to `err`, reading the line again from `file` ("-" is standard input).
// Writes nothing for other failures, nor when the line cannot be read again.
void ShowFailingLine(std::ostream& err, const std::string& file, const Exception& failure,
                     const TInputFile& sub);

} // namespace pathplot
