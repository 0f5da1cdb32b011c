// The command's run: FILE read in one pass into what the arguments ask for, the outputs made and
// each written whole, the report, and the words of its messages. The command line is
// command_line.cpp's; what the pass makes of the points, sinks.cpp's.
#include "check/check.h"

#include "check/command_line.h"
#include "check/diagnosis.h"
#include "check/output.h"
#include "check/sinks.h"
#include "plot/plot.h"
#include "raster/png.h"
#include "svg/svg.h"
#include "system/system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace pathplot {

void OpenCheckInput(TInputFile& sub, const std::string& file) {
  if (file == "-")
    OpenInputDescriptor(sub, STDIN_FILENO);
  else
    OpenInputPath(sub, file.c_str(), TInputLock::Shared);
}

std::string QuoteName(std::string_view name) {
  if (!NeedsQuotes(name))
    return std::string(name);
  std::ostringstream quoted;
  PutQuotedName(quoted, name);
  return quoted.str();
}

std::string DescribeFailure(const std::string& file, const Exception& failure,
                            const TFilePosition& where) {
  std::string text = QuoteName(file);
  if (where.Line > 0)
    text += ':' + std::to_string(where.Line) + ':' + std::to_string(where.Column);
  text += ": ";
  text += failure.Message;
  if (const auto* io = dynamic_cast<const EInOutError*>(&failure))
    text += " (I/O error " + std::to_string(io->ErrorCode) + ')';
  return text;
}

std::string DescribeWrap(const std::string& file, const TWrap& wrap) {
  if (wrap.Kind == TWrapKind::None)
    return {};
  std::string text = "pathplot-check: note: " + QuoteName(file) + ':' +
                     std::to_string(wrap.At.Line) + ':' + std::to_string(wrap.At.Column) + ": ";
  if (wrap.Kind == TWrapKind::Exponent)
    return text + "the number's exponent is beyond the 32-bit range and wraps around\n";
  // y is -R(-y), which may be 2^63.
  const auto magnitude = static_cast<std::uint64_t>(wrap.Rounded);
  const std::string value = wrap.Kind == TWrapKind::X ? std::to_string(wrap.Rounded)
                            : wrap.Rounded > 0        ? '-' + std::to_string(magnitude)
                                                      : std::to_string(0 - magnitude);
  const bool x = wrap.Kind == TWrapKind::X;
  return text + (x ? "x = " : "y = ") + value + " puts " + (x ? 'X' : 'Y') +
         " beyond the 32-bit range of a pixel: it wraps around to " + std::to_string(wrap.Pixel) +
         '\n';
}

std::string DescribeSystemError(const std::string& file, TSystemError error) {
  // The one error that the lock gives: someone else holds the file, the window for its plot.
  return "pathplot-check: " + QuoteName(file) + ": " +
         (HeldByAnotherProgram(error) ? "held open by another program" : SystemErrorText(error));
}

namespace {

// Writes to `out` with `write`, which gives the outcome of a step of its own or nothing, and
// flushes it; the outcome, with the system's reason of a failed write where it gave one.
template <typename Write> TWriteOutcome Output(std::ostream& out, Write write) {
  TWriteOutcome written = write();
  if (written.Written() && !out.flush())
    written = StreamFailure(out);
  return written;
}

// What one pass over FILE gives.
struct TReadResult {
  TPathSummary summary;
  std::optional<TRaster> picture; // for --png
  std::optional<TOutputText> svg; // for --svg: the whole document
  TWrap wrap;
};

// Reports the failure of an output's temporary met while the input was read, once the input is
// closed; false for none. One that stopped the reading came before anything that the reading met
// after it; one made before the reading began comes before a failure of the reading.
bool OutputFailed(TInputFile& sub, const TPointListing& listing, std::optional<TSvgPart>& svg,
                  std::ostream& err) {
  const TWriteOutcome failed = !listing.Failure().Written() ? listing.Failure()
                               : svg                        ? svg->Text().Failure()
                                                            : TWriteOutcome{};
  if (failed.Written())
    return false;
  CloseInput(sub);
  ReportWriteFailure(err, failed);
  return true;
}

// Reads FILE into the listing for --points, else into the summary, into the picture for --png and
// into the document for --svg; false, and the message, when it fails.
bool Read(const TCheckOptions& options, TReadResult& result, TPointListing& listing,
          std::ostream& err) {
  // The input is closed, and its lock let go, before anything is written: a reader of the output
  // that takes its time does not keep the file from the window.
  TInputFile sub;
  std::optional<TSvgPart> svg;
  try {
    OpenCheckInput(sub, options.File);
    std::optional<TFreshSurface> surface;
    if (!options.Png.empty())
      surface.emplace();
    if (!options.Svg.empty()) {
      svg.emplace();
      if (options.Svg != "-")
        svg->Text().SpoolBeside(options.Svg.c_str());
      svg->Text().Append(SvgHead(options.File == "-" ? "standard input" : options.File));
    }
    TCheckPart whole(options.Points ? &listing : nullptr, surface ? &surface->Canvas() : nullptr,
                     svg ? &*svg : nullptr);
    ReadPath(sub, whole, options.Points ? TReadOrder::InOrder : TReadOrder::SideBySide);
    if (OutputFailed(sub, listing, svg, err))
      return false;
    result.summary = whole.Finish();
    result.wrap = sub.wrap;
    if (surface)
      result.picture = surface->Raster();
    if (svg) {
      svg->Text().Append(SvgTail());
      if (OutputFailed(sub, listing, svg, err))
        return false;
      result.svg.emplace(std::move(svg->Text()));
    }
  } catch (const EInvalidOperation& failure) {
    // The canvas's own failure comes only once the whole file has read well.
    CloseInput(sub);
    err << DescribeFailure(options.Png, failure, {}) << '\n';
    return false;
  } catch (const Exception& failure) {
    if (OutputFailed(sub, listing, svg, err))
      return false;
    CloseInput(sub);
    if (sub.error != 0)
      err << DescribeSystemError(options.File, {sub.error}) << '\n';
    err << DescribeFailure(options.File, failure, sub.failure) << '\n';
    ShowFailingLine(err, options.File, failure, sub);
    return false;
  }
  return true;
}

// One output of the check, --png or --svg, and its text.
struct TOutput {
  const std::string* name;
  bool toOut;
  TOutputText text;
};

// The outputs that the read made, the picture encoded as a PNG; false, and the message, when it
// cannot be.
bool Outputs(const TCheckOptions& options, TOutputsTo toOut, TReadResult& read,
             std::vector<TOutput>& outputs, std::ostream& err) {
  if (read.picture) {
    std::optional<std::string> png = EncodePng(*read.picture);
    if (!png) {
      ReportWriteFailure(
          err, TWriteOutcome::WithoutReason(TWriteOutcome::TStep::Write, options.Png.c_str()));
      return false;
    }
    outputs.push_back({&options.Png, toOut.png, TOutputText(std::move(*png))});
  }
  if (read.svg)
    outputs.push_back({&options.Svg, toOut.svg, std::move(*read.svg)});
  return true;
}

// Reads FILE and reports it; for --png and --svg, draws it and writes OUT.
int Check(const TCheckOptions& options, TOutputsTo toOut, const TCallerDescriptors& caller,
          std::ostream& out, std::ostream& err) {
  // One pass: the points go to the summary or the listing, and to the picture and the document,
  // as they are read.
  TReadResult read;
  TPointListing listing;
  if (!Read(options, read, listing, err))
    return 1;
  std::vector<TOutput> outputs;
  if (!Outputs(options, toOut, read, outputs, err))
    return 1;
  // Standard output takes the output sent there, alone, or else the summary or the listing.
  const auto sent = std::find_if(outputs.begin(), outputs.end(),
                                 [](const TOutput& output) { return output.toOut; });
  const auto report = [&] {
    const TWriteOutcome reported = Output(out, [&] {
      if (sent != outputs.end())
        return sent->text.WriteTo(out);
      if (options.Points)
        return listing.WriteTo(out);
      out << read.summary.Text(options.File) << '\n';
      return TWriteOutcome{};
    });
    if (!reported.Written())
      ReportWriteFailure(err, reported, sent != outputs.end() ? sent->name->c_str() : nullptr);
    return reported.Written();
  };
  // Each OUT is replaced whole or not at all, one after the other: everything that can fail comes
  // before it is replaced, and the report before the first is.
  bool reported = false;
  for (const TOutput& output : outputs) {
    if (output.toOut)
      continue;
    TOutputFile file(caller);
    const TWriteOutcome staged = file.Stage(output.name->c_str(), output.text);
    if (!staged.Written()) {
      ReportWriteFailure(err, staged, output.name->c_str());
      return 1;
    }
    if (!reported && !report())
      return 1;
    reported = true;
    const TWriteOutcome committed = file.Commit();
    if (!committed.Written()) {
      ReportWriteFailure(err, committed, output.name->c_str());
      return 1;
    }
  }
  if (!reported && !report())
    return 1;
  // A file that reads well but wrapped around says so last, on stderr: the output stays as it is.
  err << DescribeWrap(options.File, read.wrap);
  return 0;
}

int Command(int argc, const char* const* argv, const TCallerDescriptors& caller, std::ostream& out,
            std::ostream& err) {
  TCheckOptions options;
  std::string error;
  TCheckRequest request = ParseCheckArguments(argc, argv, options, error);
  const TOutputsTo toOut{ToStandardOutput(options.Png, caller),
                         ToStandardOutput(options.Svg, caller)};
  if (request == TCheckRequest::Check) {
    error = Collision(options, toOut);
    if (!error.empty())
      request = TCheckRequest::UsageError;
  }
  switch (request) {
  case TCheckRequest::UsageError:
    err << "pathplot-check: " << error << '\n'
        << kUsage << "\nTry 'pathplot-check --help' for more information.\n";
    return 2;
  case TCheckRequest::Help:
  case TCheckRequest::Version: {
    const TWriteOutcome written = Output(out, [&] {
      if (request == TCheckRequest::Help)
        out << kUsage << "\n\n" << kHelp;
      else
        out << kVersion;
      return TWriteOutcome{};
    });
    if (!written.Written())
      ReportWriteFailure(err, written);
    return written.Written() ? 0 : 1;
  }
  case TCheckRequest::Check:
    break;
  }
  return Check(options, toOut, caller, out, err);
}

} // namespace

int RunCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    // Before the command opens anything of its own.
    const TCallerDescriptors caller = TCallerDescriptors::Taken();
    return Command(argc, argv, caller, out, err);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the reader, which reports its own: nothing has been written yet.
    err << "pathplot-check: " << std::strerror(ENOMEM) << '\n';
    return 1;
  }
}

} // namespace pathplot
