// The error dialog's texts, the same in every implementation.
#include "toolkit/dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace pathplot {
namespace {

// The two \r at the start leave an empty line between message and instructions.
const std::string kTail =
    "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.";

// A full stop is added unless the last character is one, so a.b gets it; an empty message gets
// none and leaves the instructions alone.
TEST(DialogText, MessageThenInstructions) {
  struct {
    const char* message;
    std::string text;
  } const rows[] = {
      {"File not found", "File not found." + kTail},
      {"Ends with a stop.", "Ends with a stop." + kTail},
      {"a.b", "a.b." + kTail},
      {"", kTail},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ExceptionDialogText(row.message), row.text) << '"' << row.message << '"';
}

// Only the last extension goes, and only from the name: a.b.c gives a.b, and the dot in /x.y/prog
// cuts nothing.
TEST(DialogTitle, ExecutableNameWithoutFolderAndExtension) {
  struct {
    const char* path;
    const char* title;
  } const rows[] = {
      {"/usr/bin/pathplot", "pathplot"},
      {"/opt/pathplot.exe", "pathplot"},
      {"/opt/a.b.c", "a.b"},
      {"/x.y/prog", "prog"},
      {"prog", "prog"},
      {"prog.bin", "prog"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(TitleFromExecutable(row.path), row.title) << row.path;
}

} // namespace
} // namespace pathplot
