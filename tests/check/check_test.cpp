#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

  Outcome Check(std::vector<std::string> args, const std::string& input = "") {
    Write(".stdin", input);
    const std::string binary = PATHPLOT_BINARY_DIR "/src/pathplot-check";
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, ".stdin", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, ".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, ".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome run;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = Slurp(dir_ / ".stdout");
    run.err = Slurp(dir_ / ".stderr");
    return run;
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

  run = Check({"missing.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "missing.txt: File not found (I/O error 2)\n");
  fs::create_directory(dir_ / "dir");
  EXPECT_EQ(Check({"dir"}).err, "dir: Access denied (I/O error 5)\n");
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

} // namespace
