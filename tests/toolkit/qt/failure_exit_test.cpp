// What the user meets when a failure escapes: the dialog, the answer, and the exit status, seen
// from outside a real process.
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pathplot {
namespace {

const QString kProgram = QStringLiteral(FAILURE_PROGRAM_PATH);
const std::string kTitle = QFileInfo(kProgram).fileName().toStdString();

// The dialog as the program prints it, with its line breaks written as \n. A failure in a click
// handler is caught by the button's own guard while Qt's delivery of the click is still on the
// stack (in-click=1): it never unwinds through QtWidgets, which is built without exceptions.
std::string Dialog(const std::string& message, bool mainVisible, bool inClick = false) {
  return "dialog title=" + kTitle + " main=" + (mainVisible ? "1" : "0") +
         " in-click=" + (inClick ? "1" : "0") + " text=" + message +
         "\\n\\nPress OK to ignore and risk data corruption.\\nPress Cancel to kill the program.";
}

const std::string kNoDefinition =
    Dialog("Form resource TFormX not found. For resourceless forms CreateNew constructor must be "
           "used. See the global variable RequireDerivedFormResource.",
           false);
const std::string kCreateFailed = Dialog("File not found.", false);
const std::string kClickFailed = Dialog("Invalid input.", true, true);

struct Case {
  const char* mode;
  const char* answer;
  int status;
  std::vector<std::string> lines;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.mode << " " << c.answer;
}

struct Outcome {
  bool finished = false;
  int status = -1;
  std::vector<std::string> lines;
  std::string errors;
};

Outcome RunProgram(const Case& c) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(env);
  process.start(kProgram, {c.mode, c.answer});
  Outcome outcome;
  outcome.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  }
  outcome.status = process.exitCode();
  for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
    if (!line.isEmpty())
      outcome.lines.push_back(line.toStdString());
  outcome.errors = process.readAllStandardError().toStdString();
  return outcome;
}

class FailureExit : public ::testing::TestWithParam<Case> {};

TEST_P(FailureExit, DialogThenStatus) {
  const Case& c = GetParam();
  const Outcome outcome = RunProgram(c);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.lines, c.lines);
  // Besides the dialog nothing reaches the user.
  EXPECT_EQ(outcome.errors, "");
}

// A display connection that breaks is told once, however often and from whichever threads Qt
// says so.
TEST(LostDisplay, IsToldOnce) {
  const Outcome outcome = RunProgram({"lostdisplay", "none", 1, {}});
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, kTitle + ": lost the display (The Wayland connection broke. Did the "
                                     "Wayland compositor die?)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Program, FailureExit,
    ::testing::Values(
        Case{"close", "none", 0, {"create", "shown", "destroyed", "end"}},
        // The form is never built: nothing of it runs or shows.
        Case{"nodefinition", "ok", 217, {kNoDefinition}},
        Case{"nodefinition", "cancel", 0, {kNoDefinition}},
        Case{"nodefinition", "close", 0, {kNoDefinition}},
        // Reported before the window shows; OK lets start-up go on.
        Case{"create",
             "ok",
             0,
             {"create", kCreateFailed, "shown", "carried on InOutRes=0", "destroyed", "end"}},
        Case{"create", "cancel", 0, {"create", kCreateFailed, "destroyed"}},
        Case{"create", "escape", 0, {"create", kCreateFailed, "destroyed"}},
        // After OK the button works again; any other answer ends the program at once.
        Case{"click",
             "ok",
             0,
             {"create", "shown", "click 1", kClickFailed, "carried on InOutRes=0", "click 2",
              "destroyed", "end"}},
        Case{"click", "cancel", 0, {"create", "shown", "click 1", kClickFailed, "destroyed"}},
        Case{"click", "escape", 0, {"create", "shown", "click 1", kClickFailed, "destroyed"}},
        Case{"click", "close", 0, {"create", "shown", "click 1", kClickFailed, "destroyed"}},
        Case{"timer",
             "ok",
             0,
             {"create", "shown", Dialog("Invalid floating point operation.", true),
              "carried on InOutRes=0", "destroyed", "end"}},
        // A second failure while the dialog is open: no second dialog, status 0 at once.
        Case{"nested-guard",
             "none",
             0,
             {"create", "shown", "click 1", kClickFailed, "nested", "destroyed"}},
        Case{"nested-notify",
             "none",
             0,
             {"create", "shown", "click 1", kClickFailed, "nested", "destroyed"}}),
    [](const ::testing::TestParamInfo<Case>& row) {
      std::string name = std::string(row.param.mode) + "_" + row.param.answer;
      for (char& ch : name)
        if (ch == '-')
          ch = '_';
      return name;
    });

} // namespace
} // namespace pathplot
