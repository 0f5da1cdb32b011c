// What pathplot-check reports of a file where the answer is the same on every platform: the
// tables that the Linux and the Windows tests of the command both run, each through its own way of
// starting the command.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check/outcome.h"

namespace pathplot::test {

// The files in the folder where the command runs, name and content.
inline const std::vector<std::pair<std::string, std::string>> kReportFiles = {
    {"vstup.txt", "-2 -2\r\n3 4\r\n1.5 2.5\r\n"},
    {"empty.txt", ""},
    {"bad.txt", "1 2\n\n0 0 1e999999 0\n"},
    {"data.txt", "0 0\n1e300 0\n"},
    {"--points", "1 2\n"},
};

struct TReport {
  std::vector<std::string> args;
  std::string input; // standard input
  int status;
  std::string out;
  std::string err;
};

inline const std::vector<TReport> kSharedReports = {
    {{"vstup.txt"}, "", 0, "vstup.txt: 3 points, x 398..403, y 296..302\n", ""},
    {{"--points", "vstup.txt"}, "", 0, "398 302\n403 296\n402 298\n", ""},
    {{"empty.txt"}, "", 0, "empty.txt: 0 points\n", ""},
    {{"--", "--points"}, "", 0, "--points: 1 point, x 401..401, y 298..298\n", ""},
    {{"-"}, "10 20\n", 0, "-: 1 point, x 410..410, y 280..280\n", ""},
    // Standard input carries bytes as they are: a CR LF stays two bytes, a Ctrl-Z ends the data.
    {{"--points", "-"},
     "1 2\r\n3 4\x1a"
     "5 6\n",
     0,
     "401 298\n403 296\n",
     ""},
    // Under a failure that the bytes caused: the line, and a caret under the column.
    {{"--points", "-"},
     "1 2\n3 $\n",
     1,
     "",
     "-:2:3: Invalid input (I/O error 106)\n 2 | 3 $\n   |   ^\n"},
    {{"bad.txt"},
     "",
     1,
     "",
     "bad.txt:3:5: Floating point overflow\n 3 | 0 0 1e999999 0\n   |     ^\n"},
    {{"data.txt"},
     "",
     1,
     "",
     "data.txt:2:1: Invalid floating point operation\n 2 | 1e300 0\n   | ^\n"},
    {{"--png=vstup.txt", "vstup.txt"},
     "",
     2,
     "",
     "pathplot-check: vstup.txt and vstup.txt are the same file: the PNG would replace the "
     "input\n"
     "usage: pathplot-check [--points] [--png OUT] [--svg OUT] FILE   (FILE may be - for standard "
     "input)\n"
     "Try 'pathplot-check --help' for more information.\n"},
};

// Expects kSharedReports of `check`, which runs the command with ARGS and standard input INPUT in
// a folder that holds kReportFiles: check(args, input) -> Outcome.
template <typename Check> void ExpectSharedReports(const Check& check) {
  for (const TReport& c : kSharedReports) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(check(c.args, c.input), (Outcome{c.status, c.out, c.err}));
  }
}

// Standard input read from where it stands, at byte `from`, as after a program before has read
// its start: a failure at the first byte read is told from the bytes read there, not from the
// file's first bytes.
struct TInputFromWhereItStands {
  std::string input;
  std::int64_t from;
  std::string hint;
};

inline const std::vector<TInputFromWhereItStands> kInputsFromWhereTheyStand = {
    {"\xEF\xBB\xBFx y\n", 3, "hint: a header line: the file holds numbers only, remove the line\n"},
    {"1 2\n\xEF\xBB\xBF"
     "5 6\n",
     4,
     "hint: the file begins with a UTF-8 byte order mark (\\xEF\\xBB\\xBF): save it without "
     "one\n"},
};

// Expects the hints of kInputsFromWhereTheyStand of `check`, which runs `pathplot-check -` with
// standard input INPUT standing at byte FROM: check(input, from) -> Outcome.
template <typename Check> void ExpectHintsFromWhereInputStood(const Check& check) {
  for (const TInputFromWhereItStands& c : kInputsFromWhereTheyStand) {
    SCOPED_TRACE(c.input);
    const Outcome run = check(c.input, c.from);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("-:1:1: Invalid input (I/O error 106)\n")) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.hint)) << run.err;
  }
}

} // namespace pathplot::test
