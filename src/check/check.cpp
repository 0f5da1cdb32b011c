#include "check/check.h"

#include "check/output.h"
#include "plot/plot.h"
#include "raster/png.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>
#include <vector>

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathplot {

namespace {

constexpr const char* kUsage =
    "usage: pathplot-check [--points] [--png OUT] FILE   (FILE may be - for standard input)";

constexpr const char* kHelp =
    "Reads a pathplot coordinate file as the program's \"vykresli\" does and reports its points,\n"
    "or where and why it fails.\n"
    "\n"
    "  FILE            the coordinate file; - reads standard input\n"
    "      --points    list the points as \"X Y\" lines of surface pixels instead of the summary\n"
    "      --png=OUT   also draw the path on a fresh white surface, as one press of \"vykresli\"\n"
    "                  does, and write it as a PNG file to OUT; - writes it to standard output\n"
    "                  (the summary is then left out)\n"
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
enum : int { kPngOption = 256, kPointsOption, kHelpOption, kVersionOption };

constexpr option kOptions[] = {
    {"png", required_argument, nullptr, kPngOption},
    {"points", no_argument, nullptr, kPointsOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// Whether `png` names the very file that `file` does (standard input's file for "-").
bool SameFile(const std::string& file, const std::string& png) {
  struct stat in, out;
  const int read = file == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(file.c_str(), &in);
  return read == 0 && ::stat(png.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

// Writes the PNG's bytes to `png`, or to `out` for "-"; false when they could not all be written,
// with the system's reason in `err` where it gave one.
bool WritePng(const std::string& png, const std::string& bytes, std::ostream& out,
              std::ostream& err) {
  if (png == "-")
    return static_cast<bool>(
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush());
  const TWriteOutcome written = WriteFileWhole(png.c_str(), bytes);
  if (written.Signal != 0)
    err << "pathplot-check: " << png << ": " << ::strsignal(written.Signal) << '\n';
  else if (written.Error != 0)
    err << DescribeSystemError(png, written.Error) << '\n';
  return written.Written();
}

} // namespace

TCheckRequest ParseCheckArguments(int argc, const char* const* argv, TCheckOptions& options,
                                  std::string& error) {
  // getopt_long reorders the vector it reads (FILE may come before the options): it gets a copy.
  // It never writes to the strings themselves.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
    args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  // optind 0 starts getopt_long afresh, so that the command can run again in the same process.
  optind = 0;
  opterr = 0;
  bool png = false;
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
      if (png) {
        error = "--png may be given only once";
        return TCheckRequest::UsageError;
      }
      if (*optarg == '\0') {
        error = "--png needs a file name";
        return TCheckRequest::UsageError;
      }
      png = true;
      options.Png = optarg;
      break;
    case ':':
      error = std::string(args[static_cast<std::size_t>(optind - 1)]) + " needs a value";
      return TCheckRequest::UsageError;
    default:
      if (optopt >= kPngOption)
        error = std::string("--") + kOptions[optopt - kPngOption].name + " takes no value";
      else if (optopt != 0)
        error = std::string("unknown option -") + static_cast<char>(optopt);
      else
        error = std::string("unknown option ") + args[static_cast<std::size_t>(optind - 1)];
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

void OpenCheckInput(TInputFile& sub, const std::string& file) {
  if (file == "-")
    OpenInputDescriptor(sub, STDIN_FILENO);
  else
    OpenInputPath(sub, file.c_str(), TInputLock::Shared);
}

std::string DescribeFailure(const std::string& file, const Exception& failure,
                            const TFilePosition& where) {
  std::string text = file;
  if (where.Line > 0)
    text += ':' + std::to_string(where.Line) + ':' + std::to_string(where.Column);
  text += ": ";
  text += failure.Message;
  if (const auto* io = dynamic_cast<const EInOutError*>(&failure))
    text += " (I/O error " + std::to_string(io->ErrorCode) + ')';
  return text;
}

std::string DescribeSystemError(const std::string& file, int error) {
  // The one error number that the lock gives: someone else holds the file, the window for its
  // plot.
  return "pathplot-check: " + file + ": " +
         (error == EWOULDBLOCK ? "held open by another program" : std::strerror(error));
}

void TPathSummary::Take(std::span<const TPoint> points) {
  if (points.empty())
    return;
  if (count_ == 0) {
    x0_ = x1_ = points[0].X;
    y0_ = y1_ = points[0].Y;
  }
  count_ += points.size();
  for (const TPoint& p : points) {
    x0_ = std::min(x0_, p.X);
    x1_ = std::max(x1_, p.X);
    y0_ = std::min(y0_, p.Y);
    y1_ = std::max(y1_, p.Y);
  }
}

std::string TPathSummary::Text(const std::string& file) const {
  std::string text = file + ": " + std::to_string(count_) + (count_ == 1 ? " point" : " points");
  if (count_ == 0)
    return text;
  return text + ", x " + std::to_string(x0_) + ".." + std::to_string(x1_) + ", y " +
         std::to_string(y0_) + ".." + std::to_string(y1_);
}

void TPointListing::Take(std::span<const TPoint> points) {
  try {
    cesta_.insert(cesta_.end(), points.begin(), points.end());
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

void TPointListing::WriteTo(std::ostream& out) const {
  // Formatted in large chunks: a listing of millions of points must not cost a call per line.
  constexpr std::size_t kChunk = 1 << 16;
  char buffer[kChunk + 32]; // room for one more line beyond the chunk
  std::size_t used = 0;
  for (const TPoint& p : cesta_) {
    char* at = buffer + used;
    at = std::to_chars(at, at + 11, p.X).ptr;
    *at++ = ' ';
    at = std::to_chars(at, at + 11, p.Y).ptr;
    *at++ = '\n';
    used = static_cast<std::size_t>(at - buffer);
    if (used >= kChunk) {
      out.write(buffer, static_cast<std::streamsize>(used));
      used = 0;
    }
  }
  out.write(buffer, static_cast<std::streamsize>(used));
}

namespace {

int Command(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  TCheckOptions options;
  std::string error;
  TCheckRequest request = ParseCheckArguments(argc, argv, options, error);
  if (request == TCheckRequest::Check && !options.Png.empty() && options.Png != "-" &&
      SameFile(options.File, options.Png)) {
    error = options.Png + " and " + options.File +
            " are the same file: the PNG would replace the input";
    request = TCheckRequest::UsageError;
  }
  switch (request) {
  case TCheckRequest::UsageError:
    err << "pathplot-check: " << error << '\n'
        << kUsage << "\nTry 'pathplot-check --help' for more information.\n";
    return 2;
  case TCheckRequest::Help:
    out << kUsage << "\n\n" << kHelp;
    return out.flush() ? 0 : 1;
  case TCheckRequest::Version:
    out << "pathplot-check " PATHPLOT_VERSION "\n";
    return out.flush() ? 0 : 1;
  case TCheckRequest::Check:
    break;
  }
  // One pass: the points go to the summary or the listing, and to the picture, as they are read.
  TPathSummary summary;
  TPointListing listing;
  TPointSink& report = options.Points ? static_cast<TPointSink&>(listing) : summary;
  TInputFile sub;
  std::optional<TRaster> picture;
  try {
    OpenCheckInput(sub, options.File);
    if (options.Png.empty())
      ReadPath(sub, report);
    else
      picture = RenderFreshPlot(sub, report);
  } catch (const EInvalidOperation& failure) {
    // The canvas's own failure comes only once the whole file has read well.
    err << DescribeFailure(options.Png, failure, {}) << '\n';
    return 1;
  } catch (const Exception& failure) {
    if (sub.error != 0)
      err << DescribeSystemError(options.File, sub.error) << '\n';
    err << DescribeFailure(options.File, failure, sub.failure) << '\n';
    return 1;
  }
  if (picture) {
    const std::optional<std::string> png = EncodePng(*picture);
    if (!png || !WritePng(options.Png, *png, out, err)) {
      err << "pathplot-check: cannot write " << options.Png << '\n';
      return 1;
    }
    if (options.Png == "-")
      return 0; // standard output carries the picture alone
  }
  if (options.Points)
    listing.WriteTo(out);
  else
    out << summary.Text(options.File) << '\n';
  out.flush();
  if (!out) {
    err << "pathplot-check: cannot write the output\n";
    return 1;
  }
  return 0;
}

} // namespace

int RunCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    return Command(argc, argv, out, err);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the reader, which reports its own: nothing has been written yet.
    err << "pathplot-check: " << std::strerror(ENOMEM) << '\n';
    return 1;
  }
}

} // namespace pathplot
