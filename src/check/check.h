// The pathplot-check command: reads a coordinate file with the program's reader and reports.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "check/output.h"
#include "coordinates/input.h"
#include "coordinates/path.h"
#include "failures/failures.h"
#include "plot/plot.h"

namespace pathplot {

struct TCheckOptions {
  bool Points = false; // --points: list the points instead of the summary
  std::string Png;     // --png OUT: also render the path as one plot would, as a PNG into OUT
  std::string Svg;     // --svg OUT: the same drawing as an SVG document into OUT
  std::string File;    // the input; "-" is standard input
};

// What the arguments ask for.
enum class TCheckRequest { Check, Help, Version, UsageError };

// Fills `options` from the whole argument vector (GNU conventions: options before or after FILE,
// `--png OUT` or `--png=OUT`, the same for --svg, `--` ends the options); a usage error leaves its
// reason in `error`.
TCheckRequest ParseCheckArguments(int argc, const char* const* argv, TCheckOptions& options,
                                  std::string& error);

// Whether `argument` is a long option, named in full or by a prefix that names it alone, whose
// value is the next argument: what follows it is a value, not a FILE.
bool ValueFollows(std::string_view argument);

// Opens `file` ("-" for standard input) for reading, sharing it with other readers; raises the
// open's failure, leaving the system's error number behind it in `sub.error`.
void OpenCheckInput(TInputFile& sub, const std::string& file);

// `name` as diagnostics show it: as given, or, when it holds a control character such as a line
// end, quoted as the shell would take it back ('a'$'\n''b').
std::string QuoteName(std::string_view name);

// "FILE:LINE:COLUMN: MESSAGE", or "FILE: MESSAGE" for line 0; I/O failures add " (I/O error N)".
std::string DescribeFailure(const std::string& file, const Exception& failure,
                            const TFilePosition& where);

// "pathplot-check: note: FILE:LINE:COLUMN: ..." naming the wrap-around, with a line end; empty for
// none.
std::string DescribeWrap(const std::string& file, const TWrap& wrap);

// "pathplot-check: FILE: REASON" with the system's words for `error`.
std::string DescribeSystemError(const std::string& file, TSystemError error);

// Sums the points up as they are read: their count and their bounding box. Summaries of a file's
// parts, read side by side, add up to the summary of the whole (PathPart).
class TPathSummary final : public TPointSink {
public:
  void Take(std::span<const TPoint> points) override;
  TPathSummary NewPart() const { return {}; }
  void Join(const TPathSummary& other);
  // "FILE: N points, x A..B, y C..D" (only "FILE: 0 points" for none), FILE quoted as names in
  // messages are, so that the line stays one line.
  std::string Text(const std::string& file) const;

private:
  std::uint64_t count_ = 0;
  std::int32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
};

// Keeps the listing of the points as "X Y" lines to write it once the whole file has read well: a
// listing never ends in the middle of a file that fails. Past `memory` bytes, the text goes to a
// temporary file in $TMPDIR (or /tmp): a temporary that cannot be made or written stops the
// listing, which keeps that failure.
class TPointListing final : public TPointSink {
public:
  static constexpr std::size_t kMemory = 4 << 20;

  explicit TPointListing(std::size_t memory = kMemory);
  TPointListing(const TPointListing&) = delete;
  TPointListing& operator=(const TPointListing&) = delete;
  ~TPointListing();

  void Take(std::span<const TPoint> points) override;
  // The failure of the temporary that stopped it; Written() for none.
  const TWriteOutcome& Failure() const { return failure_; }
  // The failure of `out`, or of reading the temporary back.
  TWriteOutcome WriteTo(std::ostream& out) const;

private:
  static constexpr std::size_t kLineBytes = 24; // two 32-bit numbers, a blank and a line end
  void Spool();

  std::string text_;
  std::size_t memory_;
  TSpoolFile spool_;
  TWriteOutcome failure_; // names the spool's folder, which lives as long as the listing
};

// The whole command; returns its exit status: 0 read, 1 failed, 2 usage error.
int RunCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace pathplot
