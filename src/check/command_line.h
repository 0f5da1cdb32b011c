// What the run needs of the command line beyond ParseCheckArguments (check.h): the usage, help
// and version texts, and the checks on the names of the outputs, which need the caller's
// descriptors and so come after the parsing.
#pragma once

#include "check/check.h"
#include "check/output.h"

#include <string>

namespace pathplot {

// The usage line that a usage error and --help show, the help that follows it, and the --version
// line.
extern const char* const kUsage;
extern const char* const kHelp;
extern const char* const kVersion;

// Whether OUT is standard output: "-", or a name that leads to it, which is standard output too.
bool ToStandardOutput(const std::string& name, const TCallerDescriptors& caller);

// Where the outputs go: to standard output or not, for --png and --svg.
struct TOutputsTo {
  bool png = false, svg = false;
};

// What is wrong with a request whose arguments parse well but whose outputs collide, or nothing.
std::string Collision(const TCheckOptions& options, TOutputsTo toOut);

} // namespace pathplot
