#include "check/check.h"

#include "plot/plot.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>

#include <unistd.h>

namespace pathplot {

namespace {

constexpr const char* kUsage =
    "usage: pathplot-check [--points] [--png OUT.png] FILE   (FILE may be - for standard input)";

// The options, one row each: a new option is one more row (and a field in TCheckOptions). An
// option with a value takes the next argument.
struct TOption {
  const char* name;
  bool takesValue;
  void (*apply)(TCheckOptions&, const char* value);
};

constexpr TOption kOptions[] = {
    {"--points", false, [](TCheckOptions& o, const char*) { o.Points = true; }},
    {"--png", true, [](TCheckOptions& o, const char* value) { o.Png = value; }},
};

} // namespace

bool ParseCheckArguments(int argc, const char* const* argv, TCheckOptions& options, bool& help,
                         std::string& error) {
  help = false;
  bool haveFile = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
        continue;
      }
      if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        help = true;
        return true;
      }
      const TOption* option =
          std::find_if(std::begin(kOptions), std::end(kOptions),
                       [&](const TOption& o) { return std::strcmp(o.name, arg) == 0; });
      if (option == std::end(kOptions)) {
        error = std::string("unknown option ") + arg;
        return false;
      }
      const char* value = nullptr;
      if (option->takesValue) {
        if (i + 1 >= argc) {
          error = std::string(arg) + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      option->apply(options, value);
      continue;
    }
    if (haveFile) {
      error = "only one FILE may be given";
      return false;
    }
    options.File = arg;
    haveFile = true;
  }
  if (!haveFile) {
    error = "no FILE given";
    return false;
  }
  return true;
}

TPath ReadCheckInput(const std::string& file, TFilePosition& where) {
  TInputFile sub;
  where = {};
  try {
    if (file == "-")
      OpenInputDescriptor(sub, STDIN_FILENO);
    else
      OpenInputPath(sub, file.c_str());
    return ReadPath(sub);
  } catch (...) {
    where = sub.failure;
    throw;
  }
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

std::string Summarize(const std::string& file, const TPath& cesta) {
  std::string text =
      file + ": " + std::to_string(cesta.size()) + (cesta.size() == 1 ? " point" : " points");
  if (cesta.empty())
    return text;
  std::int32_t x0 = cesta[0].X, x1 = x0, y0 = cesta[0].Y, y1 = y0;
  for (const TPoint& p : cesta) {
    x0 = std::min(x0, p.X);
    x1 = std::max(x1, p.X);
    y0 = std::min(y0, p.Y);
    y1 = std::max(y1, p.Y);
  }
  return text + ", x " + std::to_string(x0) + ".." + std::to_string(x1) + ", y " +
         std::to_string(y0) + ".." + std::to_string(y1);
}

void WritePoints(const TPath& cesta, std::ostream& out) {
  // Formatted in large chunks: a listing of millions of points must not cost a call per line.
  constexpr std::size_t kChunk = 1 << 16;
  char buffer[kChunk + 32]; // room for one more line beyond the chunk
  std::size_t used = 0;
  for (const TPoint& p : cesta) {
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

int RunCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  TCheckOptions options;
  bool help = false;
  std::string error;
  if (!ParseCheckArguments(argc, argv, options, help, error)) {
    err << "pathplot-check: " << error << '\n' << kUsage << '\n';
    return 2;
  }
  if (help) {
    out << kUsage << '\n';
    return 0;
  }
  TPath cesta;
  TFilePosition where;
  try {
    cesta = ReadCheckInput(options.File, where);
  } catch (const Exception& failure) {
    err << DescribeFailure(options.File, failure, where) << '\n';
    return 1;
  }
  if (!options.Png.empty()) {
    bool written = false;
    try {
      written = SaveFreshPlot(cesta, options.Png);
    } catch (const Exception& failure) {
      err << DescribeFailure(options.Png, failure, {}) << '\n';
      return 1;
    }
    if (!written) {
      err << "pathplot-check: cannot write " << options.Png << '\n';
      return 1;
    }
  }
  if (options.Points)
    WritePoints(cesta, out);
  else
    out << Summarize(options.File, cesta) << '\n';
  out.flush();
  if (!out) {
    err << "pathplot-check: cannot write the output\n";
    return 1;
  }
  return 0;
}

} // namespace pathplot
