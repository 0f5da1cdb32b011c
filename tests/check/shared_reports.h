// What pathplot-check reports of a file where the answer is the same on every platform: the
// table that the Linux and the Windows tests of the command both run.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

} // namespace pathplot::test
