// The command line: the usage, help and version texts, the long options, the parsing of the
// arguments into TCheckOptions by GNU conventions, and the checks on the OUT names: whether one is
// standard output, and whether two outputs, or an output and FILE, are one file.
#include "check/command_line.h"

#include "check/check.h"
#include "check/output.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <getopt.h>
#include <unistd.h>

namespace pathplot {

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

constexpr const char* kVersion = "pathplot-check " PATHPLOT_VERSION "\n";

namespace {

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

bool ToStandardOutput(const std::string& name, const TCallerDescriptors& caller) {
  return name == "-" || (!name.empty() && CallerDescriptor(name.c_str(), caller) == STDOUT_FILENO);
}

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

} // namespace pathplot
