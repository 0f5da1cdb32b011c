#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check/check.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// pathplot-check as a real process, in `dir`, with `input` on its standard input.
class CheckCommand : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/pathplot-check-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  // `prepare` runs in the child just before the program starts (limits, signals, umask).
  Outcome Check(std::vector<std::string> args, const std::string& input = "",
                const std::function<void()>& prepare = {}) {
    Write(".stdin", input);
    const std::string binary = PATHPLOT_CHECK_PATH;
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const auto to = [](const char* name, int fd, int flags) {
        const int opened = ::open(name, flags, 0600);
        if (opened < 0 || ::dup2(opened, fd) < 0)
          ::_exit(120);
        ::close(opened);
      };
      if (::chdir(dir_.c_str()) != 0)
        ::_exit(120);
      to(".stdin", 0, O_RDONLY);
      to(".stdout", 1, O_WRONLY | O_CREAT | O_TRUNC);
      to(".stderr", 2, O_WRONLY | O_CREAT | O_TRUNC);
      if (prepare)
        prepare();
      ::execv(binary.c_str(), argv.data());
      ::_exit(121);
    }
    Outcome run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(dir_ / ".stdout");
    run.err = Slurp(dir_ / ".stderr");
    return run;
  }

  // The names in the folder besides the standard streams: a temporary left behind shows here.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      if (!e.path().filename().string().starts_with(".std"))
        names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

TEST_F(CheckCommand, SummaryAndPoints) {
  Write("vstup.txt", "-2 -2\r\n3 4\r\n1.5 2.5\r\n");
  Outcome run = Check({"vstup.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "vstup.txt: 3 points, x 398..403, y 296..302\n");
  EXPECT_EQ(run.err, "");

  run = Check({"--points", "vstup.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "398 302\n403 296\n402 298\n");

  Write("empty.txt", "");
  EXPECT_EQ(Check({"empty.txt"}).out, "empty.txt: 0 points\n");
}

TEST_F(CheckCommand, StandardInput) {
  Outcome run = Check({"-"}, "10 20\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "-: 1 point, x 410..410, y 280..280\n");
  run = Check({"--points", "-"}, "1 2\n3 $\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "-:2:3: Invalid input (I/O error 106)\n");
}

TEST_F(CheckCommand, FailuresNameTheirPlace) {
  Write("vstup.txt", "1 2\n\n0 0 1e999999 0\n");
  Outcome run = Check({"vstup.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vstup.txt:3:5: Floating point overflow\n");

  Write("data.txt", "0 0\n1e300 0\n");
  EXPECT_EQ(Check({"data.txt"}).err, "data.txt:2:1: Invalid floating point operation\n");

  // Where the system gave a reason, its own words come first; the last line stays the same.
  run = Check({"missing.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pathplot-check: missing.txt: No such file or directory\n"
                     "missing.txt: File not found (I/O error 2)\n");
  fs::create_directory(dir_ / "dir");
  EXPECT_EQ(Check({"dir"}).err,
            "pathplot-check: dir: Is a directory\ndir: Access denied (I/O error 5)\n");
  run = Check({"-"}, "", [] { ::dup2(::open(".", O_RDONLY), 0); });
  EXPECT_EQ(run.err, "pathplot-check: -: Is a directory\n-:1:1: Access denied (I/O error 5)\n");
}

// The check only reads: it shares the file with other readers, but not with the window's plot,
// which holds it alone.
TEST_F(CheckCommand, SharesTheFileWithReadersButNotWithThePlot) {
  Write("vstup.txt", "1 2\n");
  const int other = ::open((dir_ / "vstup.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
  Outcome run = Check({"vstup.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  run = Check({"vstup.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pathplot-check: vstup.txt: held open by another program\n"
                     "vstup.txt: Access denied (I/O error 5)\n");
  ::close(other);
}

// The old PNG, and the names in the folder, after a write that fails in every way we can bring
// about: the output replaced whole or not at all, and no temporary left.
TEST_F(CheckCommand, FailedWriteLeavesTheOldFileAndNoTemporary) {
  Write("vstup.txt", "-300 -200\n300 200\n");
  const std::string old = "the old picture, byte for byte\n";
  const auto limit = [] {
    // A file size limit as `ulimit -f` sets it: SIGXFSZ keeps its default action, which would
    // end the program with a core if it let the signal through.
    const rlimit size{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &size);
  };
  const auto stop = [](int signal) {
    // Arrived while the program runs: held back from before the start, so that it is certainly
    // pending when the output is written, which waits for it and then takes it.
    return [signal] {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, signal);
      ::sigprocmask(SIG_BLOCK, &set, nullptr);
      ::raise(signal);
    };
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string reason;
  };
  const Case cases[] = {
      {"file size limit", limit, "File too large"},
      {"SIGTERM", stop(SIGTERM), "Terminated"},
      {"SIGINT", stop(SIGINT), "Interrupt"},
  };
  for (const Case& c : cases) {
    for (const bool exists : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (exists ? ", replacing a file" : ", a new file"));
      if (exists)
        Write("out.png", old);
      else
        fs::remove(dir_ / "out.png");
      const std::set<std::string> before = Names();
      const Outcome run = Check({"--png", "out.png", "vstup.txt"}, "", c.prepare);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "pathplot-check: out.png: " + c.reason +
                             "\npathplot-check: cannot write out.png\n");
      EXPECT_EQ(Names(), before);
      if (exists) {
        EXPECT_EQ(Slurp(dir_ / "out.png"), old);
      }
    }
  }
  // A device is written directly, and a refused write fails.
  Outcome run = Check({"--png", "/dev/full", "vstup.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pathplot-check: /dev/full: No space left on device\n"
                     "pathplot-check: cannot write /dev/full\n");
  run = Check({"--png", "/dev/null", "vstup.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  run = Check({"--png", "-", "vstup.txt"}, "", [] { ::dup2(::open("/dev/full", O_WRONLY), 1); });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pathplot-check: cannot write -\n");
  // A folder that is missing or cannot be written to: the system's reason.
  run = Check({"--png", "no/out.png", "vstup.txt"});
  EXPECT_EQ(run.err, "pathplot-check: no/out.png: No such file or directory\n"
                     "pathplot-check: cannot write no/out.png\n");
  EXPECT_EQ(Check({"--png", "vstup.txt/out.png", "vstup.txt"}).err,
            "pathplot-check: vstup.txt/out.png: Not a directory\n"
            "pathplot-check: cannot write vstup.txt/out.png\n");
}

TEST_F(CheckCommand, ReplacedFileKeepsItsPermissionsAndNewOneTakesTheUmask) {
  Write("vstup.txt", "1 2\n3 4\n");
  const auto mode = [&](const char* name) {
    return fs::status(dir_ / name).permissions() & fs::perms::mask;
  };
  const auto umask = [](mode_t mask) { return [mask] { ::umask(mask); }; };
  Write("old.png", "old");
  fs::permissions(dir_ / "old.png", fs::perms::owner_read | fs::perms::others_read);
  ASSERT_EQ(Check({"--png=old.png", "vstup.txt"}, "", umask(077)).status, 0);
  EXPECT_EQ(mode("old.png"), fs::perms::owner_read | fs::perms::others_read);
  ASSERT_EQ(Check({"--png=a.png", "vstup.txt"}, "", umask(077)).status, 0);
  EXPECT_EQ(mode("a.png"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Check({"--png=b.png", "vstup.txt"}, "", umask(022)).status, 0);
  EXPECT_EQ(mode("b.png"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  // Whatever the folder held before, the new file and nothing else was added.
  const std::string png = Slurp(dir_ / "b.png");
  EXPECT_EQ(Slurp(dir_ / "old.png"), png);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"a.png", "b.png", "old.png", "vstup.txt"}));
}

TEST_F(CheckCommand, LinkedOutputReplacesTheFileItLeadsTo) {
  Write("vstup.txt", "1 2\n3 4\n");
  fs::create_directory(dir_ / "pictures");
  Write("pictures/old.png", "old");
  fs::create_symlink("pictures/old.png", dir_ / "link.png");
  ASSERT_EQ(Check({"--png=link.png", "vstup.txt"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
  EXPECT_EQ(Slurp(dir_ / "pictures/old.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"link.png", "pictures", "vstup.txt"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "pictures"), {}), 1);
}

TEST_F(CheckCommand, UsageErrors) {
  Write("a.txt", "1 2\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--bogus", "a.txt"}, {"a.txt", "a.txt"}, {"--points"}}) {
    const Outcome run = Check(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(run.err.find("usage: pathplot-check"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  // "--" ends the options, so any name can be read.
  Write("--points", "1 2\n");
  EXPECT_EQ(Check({"--", "--points"}).out, "--points: 1 point, x 401..401, y 298..298\n");
}

// Memory that runs out anywhere, under every limit from the least in which the program starts up
// to one that is enough: it fails with status 1 and the old file as it was, or writes the whole
// new picture; it never ends by a signal and never leaves a temporary.
TEST_F(CheckCommand, RunningOutOfMemoryNeverDamagesTheOldFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here leaves";
#endif
  Write("vstup.txt", "-300 -200\n300 200\n");
  const std::string old = "old";
  const auto run = [&](rlim_t bytes) {
    Write("out.png", old);
    return Check({"--png", "out.png", "vstup.txt"}, "", [bytes] {
      const rlimit space{bytes, bytes};
      ::setrlimit(RLIMIT_AS, &space);
    });
  };
  const auto started = [](const Outcome& o) { return o.status == 0 || o.status == 1; };
  // The least limit that gets the program past its libraries and static objects.
  rlim_t low = rlim_t{1} << 20, high = rlim_t{1} << 32;
  ASSERT_EQ(run(high).status, 0);
  while (high - low > (rlim_t{16} << 10)) {
    const rlim_t middle = low + (high - low) / 2;
    (started(run(middle)) ? high : low) = middle;
  }
  int failed = 0;
  for (int written = 0; written < 8 && high < low + (rlim_t{256} << 20); high += 32 << 10) {
    const Outcome o = run(high);
    SCOPED_TRACE(std::to_string(high) + " bytes: " + o.err);
    ASSERT_TRUE(started(o));
    EXPECT_EQ(Names(), (std::set<std::string>{"out.png", "vstup.txt"}));
    const std::string now = Slurp(dir_ / "out.png");
    if (o.status == 0) {
      EXPECT_EQ(now.substr(0, 8), "\x89PNG\r\n\x1a\n");
      ++written;
    } else {
      EXPECT_EQ(now, old);
      written = 0;
      ++failed;
    }
  }
  EXPECT_GT(failed, 0) << "no limit ran the program out of memory";
}

// RunCheck in this process, many times over: the options are read afresh on every run.
class RunCheckInProcess : public CheckCommand {
protected:
  void SetUp() override {
    CheckCommand::SetUp();
    previous_ = fs::current_path();
    fs::current_path(dir_);
    Write("a.txt", "1 2\n3 4\n");
    fs::create_symlink("a.txt", dir_ / "link.txt");
    fs::create_hard_link(dir_ / "a.txt", dir_ / "hard.txt");
  }
  void TearDown() override {
    fs::current_path(previous_);
    CheckCommand::TearDown();
  }

  Outcome Run(std::vector<std::string> args) {
    args.insert(args.begin(), "pathplot-check");
    std::vector<const char*> argv;
    for (const std::string& a : args)
      argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    Outcome run;
    run.status = pathplot::RunCheck(static_cast<int>(args.size()), argv.data(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  fs::path previous_;
};

TEST_F(RunCheckInProcess, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome run = Run({"a.txt", help});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("usage: pathplot-check")) << run.out;
    for (const char* line :
         {"\n  FILE ", "\n      --points ", "\n      --png=OUT ", "\n  -h, --help ",
          "\n      --version ", "\nExample:\n  pathplot-check --png=plot.png vstup.txt\n"})
      EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
  const Outcome run = Run({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "pathplot-check " PATHPLOT_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(RunCheckInProcess, UsageErrorsWriteNothing) {
  const std::string input = Slurp("a.txt");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no FILE given"},
      {{"--points"}, "no FILE given"},
      {{"a.txt", "b.txt"}, "only one FILE may be given"},
      {{"--bogus", "a.txt"}, "unknown option --bogus"},
      {{"-x", "a.txt"}, "unknown option -x"},
      {{"--points=yes", "a.txt"}, "--points takes no value"},
      {{"a.txt", "--png"}, "--png needs a value"},
      {{"--png=", "a.txt"}, "--png needs a file name"},
      {{"--png", "", "a.txt"}, "--png needs a file name"},
      {{"--png=x.png", "a.txt", "--png", "y.png"}, "--png may be given only once"},
      {{"--points", "--png", "-", "a.txt"},
       "--points and --png - would both write to standard output"},
      {{"--png", "a.txt", "a.txt"},
       "a.txt and a.txt are the same file: the PNG would replace the input"},
      {{"--png=link.txt", "a.txt"},
       "link.txt and a.txt are the same file: the PNG would replace the input"},
      {{"hard.txt", "--png", "a.txt"},
       "a.txt and hard.txt are the same file: the PNG would replace the input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pathplot-check: " + c.error +
                           "\nusage: pathplot-check [--points] [--png OUT] FILE   (FILE may be - "
                           "for standard input)\nTry 'pathplot-check --help' for more "
                           "information.\n");
  }
  EXPECT_EQ(Slurp("a.txt"), input);
  EXPECT_EQ(Names(), (std::set<std::string>{"a.txt", "hard.txt", "link.txt"}));
}

TEST_F(RunCheckInProcess, OptionsInAnyOrderAndNamesAsBytes) {
  const std::string summary = "a.txt: 2 points, x 401..403, y 296..298\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    const char* png; // the file that must hold the picture afterwards
  } cases[] = {
      {{"a.txt"}, summary, nullptr},
      {{"a.txt", "--points"}, "401 298\n403 296\n", nullptr},
      {{"--png", "b.png", "a.txt"}, summary, "b.png"},
      {{"a.txt", "--png=c.png"}, summary, "c.png"},
      {{"--png=-x.png", "--", "a.txt"}, summary, "-x.png"},
      {{"--png", "out\xff.png", "a.txt"}, summary, "out\xff.png"},
      {{"--points", "--", "--points"}, "400 300\n", nullptr},
  };
  Write("--points", "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out);
    if (c.png) {
      EXPECT_EQ(Slurp(c.png).substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
  }
  // The byte name stays as given, and an input named by bytes reads.
  EXPECT_TRUE(fs::exists("out\xff.png"));
  fs::rename("a.txt", "in\xfe.txt");
  EXPECT_EQ(Run({"in\xfe.txt"}).out, "in\xfe.txt: 2 points, x 401..403, y 296..298\n");
  // Standard output carries the very same picture and nothing else.
  const Outcome run = Run({"--png", "-", "in\xfe.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, Slurp("b.png"));
}

} // namespace
