// The pathplot-check command: reads a coordinate file with the program's reader and reports.
#pragma once

#include <iosfwd>
#include <string>

#include "coordinates/reader.h"
#include "failures/failures.h"

namespace pathplot {

struct TCheckOptions {
  bool Points = false; // --points: list the points instead of the summary
  std::string Png;     // --png OUT: also render the path as one plot would, as a PNG into OUT
  std::string File;    // the input; "-" is standard input
};

// What the arguments ask for.
enum class TCheckRequest { Check, Help, Version, UsageError };

// Fills `options` from the whole argument vector (GNU conventions: options before or after FILE,
// `--png OUT` or `--png=OUT`, `--` ends the options); a usage error leaves its reason in `error`.
TCheckRequest ParseCheckArguments(int argc, const char* const* argv, TCheckOptions& options,
                                  std::string& error);

// Reads `file` ("-" for standard input) into the point list, sharing the file with other readers;
// raises the reader's failures and leaves where they arose in `where` (line 0 for the open) and
// the system's error number behind them in `error` (0 for none).
TPath ReadCheckInput(const std::string& file, TFilePosition& where, int& error);

// "FILE:LINE:COLUMN: MESSAGE", or "FILE: MESSAGE" for line 0; I/O failures add " (I/O error N)".
std::string DescribeFailure(const std::string& file, const Exception& failure,
                            const TFilePosition& where);

// "pathplot-check: FILE: REASON" with the system's words for `error`.
std::string DescribeSystemError(const std::string& file, int error);

// "FILE: N points, x A..B, y C..D" (only "FILE: 0 points" for none).
std::string Summarize(const std::string& file, const TPath& cesta);

// One "X Y" line per point.
void WritePoints(const TPath& cesta, std::ostream& out);

// The whole command; returns its exit status: 0 read, 1 failed, 2 usage error.
int RunCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace pathplot
