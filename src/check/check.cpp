#include "check/check.h"

#include "check/diagnosis.h"
#include "check/output.h"
#include "plot/plot.h"
#include "raster/png.h"
#include "svg/svg.h"
#include "system/system.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include <getopt.h>
#include <unistd.h>

namespace pathplot {

namespace {

constexpr const char* kUsage =
    "usage: pathplot-check [--points] [--png OUT] [--svg OUT] FILE   (FILE may be - for standard "
    "input)";

constexpr const char* kHelp =
    "Reads a pathplot coordinate file as the program's \"vykresli\" does and reports its points,\n"
    "or where and why it fails.\n"
    "\n"
    "  FILE            the coordinate file; - reads standard input\n"
    "      --points    list the points as \"X Y\" lines of surface pixels instead of the summary\n"
    "      --png=OUT   also draw the path on a fresh white surface, as one press of \"vykresli\"\n"
    "                  does, and write it as a PNG file to OUT; - writes it to standard output\n"
    "                  (the summary is then left out)\n"
    "      --svg=OUT   the same drawing as an SVG document, its path in surface pixels, to\n"
    "                  OUT; - writes it to standard output. --png and --svg may be given\n"
    "                  together: the file is read once\n"
    "  -h, --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when the file reads, 1 when it fails or OUT cannot be written, 2 for a usage\n"
    "error.\n"
    "\n"
    "Example:\n"
    "  pathplot-check --png=plot.png vstup.txt\n"
    "      reads vstup.txt, prints how many points it has and where, and draws them in plot.png\n";

// Long options have values beyond any byte, so that getopt_long's optopt tells them from a short
// option.
enum : int { kPngOption = 256, kPointsOption, kHelpOption, kVersionOption, kSvgOption };

constexpr option kOptions[] = {
    {"png", required_argument, nullptr, kPngOption},
    {"points", no_argument, nullptr, kPointsOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {"svg", required_argument, nullptr, kSvgOption},
    {nullptr, 0, nullptr, 0},
};

// Writes to `out` with `write`, which gives the outcome of a step of its own or nothing, and
// flushes it; the outcome, with the system's reason of a failed write where it gave one.
template <typename Write> TWriteOutcome Output(std::ostream& out, Write write) {
  TWriteOutcome written = write();
  if (written.Written() && !out.flush())
    written = StreamFailure(out);
  return written;
}

// Takes optarg as the OUT of `option`: what is wrong with it, or nothing.
std::string TakeOutput(const char* option, bool& given, std::string& out) {
  if (given)
    return std::string(option) + " may be given only once";
  if (*optarg == '\0')
    return std::string(option) + " needs a file name";
  given = true;
  out = optarg;
  return {};
}

} // namespace

TCheckRequest ParseCheckArguments(int argc, const char* const* argv, TCheckOptions& options,
                                  std::string& error) {
  // getopt_long reorders the vector it reads (FILE may come before the options): it gets a copy.
  // It never writes to the strings themselves.
  std::vector<char*> args;
  args.reserve(static_cast<std::size_t>(argc) + 1);
  for (int i = 0; i < argc; ++i)
    args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  // optind 0 starts getopt_long afresh, so that the command can run again in the same process.
  optind = 0;
  opterr = 0;
  bool png = false, svg = false;
  for (int c; (c = ::getopt_long(argc, args.data(), ":h", kOptions, nullptr)) != -1;) {
    switch (c) {
    case 'h':
    case kHelpOption:
      return TCheckRequest::Help;
    case kVersionOption:
      return TCheckRequest::Version;
    case kPointsOption:
      options.Points = true;
      break;
    case kPngOption:
    case kSvgOption:
      error = TakeOutput(c == kPngOption ? "--png" : "--svg", c == kPngOption ? png : svg,
                         c == kPngOption ? options.Png : options.Svg);
      if (!error.empty())
        return TCheckRequest::UsageError;
      break;
    case ':':
      error = std::string(args[static_cast<std::size_t>(optind - 1)]) + " needs a value";
      return TCheckRequest::UsageError;
    default:
      if (optopt >= kPngOption)
        error = std::string("--") + kOptions[optopt - kPngOption].name + " takes no value";
      else if (optopt != 0)
        error = "unknown option " + QuoteName(std::string{'-', static_cast<char>(optopt)});
      else
        error = "unknown option " + QuoteName(args[static_cast<std::size_t>(optind - 1)]);
      return TCheckRequest::UsageError;
    }
  }
  if (optind == argc) {
    error = "no FILE given";
    return TCheckRequest::UsageError;
  }
  if (optind + 1 < argc) {
    error = "only one FILE may be given";
    return TCheckRequest::UsageError;
  }
  options.File = args[static_cast<std::size_t>(optind)];
  if (options.Points && options.Png == "-") {
    error = "--points and --png - would both write to standard output";
    return TCheckRequest::UsageError;
  }
  return TCheckRequest::Check;
}

bool ValueFollows(std::string_view argument) {
  if (!argument.starts_with("--") || argument.size() == 2 ||
      argument.find('=') != std::string_view::npos)
    return false;
  const std::string_view name = argument.substr(2);
  const option* named = nullptr;
  int prefixed = 0;
  for (const option& o : kOptions) {
    if (o.name != nullptr && name == o.name) {
      named = &o;
      prefixed = 1;
      break;
    }
    if (o.name != nullptr && std::string_view(o.name).starts_with(name)) {
      named = &o;
      ++prefixed;
    }
  }
  // A prefix of two options names neither.
  return prefixed == 1 && named->has_arg == required_argument;
}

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

// Two points at a time, each register [X, Y, X, Y], as SSE2 has it: a branch-free minimum and
// maximum in a few instructions a point, where the reader gives a point in a few dozen.
void TPathSummary::Take(std::span<const TPoint> points) {
  static_assert(sizeof(TPoint) == 8 && offsetof(TPoint, Y) == 4);
  if (points.empty())
    return;
  if (count_ == 0) {
    x0_ = x1_ = points[0].X;
    y0_ = y1_ = points[0].Y;
  }
  count_ += points.size();
  __m128i low = _mm_set_epi32(y0_, x0_, y0_, x0_);
  __m128i high = _mm_set_epi32(y1_, x1_, y1_, x1_);
  const auto bound = [&](__m128i v) {
    const __m128i below = _mm_cmplt_epi32(v, low);
    low = _mm_or_si128(_mm_and_si128(below, v), _mm_andnot_si128(below, low));
    const __m128i above = _mm_cmpgt_epi32(v, high);
    high = _mm_or_si128(_mm_and_si128(above, v), _mm_andnot_si128(above, high));
  };
  std::size_t i = 0;
  for (; i + 2 <= points.size(); i += 2)
    bound(_mm_loadu_si128(reinterpret_cast<const __m128i*>(points.data() + i)));
  if (i < points.size())
    bound(_mm_set_epi32(points[i].Y, points[i].X, points[i].Y, points[i].X));
  bound(_mm_shuffle_epi32(low, 0x4E)); // the other half's bounds: [X, Y] of the two halves met
  bound(_mm_shuffle_epi32(high, 0x4E));
  x0_ = _mm_cvtsi128_si32(low);
  y0_ = _mm_cvtsi128_si32(_mm_srli_si128(low, 4));
  x1_ = _mm_cvtsi128_si32(high);
  y1_ = _mm_cvtsi128_si32(_mm_srli_si128(high, 4));
}

void TPathSummary::Join(const TPathSummary& other) {
  if (other.count_ == 0)
    return;
  if (count_ == 0) {
    *this = other;
    return;
  }
  count_ += other.count_;
  x0_ = std::min(x0_, other.x0_);
  x1_ = std::max(x1_, other.x1_);
  y0_ = std::min(y0_, other.y0_);
  y1_ = std::max(y1_, other.y1_);
}

std::string TPathSummary::Text(const std::string& file) const {
  std::string text =
      QuoteName(file) + ": " + std::to_string(count_) + (count_ == 1 ? " point" : " points");
  if (count_ == 0)
    return text;
  return text + ", x " + std::to_string(x0_) + ".." + std::to_string(x1_) + ", y " +
         std::to_string(y0_) + ".." + std::to_string(y1_);
}

TPointListing::TPointListing(std::size_t memory) : memory_(memory) {}

TPointListing::~TPointListing() = default;

void TPointListing::Take(std::span<const TPoint> points) {
  std::size_t used = text_.size();
  try {
    text_.resize(used + points.size() * kLineBytes);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  for (const TPoint& p : points) {
    char* at = text_.data() + used;
    at = std::to_chars(at, at + 11, p.X).ptr;
    *at++ = ' ';
    at = std::to_chars(at, at + 11, p.Y).ptr;
    *at++ = '\n';
    used = static_cast<std::size_t>(at - text_.data());
  }
  text_.resize(used);
  if (text_.size() >= memory_)
    Spool();
}

void TPointListing::Spool() {
  failure_ = spool_.Append(text_);
  text_.clear();
  if (!failure_.Written())
    Stop();
}

TWriteOutcome TPointListing::WriteTo(std::ostream& out) const {
  if (const TWriteOutcome copied = spool_.CopyTo(out); !copied.Written())
    return copied;
  out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  return {};
}

namespace {

// Whether OUT is standard output: "-", or a name that leads to it, which is standard output too.
bool ToStandardOutput(const std::string& name, const TCallerDescriptors& caller) {
  return name == "-" || (!name.empty() && CallerDescriptor(name.c_str(), caller) == STDOUT_FILENO);
}

// Where the outputs go: to standard output or not, for --png and --svg.
struct TOutputsTo {
  bool png = false, svg = false;
};

// What is wrong with a request whose arguments parse well but whose outputs collide, or nothing.
std::string Collision(const TCheckOptions& options, TOutputsTo toOut) {
  if (options.Points && (toOut.png || toOut.svg))
    return "--points and " + std::string(toOut.png ? "--png " : "--svg ") +
           QuoteName(toOut.png ? options.Png : options.Svg) +
           " would both write to standard output";
  if (toOut.png && toOut.svg)
    return "--png " + QuoteName(options.Png) + " and --svg " + QuoteName(options.Svg) +
           " would both write to standard output";
  for (const std::string* out : {&options.Png, &options.Svg}) {
    if (!out->empty() && *out != "-" && SameFileAsInput(out->c_str(), options.File))
      return QuoteName(*out) + " and " + QuoteName(options.File) + " are the same file: the " +
             (out == &options.Png ? "PNG" : "SVG") + " would replace the input";
  }
  if (!options.Png.empty() && !toOut.png && !toOut.svg &&
      (options.Png == options.Svg || SameFileAsInput(options.Svg.c_str(), options.Png)))
    return "--png " + QuoteName(options.Png) + " and --svg " + QuoteName(options.Svg) +
           " are the same file";
  return {};
}

// The path as an SVG document's <path> elements, as it is read: a part of them made apart, read
// side by side. The text goes from the writer to the output's text as it grows; a failure of the
// text's temporary file stops it.
class TSvgPart final : public TPointSink {
public:
  TSvgPart() = default;

  void Take(std::span<const TPoint> points) override {
    if (Stopped())
      Stop();
    path_.Take(points);
    if (path_.Text().size() >= kHeld)
      Flush();
    if (Stopped())
      Stop();
  }
  // The parts after the first are read on threads of their own, which make no files (a temporary
  // that must be named is the main line's to undo): their temporary files are made here, on the
  // thread that reads the file. The first part is read on that thread, and a file read in one
  // part needs none while its text fits in memory.
  // The first part takes the text so far, and with it the start of a long document beside OUT.
  // A temporary that cannot be made fails the whole text at once: it failed before any line was
  // read, so before anything that the reading meets.
  TSvgPart NewPart() {
    TSvgPart part;
    if (partsMade_++ == 0) {
      std::swap(part.text_, text_);
    } else {
      part.path_ = path_.NewPart();
      part.text_.MakeTemporary();
      if (part.text_.Failed()) {
        text_.TakeFailure(part.text_);
        part.MarkStopped();
      }
    }
    return part;
  }
  void Join(TSvgPart& later) {
    path_.Seam(later.path_);
    Flush();
    text_.Splice(later.text_);
    path_.Follow(std::move(later.path_));
  }
  TOutputText& Text() { return text_; }
  // Ends the last element; the whole text is then in Text().
  void Finish() {
    path_.Finish();
    Flush();
  }

private:
  static constexpr std::size_t kHeld = 1 << 16;

  void Flush() {
    text_.Append(path_.Text());
    path_.ClearText();
    if (text_.Failed())
      MarkStopped();
  }

  TSvgPathText path_;
  TOutputText text_;
  std::size_t partsMade_ = 0;
};

// What the check makes of the points in its one pass: the listing for --points, else the summary,
// the drawing for --png, and the document for --svg. The listing takes the points in file order;
// the rest add up from parts read side by side, so only a check without a listing makes parts.
class TCheckPart final : public TPointSink {
public:
  TCheckPart(TPointListing* listing, TCanvas* canvas, TSvgPart* svg)
      : listing_(listing), svg_(svg) {
    if (canvas != nullptr)
      drawing_.emplace(*canvas);
  }

  // The first of its outputs that stops, keeping its failure, stops the reading.
  void Take(std::span<const TPoint> points) override {
    if (listing_ != nullptr)
      listing_->Take(points);
    else
      summary_.Take(points);
    if (drawing_)
      drawing_->Take(points);
    if (svg_ != nullptr)
      svg_->Take(points);
  }
  TCheckPart NewPart() const {
    TCheckPart part(nullptr, nullptr, nullptr);
    if (drawing_)
      part.drawing_.emplace(drawing_->NewPart());
    if (svg_ != nullptr) {
      part.ownSvg_ = std::make_unique<TSvgPart>(svg_->NewPart());
      part.svg_ = part.ownSvg_.get();
    }
    return part;
  }
  void Join(TCheckPart& later) {
    summary_.Join(later.summary_);
    if (drawing_ && later.drawing_)
      drawing_->Join(*later.drawing_);
    if (svg_ != nullptr && later.svg_ != nullptr)
      svg_->Join(*later.svg_);
  }
  // Puts the drawing on its canvas and ends the document's path; gives the summary.
  const TPathSummary& Finish() {
    if (drawing_)
      drawing_->Finish();
    if (svg_ != nullptr)
      svg_->Finish();
    return summary_;
  }

private:
  TPointListing* listing_;
  TPathSummary summary_;
  std::optional<TPathDrawing> drawing_;
  TSvgPart* svg_;
  std::unique_ptr<TSvgPart> ownSvg_; // a part's own
};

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
        out << "pathplot-check " PATHPLOT_VERSION "\n";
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
