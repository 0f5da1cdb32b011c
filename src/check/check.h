// The pathplot-check command: reads a coordinate file with the program's reader and reports.
#pragma once

#include <iosfwd>
#include <string>

#include "coordinates/reader.h"
#include "failures/failures.h"

namespace pathplot {

struct TCheckOptions {
  bool Points = false; // --points: list the points instead of the summary
  std::string Png;     // --png OUT.png: also render the path as one plot would, into OUT.png
  std::string File;    // the input; "-" is standard input
};

// Fills `options` from the arguments after the program name; false with a reason in `error` on a
// usage error. `--help` sets `help`.
bool ParseCheckArguments(int argc, const char* const* argv, TCheckOptions& options, bool& help,
                         std::string& error);

// Reads `file` ("-" for standard input) into the point list; raises the reader's failures and
// leaves where they arose in `where` (line 0 for the open).
TPath ReadCheckInput(const std::string& file, TFilePosition& where);

// "FILE:LINE:COLUMN: MESSAGE", or "FILE: MESSAGE" for line 0; I/O failures add " (I/O error N)".
std::string DescribeFailure(const std::string& file, const Exception& failure,
                            const TFilePosition& where);

// "FILE: N points, x A..B, y C..D" (only "FILE: 0 points" for none).
std::string Summarize(const std::string& file, const TPath& cesta);

// One "X Y" line per point.
void WritePoints(const TPath& cesta, std::ostream& out);

// The whole command; returns its exit status: 0 read, 1 failed, 2 usage error.
int RunCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace pathplot
