// The pathplot-check command: reads a coordinate file with the program's reader and reports.
#pragma once

#include <iosfwd>
#include <string>

#include "coordinates/input.h"
#include "coordinates/path.h"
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

// Opens `file` ("-" for standard input) for reading, sharing it with other readers; raises the
// open's failure, leaving the system's error number behind it in `sub.error`.
void OpenCheckInput(TInputFile& sub, const std::string& file);

// "FILE:LINE:COLUMN: MESSAGE", or "FILE: MESSAGE" for line 0; I/O failures add " (I/O error N)".
std::string DescribeFailure(const std::string& file, const Exception& failure,
                            const TFilePosition& where);

// "pathplot-check: FILE: REASON" with the system's words for `error`.
std::string DescribeSystemError(const std::string& file, int error);

// Sums the points up as they are read: their count and their bounding box.
class TPathSummary final : public TPointSink {
public:
  void Take(std::span<const TPoint> points) override;
  // "FILE: N points, x A..B, y C..D" (only "FILE: 0 points" for none).
  std::string Text(const std::string& file) const;

private:
  std::uint64_t count_ = 0;
  std::int32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
};

// Keeps the points to list them as "X Y" lines once the whole file has read well: a listing
// never ends in the middle of a file that fails.
class TPointListing final : public TPointSink {
public:
  void Take(std::span<const TPoint> points) override;
  void WriteTo(std::ostream& out) const;

private:
  TPath cesta_;
};

// The whole command; returns its exit status: 0 read, 1 failed, 2 usage error.
int RunCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace pathplot
