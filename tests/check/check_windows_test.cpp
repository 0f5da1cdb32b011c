// pathplot-check.exe as a real process: its reports, its standard streams and what becomes of
// OUT, on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "check/shared_reports.h"
#include "system/system.h"

namespace pathplot::test {
namespace {

namespace fs = std::filesystem;

// One argument as CommandLineToArgvW takes it back: quoted, with the backslashes before a quote
// doubled.
std::wstring Quote(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  return quoted.append(2 * backslashes, L'\\') + L'"';
}

// Set when the test's own share of a Ctrl+C that it sent through a console has come: until then it
// must keep its handler, or the event ends the test.
HANDLE CtrlCTaken() {
  static const HANDLE taken = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return taken;
}

BOOL WINAPI TakeCtrlC(DWORD event) {
  if (event != CTRL_C_EVENT)
    return FALSE;
  ::SetEvent(CtrlCTaken());
  return TRUE;
}

// The test in a program's console, to send Ctrl+C through it as a key press does. Joining a
// console takes the test's standard handles; Leave gives them back.
class TJoinedConsole {
public:
  // Joins the console of the process `id` and sends Ctrl+C there, taking the test's own share of
  // the event: whether it was sent.
  bool SendCtrlC(DWORD id) {
    for (std::size_t i = 0; i < std::size(kStreams); ++i)
      streams_[i] = ::GetStdHandle(kStreams[i]);
    joined_ = true;
    ::FreeConsole();
    ::ResetEvent(CtrlCTaken());
    sent_ = ::AttachConsole(id) && ::SetConsoleCtrlHandler(TakeCtrlC, TRUE) &&
            ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    return sent_;
  }

  // Once the program has ended: waits for the test's share of the event, and leaves the console.
  void Leave() {
    if (!joined_)
      return;
    if (sent_)
      ::WaitForSingleObject(CtrlCTaken(), INFINITE);
    ::SetConsoleCtrlHandler(TakeCtrlC, FALSE);
    ::FreeConsole();
    for (std::size_t i = 0; i < std::size(kStreams); ++i)
      ::SetStdHandle(kStreams[i], streams_[i]);
  }

private:
  static constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE streams_[std::size(kStreams)] = {};
  bool joined_ = false;
  bool sent_ = false;
};

class CheckCommand : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device random;
    do
      dir_ = fs::temp_directory_path() / ("pathplot-check-" + std::to_string(random()));
    while (!fs::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_, ignored))
      fs::permissions(e.path(), fs::perms::all, ignored);
    fs::remove_all(dir_, ignored);
  }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / fs::path(WideName(name)), std::ios::binary) << content;
  }

  // Starts the program in the folder, standard input from the file .stdin there from byte `from`
  // on, standard output on `out` and standard error into the file .stderr there: the process, or
  // none.
  PROCESS_INFORMATION Start(const std::vector<std::string>& args, HANDLE out, DWORD flags = 0,
                            LONGLONG from = 0) {
    std::wstring line = Quote(fs::path(PATHPLOT_CHECK_PATH).wstring());
    for (const std::string& a : args)
      line += L' ' + Quote(WideName(a));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto open = [&](const char* name, DWORD access, DWORD how) {
      return ::CreateFileW((dir_ / name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, how, 0, nullptr);
    };
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = open(".stdin", GENERIC_READ, OPEN_EXISTING);
    LARGE_INTEGER at{};
    at.QuadPart = from;
    ::SetFilePointerEx(start.hStdInput, at, nullptr, FILE_BEGIN);
    start.hStdOutput = out;
    start.hStdError = open(".stderr", GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          dir_.c_str(), &start, &process))
      process = {};
    for (const HANDLE h : {start.hStdInput, start.hStdError})
      ::CloseHandle(h);
    return process;
  }

  // Runs the program in the folder with `input` on its standard input, read from byte `from` on,
  // each of the three streams a file.
  Outcome Check(const std::vector<std::string>& args, const std::string& input = "",
                LONGLONG from = 0) {
    Write(".stdin", input);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out =
        ::CreateFileW((dir_ / ".stdout").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, CREATE_ALWAYS, 0, nullptr);
    const PROCESS_INFORMATION process = Start(args, out, 0, from);
    ::CloseHandle(out);
    Outcome run;
    if (process.hProcess != nullptr)
      run.status = static_cast<int>(Wait(process));
    run.out = Slurp(dir_ / ".stdout");
    run.err = Slurp(dir_ / ".stderr");
    return run;
  }

  // Expects a console event `sent` to end the process as an interrupted console program; ends it
  // when none could be sent.
  static void ExpectInterrupted(const PROCESS_INFORMATION& process, bool sent) {
    EXPECT_TRUE(sent) << ::GetLastError();
    if (!sent)
      ::TerminateProcess(process.hProcess, 1);
    EXPECT_EQ(Wait(process), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  }

  // Waits for the process to end: its exit status.
  static DWORD Wait(const PROCESS_INFORMATION& process) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return status;
  }

  // The names in the folder besides the standard streams: a temporary left behind shows here.
  std::set<std::string> Names() const { return NamesIn(dir_, ".std"); }

  fs::path dir_;
};

// The reports that the Linux build gives too, byte for byte: standard streams in binary.
TEST_F(CheckCommand, ReportsSharedWithLinux) {
  for (const auto& [name, content] : kReportFiles)
    Write(name, content);
  ExpectSharedReports([&](const std::vector<std::string>& args, const std::string& input) {
    return Check(args, input);
  });
}

// Where the system's words come first, and names that only Windows has: the status, the last
// line, and the system's line for the file.
TEST_F(CheckCommand, ReportsOfWindowsNames) {
  Write("vstup-\xC5\xBE.txt", "1 2\n");
  Write("vstup.txt", "1 2\n3 4\n");
  fs::create_directory(dir_ / "dir");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string last; // the last line of the errors; the one before it is the system's
  } cases[] = {
      {{"vstup-\xC5\xBE.txt"}, 0, "vstup-\xC5\xBE.txt: 1 point, x 401..401, y 298..298\n", ""},
      {{"VSTUP.TXT"}, 0, "VSTUP.TXT: 2 points, x 401..403, y 296..298\n", ""},
      {{".\\vstup.txt"}, 0, ".\\vstup.txt: 2 points, x 401..403, y 296..298\n", ""},
      {{"NUL"}, 0, "NUL: 0 points\n", ""},
      {{"--png", "NUL", "NUL"}, 0, "NUL: 0 points\n", ""},
      {{"missing.txt"}, 1, "", "missing.txt: File not found (I/O error 2)\n"},
      {{"no\\vstup.txt"}, 1, "", "no\\vstup.txt: Invalid filename (I/O error 3)\n"},
      {{"dir"}, 1, "", "dir: Access denied (I/O error 5)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = Check(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(run.err.ends_with(c.last)) << run.err;
    if (!c.last.empty()) { // the system's words for the file, on a line of their own
      EXPECT_TRUE(run.err.starts_with("pathplot-check: " + c.args[0] + ": ")) << run.err;
    }
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"dir", "vstup-\xC5\xBE.txt", "vstup.txt"}));
}

// A failure at the first byte read from standard input is told from the bytes read there, not
// from the file's first bytes.
TEST_F(CheckCommand, StandardInputsHintComesFromWhereItStood) {
  ExpectHintsFromWhereInputStood(
      [&](const std::string& input, std::int64_t from) { return Check({"-"}, input, from); });
}

// The window's plot holds its file alone: the check, which shares reading, is refused.
TEST_F(CheckCommand, FileHeldByThePlotIsRefused) {
  Write("vstup.txt", "1 2\n");
  const HANDLE plot = ::CreateFileW((dir_ / "vstup.txt").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(plot, INVALID_HANDLE_VALUE);
  const Outcome run = Check({"vstup.txt"});
  ::CloseHandle(plot);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pathplot-check: vstup.txt: held open by another program\n"
                     "vstup.txt: Access denied (I/O error 5)\n");
}

// Another program that holds the file shares it as it chooses: the check reads it unless that
// program shares no reading, as the Linux build reads a file that nobody has locked.
TEST_F(CheckCommand, FileHeldByAnotherProgramIsReadWhenItShares) {
  Write("vstup.txt", "1 2\n");
  const struct {
    const char* what;
    DWORD access, share;
    int status;
    std::string out, err;
  } cases[] = {
      {"written, sharing everything", GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
       "vstup.txt: 1 point, x 401..401, y 298..298\n", ""},
      {"written, sharing reading", GENERIC_WRITE, FILE_SHARE_READ, 0,
       "vstup.txt: 1 point, x 401..401, y 298..298\n", ""},
      {"read, sharing nothing", GENERIC_READ, 0, 1, "",
       "pathplot-check: vstup.txt: held open by another program\n"
       "vstup.txt: Access denied (I/O error 5)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HANDLE other = ::CreateFileW((dir_ / "vstup.txt").c_str(), c.access, c.share, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const Outcome run = Check({"vstup.txt"});
    ::CloseHandle(other);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// What a Windows command line gives: /? asks for the help, and a FILE's wildcards stand for the
// names that they match, an option's value never.
TEST_F(CheckCommand, HelpSignAndWildcards) {
  Write("cr1.txt", "1 2\n");
  Write("cr2.txt", "3 4\n");
  Write("dx.txt", "1 2\n3 4\n");
  Write("cr.png", "keep");
  fs::create_directory(dir_ / "sub");
  Write("sub\\d1.txt", "0 0\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out; // how it begins
    std::string err; // what it holds
  } cases[] = {
      {{"/?"}, 0, "usage: pathplot-check [--points]", ""},
      {{"d*.txt"}, 0, "dx.txt: 2 points, x 401..403, y 296..298\n", ""},
      {{"--points", "d?.txt"}, 0, "401 298\n403 296\n", ""},
      {{"sub\\d*"}, 0, "sub\\d1.txt: 1 point, x 400..400, y 300..300\n", ""},
      {{"--", "d*.txt"}, 0, "dx.txt: 2 points", ""},
      {{"cr*.txt"}, 2, "", "only one FILE may be given"},
      {{"zz*.txt"}, 1, "", "zz*.txt: "},
      {{"--png", "cr*.png", "dx.txt"}, 1, "", "pathplot-check: cr*.png: "},
      {{"--pn", "cr*.png", "dx.txt"}, 1, "", "pathplot-check: cr*.png: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = Check(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  EXPECT_EQ(Slurp(dir_ / "cr.png"), "keep");
}

// Every kind of OUT: what reaches it, the status, and the folder after. A write that fails
// leaves an old OUT as it was and no temporary.
TEST_F(CheckCommand, KindsOfOutput) {
  Write("vstup.txt", "-300 -200\n300 200\n");
  const std::string png = Check({"--png", "-", "vstup.txt"}).out;
  ASSERT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  const std::string summary = "vstup.txt: 2 points, x 100..700, y 100..500\n";
  const std::string old = "the old picture, byte for byte\n";
  const std::string prefix = "pathplot-check: ";
  fs::create_directory(dir_ / "folder");
  // Another program holds OUT: `share` is what it lets others do meanwhile.
  const auto held = [&](DWORD share) {
    return ::CreateFileW((dir_ / "out.png").c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;    // how the one line of the errors begins
    bool old = false;   // out.png exists before
    bool kept = false;  // and stays as it was
    DWORD share = ~0UL; // another program holds it, sharing this
    bool readOnly = false;
  } cases[] = {
      {"a new file", {"--png=out.png", "vstup.txt"}, 0, summary, ""},
      {"a file replaced", {"--png=out.png", "vstup.txt"}, 0, summary, "", true},
      {"a file replaced while another program reads it",
       {"--png=out.png", "vstup.txt"},
       0,
       summary,
       "",
       true,
       false,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {"the NUL device", {"--png", "NUL", "vstup.txt"}, 0, summary, ""},
      {"the nul device", {"--png=nul", "vstup.txt"}, 0, summary, ""},
      {"a read-only file",
       {"--png=out.png", "vstup.txt"},
       1,
       "",
       prefix + "out.png: ",
       true,
       true,
       ~0UL,
       true},
      {"a file another program holds unshared",
       {"--png=out.png", "vstup.txt"},
       1,
       "",
       prefix + "out.png: ",
       true,
       true,
       FILE_SHARE_READ},
      // The temporary is whole, but it cannot take the place of a file that may not be deleted.
      // The summary is written before OUT is put in place.
      {"a failure midway, at the replacement",
       {"--png=out.png", "vstup.txt"},
       1,
       summary,
       prefix + "out.png: ",
       true,
       true,
       FILE_SHARE_READ | FILE_SHARE_WRITE},
      {"a folder", {"--png=folder", "vstup.txt"}, 1, "", prefix + "folder: "},
      {"a missing folder", {"--png=no\\out.png", "vstup.txt"}, 1, "", prefix + "no\\out.png: "},
      {"a missing folder, for the document",
       {"--svg=no\\out.svg", "vstup.txt"},
       1,
       "",
       prefix + "no\\out.svg: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored; // an earlier case's read-only OUT
    fs::permissions(dir_ / "out.png", fs::perms::all, ignored);
    const TOutWatch watch(dir_, c.old ? &old : nullptr);
    if (c.readOnly)
      fs::permissions(dir_ / "out.png",
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    const HANDLE holder = c.share != ~0UL ? held(c.share) : INVALID_HANDLE_VALUE;
    const Outcome run = Check(c.args);
    if (holder != INVALID_HANDLE_VALUE)
      ::CloseHandle(holder);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.err.empty() ? 0 : 1) << run.err;
    watch.Expect(c.status == 0 && c.args[0] == "--png=out.png", png, c.kept);
  }
}

// A replaced OUT keeps what marks it besides its bytes: a hidden or system file stays one.
TEST_F(CheckCommand, ReplacedOutputKeepsItsAttributes) {
  Write("vstup.txt", "1 2\n3 4\n");
  const std::string png = Check({"--png", "-", "vstup.txt"}).out;
  const std::wstring out = (dir_ / "out.png").wstring();
  for (const DWORD marks : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(marks);
    ::SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
    Write("out.png", "old");
    ASSERT_TRUE(::SetFileAttributesW(out.c_str(), marks));
    const Outcome run = Check({"--png=out.png", "vstup.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Slurp(dir_ / "out.png") == png);
    const DWORD now = ::GetFileAttributesW(out.c_str());
    EXPECT_EQ(now & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), marks) << now;
    EXPECT_EQ(Names(), (std::set<std::string>{"out.png", "vstup.txt"}));
  }
  ::SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A document longer than the memory it is made in, spooled to the user's temporary folder as the
// file is read, then written as --png's picture is: to a new file, to one with two names, not at
// all for a file that fails at its end.
TEST_F(CheckCommand, LongDocument) {
  std::string input;
  for (int i = 0; i < 200000; ++i)
    input +=
        std::to_string((i * 301) % 700 - 350) + ' ' + std::to_string((i * 211) % 500 - 250) + '\n';
  Write("big.txt", input);
  Write("bad.txt", input + "x\n");
  const std::string svg = Check({"--svg", "-", "big.txt"}).out;
  ASSERT_GT(svg.size(), std::size_t{1} << 20);
  ASSERT_TRUE(svg.ends_with("\"/>\n</g>\n</svg>\n"));
  Outcome run = Check({"--svg=out.svg", "big.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Slurp(dir_ / "out.svg") == svg);
  Write("out.svg", "old");
  ASSERT_TRUE(::CreateHardLinkW((dir_ / "other.svg").c_str(), (dir_ / "out.svg").c_str(), nullptr));
  run = Check({"--svg=out.svg", "bad.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Slurp(dir_ / "out.svg"), "old");
  run = Check({"--png=out.png", "--svg=out.svg", "big.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Slurp(dir_ / "out.svg") == svg);
  EXPECT_TRUE(Slurp(dir_ / "other.svg") == svg);
  EXPECT_TRUE(Slurp(dir_ / "out.png") == Check({"--png", "-", "big.txt"}).out);
  EXPECT_EQ(Names(),
            (std::set<std::string>{"bad.txt", "big.txt", "other.svg", "out.png", "out.svg"}));
}

// A file with two names shows the new picture under both; the input under another of its names
// is still the input.
TEST_F(CheckCommand, HardLinks) {
  Write("vstup.txt", "1 2\n3 4\n");
  const std::string png = Check({"--png", "-", "vstup.txt"}).out;
  Write("out.png", "old");
  ASSERT_TRUE(::CreateHardLinkW((dir_ / "other.png").c_str(), (dir_ / "out.png").c_str(), nullptr));
  ASSERT_TRUE(
      ::CreateHardLinkW((dir_ / "input.png").c_str(), (dir_ / "vstup.txt").c_str(), nullptr));
  Outcome run = Check({"--png=out.png", "vstup.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Slurp(dir_ / "out.png") == png);
  EXPECT_TRUE(Slurp(dir_ / "other.png") == png);
  run = Check({"--png=input.png", "vstup.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with(
      "pathplot-check: input.png and vstup.txt are the same file: the PNG would replace the input"))
      << run.err;
  EXPECT_EQ(Slurp(dir_ / "vstup.txt"), "1 2\n3 4\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"input.png", "other.png", "out.png", "vstup.txt"}));
}

// Ctrl+C, Ctrl+Break and the console's close while OUT is staged: the temporary goes, an old OUT
// stays as it was and a new one never appears, and the process ends as an interrupted console
// program. Standard output on a pipe that nobody reads holds the program there: the listing fills
// the pipe once the PNG is staged. Ctrl+C comes through the program's console, as a key press
// does. Wine's console passes on no other event (Ctrl+Break is not implemented, and a console
// without a window is never closed): those come as Windows sends every console event, the system's
// CtrlRoutine started on a new thread of the process.
TEST_F(CheckCommand, ConsoleEventsUndoTheStagedOutput) {
  std::string walk;
  for (int i = 0; i < 20000; ++i)
    walk += std::to_string(i % 300) + ' ' + std::to_string(i % 200) + '\n';
  Write("vstup.txt", walk);
  Write(".stdin", "");
  const struct {
    const char* what;
    DWORD event;
    bool console; // sent through the console, else by a thread started in the process
    bool old;     // OUT exists before
  } cases[] = {
      {"Ctrl+C", CTRL_C_EVENT, true, true},
      {"Ctrl+Break", CTRL_BREAK_EVENT, false, true},
      {"the console closed", CTRL_CLOSE_EVENT, false, false},
  };
  // The system's DLLs lie at the same address in every process.
  const auto ctrlRoutine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  ASSERT_NE(ctrlRoutine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "out.png");
    if (c.old)
      Write("out.png", "old");
    const std::set<std::string> before = Names();
    // Staged: a temporary beside OUT has come.
    const auto staged = [&] {
      for (const std::string& name : Names())
        if (name.starts_with(".out.png.") && !before.contains(name))
          return true;
      return false;
    };
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    ASSERT_TRUE(::CreatePipe(&reader, &writer, &inherit, 4096));
    ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    // A console of its own, without a window.
    const PROCESS_INFORMATION process =
        Start({"--points", "--png=out.png", "vstup.txt"}, writer, CREATE_NO_WINDOW);
    ::CloseHandle(writer);
    ASSERT_NE(process.hProcess, nullptr);
    while (!staged() && ::WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    }
    TJoinedConsole console;
    bool sent = false;
    if (c.console) {
      sent = console.SendCtrlC(process.dwProcessId);
    } else {
      const HANDLE thread = ::CreateRemoteThread(
          process.hProcess, nullptr, 0, ctrlRoutine,
          reinterpret_cast<void*>(static_cast<ULONG_PTR>(c.event)), 0, nullptr);
      sent = thread != nullptr;
      if (sent)
        ::CloseHandle(thread);
    }
    ExpectInterrupted(process, sent);
    console.Leave();
    ::CloseHandle(reader);
    EXPECT_EQ(Names(), before);
    if (c.old) {
      EXPECT_EQ(Slurp(dir_ / "out.png"), "old");
    }
  }
}

// Ctrl+C while the program waits for its input: the run ends as an interrupted one, with nothing
// written and an old OUT as it was. Standard input is a pipe that the test holds open, and the
// event comes once the program has taken what was in it.
TEST_F(CheckCommand, CtrlCDuringTheReadEndsTheRun) {
  Write(".stdin", "");
  const std::vector<std::string> cases[] = {{"-"}, {"--png=out.png", "-"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Write("out.png", "old");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr, out = nullptr, outReader = nullptr;
    ASSERT_TRUE(::CreatePipe(&reader, &writer, &inherit, 4096));
    ASSERT_TRUE(::CreatePipe(&outReader, &out, &inherit, 4096));
    ::SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outReader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = reader;
    start.hStdOutput = out;
    start.hStdError = out;
    std::wstring line = Quote(fs::path(PATHPLOT_CHECK_PATH).wstring());
    for (const std::string& a : args)
      line += L' ' + Quote(WideName(a));
    PROCESS_INFORMATION process{};
    // A console of its own, without a window.
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, dir_.c_str(), &start, &process));
    ::CloseHandle(out);
    const std::string points = "1 2\n3 4\n";
    DWORD wrote = 0, waiting = 1;
    ASSERT_TRUE(
        ::WriteFile(writer, points.data(), static_cast<DWORD>(points.size()), &wrote, nullptr));
    // The test's own read end shows what is still in the pipe.
    while (waiting > 0 && ::PeekNamedPipe(reader, nullptr, 0, nullptr, &waiting, nullptr) &&
           ::WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    }
    TJoinedConsole console;
    ExpectInterrupted(process, console.SendCtrlC(process.dwProcessId));
    console.Leave();
    ::CloseHandle(writer);
    ::CloseHandle(reader);
    std::string said(4096, '\0');
    DWORD got = 0;
    said.resize(::ReadFile(outReader, said.data(), static_cast<DWORD>(said.size()), &got, nullptr)
                    ? got
                    : 0);
    ::CloseHandle(outReader);
    EXPECT_EQ(said, "");
    EXPECT_EQ(Slurp(dir_ / "out.png"), "old");
    EXPECT_EQ(Names(), (std::set<std::string>{"out.png"}));
  }
}

} // namespace
} // namespace pathplot::test
