#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <png.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "check/check.h"
#include "check/child_process.h"
#include "check/shared_reports.h"

namespace fs = std::filesystem;

namespace {

using pathplot::test::Outcome;
using pathplot::test::ShellStatus;
using pathplot::test::Slurp;

const char* const kPngSignature = "\x89PNG\r\n\x1a\n";

bool IsPng(const std::string& bytes) {
  return bytes.starts_with(kPngSignature);
}

// Ends the process as the user `nobody` with the group `nogroup` and no other group: for the
// cases that a user without privileges meets.
void BecomeNobody() {
  const gid_t group = 65534;
  if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(65534) != 0)
    ::_exit(122);
}

// What the system lacks for a run, as tests/check/lacking_system.cpp reads it: "tmpfile" for the
// named temporaries, or nothing.
const char* Named(bool named) {
  return named ? "tmpfile" : "";
}

// A file of `lines` short lines whose listing far outgrows a pipe's buffer.
std::string ManyPoints(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "1 2\n";
  return text;
}

// A random walk over the surface, in the file's coordinates, a few thousand steps long.
std::string ManyWalk() {
  std::string text;
  int x = 0, y = 0;
  std::uint32_t random = 20261218;
  for (int i = 0; i < 3000; ++i) {
    random = random * 1103515245 + 12345;
    x = std::clamp(x + static_cast<int>(random >> 16) % 15 - 7, -420, 420);
    y = std::clamp(y + static_cast<int>(random >> 8) % 15 - 7, -320, 320);
    text += std::to_string(x) + ' ' + std::to_string(y) + '\n';
  }
  return text;
}

// The gray levels of a PNG's pixels, read with libpng; empty when it cannot be read.
std::vector<std::uint8_t> Gray(const std::string& png, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return {};
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // Over white, as the document's background is.
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr))
    return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

// pathplot-check as a real process, in `dir`, with `input` on its standard input.
class CheckCommand : public ::testing::Test {
protected:
  // The program and the module that takes O_TMPFILE and more away, copied where any user may run
  // them: the build tree may sit in a folder that only its owner can enter, and some cases run as
  // `nobody`.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/pathplot-check-programs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    programs_ = pattern;
    fs::permissions(programs_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    fs::copy_file(PATHPLOT_CHECK_PATH, programs_ / "pathplot-check");
    fs::copy_file(PATHPLOT_LACKING_SYSTEM, programs_ / "lacking_system.so");
  }
  static void TearDownTestSuite() { fs::remove_all(programs_); }

  void SetUp() override {
    char pattern[] = "/tmp/pathplot-check-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  // Starts the program with standard output on `out` (a file or a pipe); `prepare` runs in the
  // child just before the program starts (limits, signals, umask, privileges). `lacks` names what
  // the system lacks (see lacking_system.cpp): "tmpfile" gives the named temporaries. The program
  // gets no descriptor but the standard streams.
  pid_t Start(std::vector<std::string> args, int out, const std::function<void()>& prepare,
              const char* lacks = "") {
    if (!fs::exists(dir_ / ".stdin"))
      Write(".stdin", "");
    args.insert(args.begin(), programs_ / "pathplot-check");
    return pathplot::test::StartChild(dir_, std::move(args), ".stdin", out,
                                      Prepared(prepare, lacks));
  }

  Outcome Check(std::vector<std::string> args, const std::string& input = "",
                const std::function<void()>& prepare = {}, const char* lacks = "") {
    Write(".stdin", input);
    args.insert(args.begin(), programs_ / "pathplot-check");
    return pathplot::test::RunChild(dir_, std::move(args), ".stdin", Prepared(prepare, lacks));
  }

  // `prepare`, after closing every descriptor but the standard streams and taking away from the
  // system what `lacks` names.
  static std::function<void()> Prepared(const std::function<void()>& prepare, const char* lacks) {
    return [prepare, lacks] {
      ::close_range(3, ~0U, 0);
      if (*lacks != '\0') {
        ::setenv("PATHPLOT_LACKS", lacks, 1);
        ::setenv("LD_PRELOAD", (programs_ / "lacking_system.so").c_str(), 1);
        const char* asan = ::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS",
                 ((asan ? std::string(asan) + ':' : "") + "verify_asan_link_order=0").c_str(), 1);
      }
      if (prepare)
        prepare();
    };
  }

  // The names in the folder besides the standard streams: a temporary left behind shows here.
  std::set<std::string> Names(const fs::path& under = {}) const {
    return pathplot::test::NamesIn(dir_ / under, ".std");
  }

  // The picture of `input`, as the program writes it to standard output.
  std::string Picture(const std::string& input) { return Check({"--png", "-", "-"}, input).out; }

  fs::path dir_;
  static inline fs::path programs_;
};

// What becomes of the file, its reports and the folder for every kind of input and output name.
TEST_F(CheckCommand, ReportsOfTheFile) {
  fs::create_directory(dir_ / "dir");
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
    std::function<void()> prepare = {};
  } cases[] = {
      // A pipe's bytes are gone once read: its failure line stands alone.
      {{"-"},
       "",
       1,
       "",
       "-:1:1: Invalid input (I/O error 106)\n",
       [] {
         int ends[2];
         if (::pipe(ends) != 0 || ::write(ends[1], "12,5 1\n", 7) != 7)
           ::_exit(122);
         ::close(ends[1]);
         ::dup2(ends[0], 0);
       }},
      // Where the system gave a reason, its own words come first; the last line stays the same.
      {{"missing.txt"},
       "",
       1,
       "",
       "pathplot-check: missing.txt: No such file or directory\n"
       "missing.txt: File not found (I/O error 2)\n"},
      {{"dir"},
       "",
       1,
       "",
       "pathplot-check: dir: Is a directory\ndir: Access denied (I/O error 5)\n"},
      {{"-"},
       "",
       1,
       "",
       "pathplot-check: -: Is a directory\n-:1:1: Access denied (I/O error 5)\n",
       [] { ::dup2(::open(".", O_RDONLY), 0); }},
      // A name with a line end or another control character stays on its line, quoted.
      {{"new\nline.txt"},
       "",
       1,
       "",
       "pathplot-check: 'new'$'\\n''line.txt': No such file or directory\n"
       "'new'$'\\n''line.txt': File not found (I/O error 2)\n"},
      // Help and version that cannot be written fail, and say so.
      {{"--help"},
       "",
       1,
       "",
       "pathplot-check: cannot write the output: No space left on device\n",
       [] { ::dup2(::open("/dev/full", O_WRONLY), 1); }},
      {{"--version"},
       "",
       1,
       "",
       "pathplot-check: cannot write the output: Bad file descriptor\n",
       [] { ::close(1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = Check(c.args, c.input, c.prepare);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// The reports that the Windows build gives too.
TEST_F(CheckCommand, ReportsSharedWithWindows) {
  for (const auto& [name, content] : pathplot::test::kReportFiles)
    Write(name, content);
  pathplot::test::ExpectSharedReports([&](const std::vector<std::string>& args,
                                          const std::string& input) { return Check(args, input); });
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

// Every kind of OUT: the bytes that reach it and the other streams, the status, and the folder
// after. A write that fails leaves an old OUT as it was and no temporary.
TEST_F(CheckCommand, KindsOfOutput) {
  Write("vstup.txt", "-300 -200\n300 200\n");
  const std::string png = Picture("-300 -200\n300 200\n");
  ASSERT_TRUE(IsPng(png));
  // The document names its input: the picture sent to standard output names vstup.txt too.
  const std::string svg = Check({"--svg", "-", "vstup.txt"}).out;
  ASSERT_TRUE(svg.starts_with("<?xml") && svg.ends_with("</svg>\n")) << svg;
  for (const auto& [option, picture] :
       {std::pair{std::string("--png"), png}, std::pair{std::string("--svg"), svg}}) {
    const std::string summary = "vstup.txt: 2 points, x 100..700, y 100..500\n";
    const std::string old = "the old picture, byte for byte\n";
    const auto header = [](int fd) {
      // The caller's log already holds a line, as in { echo HEADER; pathplot-check ...; } > log.
      return [fd] {
        if (::write(fd, "HEADER\n", 7) != 7)
          ::_exit(123);
      };
    };
    const auto limit = [] {
      // A file size limit as `ulimit -f` sets it: SIGXFSZ keeps its default action, which would
      // end the program with a core if it let the signal through.
      const rlimit size{300, 300};
      ::setrlimit(RLIMIT_FSIZE, &size);
    };
    const struct {
      const char* what;
      std::vector<std::string> args;
      std::function<void()> prepare;
      int status;
      std::string out;
      std::string err;
      bool old = false; // out.png exists before, and must stay as it was
    } cases[] = {
        {"a new file", {option + "=out.png", "vstup.txt"}, {}, 0, summary, ""},
        {"a file replaced", {option + "=out.png", "vstup.txt"}, {}, 0, summary, "", true},
        {"standard output", {option, "-", "vstup.txt"}, header(1), 0, "HEADER\n" + picture, ""},
        {"/dev/stdout",
         {option, "/dev/stdout", "vstup.txt"},
         header(1),
         0,
         "HEADER\n" + picture,
         ""},
        {"/dev/fd/1", {option + "=/dev/fd/1", "vstup.txt"}, header(1), 0, "HEADER\n" + picture, ""},
        {"a link to standard output",
         {option + "=stdout.png", "vstup.txt"},
         header(1),
         0,
         "HEADER\n" + picture,
         ""},
        {"/dev/stderr",
         {option + "=/dev/stderr", "vstup.txt"},
         header(2),
         0,
         summary,
         "HEADER\n" + picture},
        {"/proc/self/fd/2",
         {option + "=/proc/self/fd/2", "vstup.txt"},
         header(2),
         0,
         summary,
         "HEADER\n" + picture},
        // As the shell's `>` says.
        {"a descriptor not open",
         {option + "=/dev/fd/9", "vstup.txt"},
         {},
         1,
         "",
         "pathplot-check: /dev/fd/9: No such file or directory\n"},
        {"a device as input and output",
         {option, "/dev/null", "/dev/null"},
         {},
         0,
         "/dev/null: 0 points\n",
         ""},
        {"a full device",
         {option, "/dev/full", "vstup.txt"},
         {},
         1,
         "",
         "pathplot-check: /dev/full: No space left on device\n"},
        {"a full standard output",
         {option, "-", "vstup.txt"},
         [] { ::dup2(::open("/dev/full", O_WRONLY), 1); },
         1,
         "",
         "pathplot-check: cannot write the output: No space left on device\n"},
        // The summary is written before OUT is put in place: when it cannot be, OUT stays.
        {"a closed standard output",
         {option + "=out.png", "vstup.txt"},
         [] { ::close(1); },
         1,
         "",
         "pathplot-check: cannot write the output: Bad file descriptor\n",
         true},
        {"a closed standard output, no old file",
         {option + "=out.png", "vstup.txt"},
         [] { ::close(1); },
         1,
         "",
         "pathplot-check: cannot write the output: Bad file descriptor\n"},
        {"a file size limit",
         {option + "=out.png", "vstup.txt"},
         limit,
         1,
         "",
         "pathplot-check: out.png: File too large\n",
         true},
        {"a file size limit, no old file",
         {option + "=out.png", "vstup.txt"},
         limit,
         1,
         "",
         "pathplot-check: out.png: File too large\n"},
        // The reasons are the ones that `>` meets.
        {"a missing folder",
         {option + "=no/out.png", "vstup.txt"},
         {},
         1,
         "",
         "pathplot-check: no/out.png: No such file or directory\n"},
        {"a name that ends in a slash",
         {option + "=x.png/", "vstup.txt"},
         {},
         1,
         "",
         "pathplot-check: x.png/: Is a directory\n"},
        {"a file named as a folder",
         {option + "=vstup.txt/", "vstup.txt"},
         {},
         1,
         "",
         "pathplot-check: vstup.txt/: Not a directory\n"},
        {"a folder deleted meanwhile",
         {option + "=out.png", (dir_ / "vstup.txt").string()},
         [] {
           if (::mkdir("gone", 0700) != 0 || ::chdir("gone") != 0 || ::rmdir("../gone") != 0)
             ::_exit(123);
         },
         1,
         "",
         "pathplot-check: out.png: No such file or directory\n"},
        {"a file as folder",
         {option + "=vstup.txt/out.png", "vstup.txt"},
         {},
         1,
         "",
         "pathplot-check: vstup.txt/out.png: Not a directory\n"},
        {"a name with a line end",
         {option + "=new\nline/out.png", "vstup.txt"},
         {},
         1,
         "",
         "pathplot-check: 'new'$'\\n''line/out.png': No such file or directory\n"},
    };
    if (!fs::is_symlink(dir_ / "stdout.png"))
      fs::create_symlink("/dev/stdout", dir_ / "stdout.png");
    for (const bool named : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(option + ", " + c.what + (named ? ", named temporaries" : ""));
        const pathplot::test::TOutWatch watch(dir_, c.old ? &old : nullptr);
        const Outcome run = Check(c.args, "", c.prepare, Named(named));
        EXPECT_EQ(run, (Outcome{c.status, c.out, c.err}));
        watch.Expect(c.status == 0 && c.args[0] == option + "=out.png", picture, c.old);
      }
    }
  }
}
// A document longer than the memory it is made in: spooled as the file is read side by side,
// then written to every kind of OUT as --png's picture is, or not at all.
TEST_F(CheckCommand, LongDocument) {
  std::string input;
  for (int i = 0; i < 300000; ++i)
    input +=
        std::to_string((i * 301) % 700 - 350) + ' ' + std::to_string((i * 211) % 500 - 250) + '\n';
  // Long strides, so that even the relative steps of a long document take some room.
  Write("big.txt", input); // over 2 MiB: read in parts on threads of their own
  Write("bad.txt", input + "x\n");
  const Outcome sent = Check({"--svg", "-", "big.txt"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  const std::string& svg = sent.out;
  EXPECT_GT(svg.size(), std::size_t{2} << 20);
  EXPECT_TRUE(svg.ends_with("\"/>\n</g>\n</svg>\n"));
  const std::string png = Check({"--png", "-", "big.txt"}).out;
  const std::string summary = Check({"big.txt"}).out;
  const std::string old = "the old document\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* tmp; // TMPDIR
    int status;
    std::string out, err;
  } cases[] = {
      {"a new file", {"--svg=out.svg", "big.txt"}, nullptr, 0, summary, ""},
      {"a file with two names, written in place",
       {"--svg=out.svg", "big.txt"},
       nullptr,
       0,
       summary,
       ""},
      {"with the picture", {"--png=out.png", "--svg=out.svg", "big.txt"}, nullptr, 0, summary, ""},
      {"the picture sent to standard output",
       {"--png=-", "--svg=out.svg", "big.txt"},
       nullptr,
       0,
       png,
       ""},
      {"a file that fails at its end",
       {"--svg=out.svg", "--png=out.png", "bad.txt"},
       nullptr,
       1,
       "",
       "bad.txt:300001:1: Invalid input (I/O error 106)\n 300001 | x\n        | ^\nhint: a header "
       "line: the file holds numbers only, remove the line\n"},
      {"no temporary folder",
       {"--svg=out.svg", "big.txt"},
       "/nonexistent",
       1,
       "",
       "pathplot-check: cannot create a temporary file in /nonexistent: No such file or "
       "directory\n"},
      // The parts' temporaries are made before a line is read: their failure comes first.
      {"no temporary folder, and a file that fails at its end",
       {"--svg=out.svg", "bad.txt"},
       "/nonexistent",
       1,
       "",
       "pathplot-check: cannot create a temporary file in /nonexistent: No such file or "
       "directory\n"},
      {"a missing folder",
       {"--svg=no/out.svg", "big.txt"},
       nullptr,
       1,
       "",
       "pathplot-check: no/out.svg: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "out.svg");
    fs::remove(dir_ / "out.png");
    fs::remove(dir_ / "other.svg");
    Write("out.svg", old);
    const bool linked = std::string(c.what).starts_with("a file with two names");
    if (linked)
      fs::create_hard_link(dir_ / "out.svg", dir_ / "other.svg");
    const std::set<std::string> before = Names();
    const Outcome run = Check(c.args, "", [&c] {
      if (c.tmp != nullptr)
        ::setenv("TMPDIR", c.tmp, 1);
    });
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.out == c.out) << run.out.size() << " bytes";
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(Slurp(dir_ / "out.svg") == (c.status == 0 ? svg : old));
    if (linked) {
      EXPECT_TRUE(Slurp(dir_ / "other.svg") == svg);
    }
    std::set<std::string> expected = before;
    if (c.status == 0 && c.args[0] == "--png=out.png") {
      EXPECT_TRUE(Slurp(dir_ / "out.png") == png);
      expected.insert("out.png");
    }
    EXPECT_EQ(Names(), expected);
  }
}

// The start of a long document is kept beside OUT as it is read: a refusal of OUT's file system
// there is OUT's own failure, and OUT stays as it was. (Read in one part, so that no part kept in
// the temporary folder meets the limit first.)
TEST_F(CheckCommand, DocumentKeptBesideItsFileMeetsItsLimits) {
  std::string input;
  for (int i = 0; i < 150000; ++i)
    input +=
        std::to_string((i * 301) % 700 - 350) + ' ' + std::to_string((i * 211) % 500 - 250) + '\n';
  ASSERT_LT(input.size(), std::size_t{2} << 20);
  Write("mid.txt", input);
  ASSERT_GT(Check({"--svg", "-", "mid.txt"}).out.size(), std::size_t{1} << 20);
  Write("out.svg", "the old document\n");
  const Outcome run = Check({"--svg=out.svg", "mid.txt"}, "", [] {
    const rlimit size{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &size);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "pathplot-check: out.svg: File too large\n");
  EXPECT_EQ(Slurp(dir_ / "out.svg"), "the old document\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"mid.txt", "out.svg"}));
}

// rsvg-convert's rendering of the document at 800 x 600 against the picture: they differ only
// along the stroke's edge, which it draws antialiased, and never by more than half the way from
// black to white.
TEST_F(CheckCommand, DocumentRendersAsThePicture) {
  if (::system("command -v rsvg-convert >/dev/null") != 0)
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed: scripts/deps.sh installs it";
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"a dot", "0 0\n0 0\n"},
      {"a closed square", "-100 -100\n100 -100\n100 100\n-100 100\n-100 -100\n"},
      {"steep and shallow strokes", "-390 -290\n390 -289\n-389 290\n-388 -290\n0 0\n7 1\n"},
      {"across the edges, and wrapped", "-500 0\n0 400\n500 0\n0 -400\n4294967000 5\n5 0\n"},
      {"a walk", ManyWalk()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("vstup.txt", c.input);
    ASSERT_EQ(Check({"--png=drawn.png", "--svg=drawn.svg", "vstup.txt"}).status, 0);
    ASSERT_EQ(::system(("rsvg-convert -w 800 -h 600 -o '" + (dir_ / "rendered.png").string() +
                        "' '" + (dir_ / "drawn.svg").string() + "'")
                           .c_str()),
              0);
    int width = 0, height = 0;
    const std::vector<std::uint8_t> drawn = Gray(Slurp(dir_ / "drawn.png"), width, height);
    ASSERT_EQ(width * height, 800 * 600);
    const std::vector<std::uint8_t> rendered = Gray(Slurp(dir_ / "rendered.png"), width, height);
    ASSERT_EQ(width * height, 800 * 600);
    // A pixel on the picture's edge has a neighbour of the other colour.
    const auto at = [](const std::vector<std::uint8_t>& pixels, int x, int y) -> int {
      return pixels[static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)];
    };
    const auto edge = [&](int x, int y) {
      for (int v = std::max(0, y - 1); v <= std::min(599, y + 1); ++v)
        for (int u = std::max(0, x - 1); u <= std::min(799, x + 1); ++u)
          if (at(drawn, u, v) != at(drawn, x, y))
            return true;
      return false;
    };
    int black = 0, edges = 0, differ = 0, far = 0, inside = 0;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        const int a = at(drawn, x, y), b = at(rendered, x, y);
        EXPECT_TRUE(a == 0 || a == 255);
        black += a == 0;
        const bool onEdge = edge(x, y);
        edges += onEdge;
        differ += a != b;
        far += std::abs(a - b) >= 128;
        // Off the picture's edge the stroke's edge may still cross a pixel: a gap between two
        // strokes too thin to hold a pixel's centre leaves the pixel partly covered, lighter but
        // more black than white.
        inside += a != b && !onEdge;
        if (a != b && !onEdge && std::abs(a - b) >= 128)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << a << " in the picture and "
                        << b << " in the rendering, off the edge";
      }
    }
    // Where a pixel's centre lies just inside the edge, less than half of it may be covered.
    EXPECT_LE(far, edges / 50) << far << " of " << edges << " pixels on the edge";
    EXPECT_LE(differ, edges) << black << " black pixels";
    EXPECT_LE(inside, edges / 20);
    std::cout << c.what << ": " << black << " black, " << edges << " on the edge, " << differ
              << " differ, " << far << " by half the way or more, " << inside << " off the edge\n";
  }
}

// What the old OUT carried stays with the new one; a file the user may not write is refused.
TEST_F(CheckCommand, ReplacedFileKeepsWhatBelongsToIt) {
  Write("vstup.txt", "1 2\n3 4\n");
  const std::string png = Picture("1 2\n3 4\n");
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;
  // A user without privileges must be able to reach the folder and read the input.
  fs::permissions(dir_, fs::perms::all);
  const auto stat = [&](const fs::path& name) {
    struct stat st {};
    EXPECT_EQ(::lstat((dir_ / name).c_str(), &st), 0) << name;
    return st;
  };
  const auto own = [&](const fs::path& name, uid_t user, gid_t group, mode_t mode) {
    ASSERT_EQ(::chown((dir_ / name).c_str(), user, group), 0);
    ASSERT_EQ(::chmod((dir_ / name).c_str(), mode), 0);
  };
  const auto keeps = [&](const fs::path& name, uid_t user, gid_t group, mode_t mode) {
    const struct stat st = stat(name);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, mode);
  };
  // A POSIX ACL as the system keeps it: version 2, then (tag, permissions, id) entries. The user
  // nobody may read.
  const std::string acl = [] {
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
      for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : {std::tuple{0x01u, 6u, ~0u},
                                        {0x02u, 4u, 65534u},
                                        {0x04u, 4u, ~0u},
                                        {0x10u, 4u, ~0u},
                                        {0x20u, 0u, ~0u}}) {
      put(tag, 2);
      put(perm, 2);
      put(id, 4);
    }
    return bytes;
  }();
  const auto attribute = [&](const fs::path& name, const char* key) {
    char value[256];
    const ssize_t n = ::getxattr((dir_ / name).c_str(), key, value, sizeof value);
    return n < 0 ? std::string("none") : std::string(value, static_cast<std::size_t>(n));
  };
  bool possible = true; // false when the system cannot set up a case
  const struct {
    const char* what;
    std::function<void()> setup;
    bool asNobody;
    int status;
    std::string err;
    std::function<void()> verify;
  } cases[] = {
      {"owner, group and a setgid mode, replaced by root",
       [&] {
         Write("out.png", "old");
         own("out.png", nobody, nogroup, 02640);
       },
       false, 0, "", [&] { keeps("out.png", nobody, nogroup, 02640); }},
      {"the user's file in a setgid folder of another group",
       [&] {
         fs::create_directory(dir_ / "shared");
         own("shared", 0, 0, 02777);
         Write("shared/out.png", "old");
         own("shared/out.png", nobody, nogroup, 02640);
       },
       true, 0, "", [&] { keeps("shared/out.png", nobody, nogroup, 02640); }},
      {"an ACL and an extended attribute, replaced by root",
       [&] {
         Write("out.png", "old");
         own("out.png", nobody, nogroup, 0640);
         const fs::path path = dir_ / "out.png";
         if (::setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0 ||
             ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
           std::cerr << "not tested: the file system of " << dir_
                     << " keeps no ACL or user attribute\n";
           possible = false;
         }
       },
       false, 0, "",
       [&] {
         keeps("out.png", nobody, nogroup, 0640);
         EXPECT_EQ(attribute("out.png", "user.note"), "kept");
         EXPECT_EQ(attribute("out.png", "system.posix_acl_access"), acl);
       }},
      {"a file with two names",
       [&] {
         Write("out.png", "old");
         fs::create_hard_link(dir_ / "out.png", dir_ / "other.png");
       },
       false, 0, "",
       [&] {
         EXPECT_TRUE(Slurp(dir_ / "other.png") == png);
         EXPECT_EQ(stat("other.png").st_ino, stat("out.png").st_ino);
         EXPECT_EQ(stat("out.png").st_nlink, 2u);
       }},
      {"a link to a file",
       [&] {
         fs::create_directory(dir_ / "pictures");
         Write("pictures/old.png", "old");
         fs::create_symlink("pictures/old.png", dir_ / "out.png");
       },
       false, 0, "",
       [&] {
         EXPECT_TRUE(fs::is_symlink(dir_ / "out.png"));
         EXPECT_TRUE(Slurp(dir_ / "pictures/old.png") == png);
         EXPECT_EQ(Names("pictures"), std::set<std::string>{"old.png"});
       }},
      {"a link that leads nowhere yet",
       [&] {
         fs::create_directory(dir_ / "pictures");
         fs::create_symlink("pictures/new.png", dir_ / "out.png");
       },
       false, 0, "",
       [&] {
         EXPECT_TRUE(fs::is_symlink(dir_ / "out.png"));
         EXPECT_TRUE(Slurp(dir_ / "pictures/new.png") == png);
       }},
      {"a write-protected file of the user's own",
       [&] {
         Write("out.png", "old");
         own("out.png", nobody, nogroup, 0444);
       },
       true, 1, "pathplot-check: out.png: Permission denied\n",
       [&] { EXPECT_EQ(Slurp(dir_ / "out.png"), "old"); }},
      {"a write-protected file, as root, who may write it",
       [&] {
         Write("out.png", "old");
         own("out.png", nobody, nogroup, 0444);
       },
       false, 0, "", [&] { keeps("out.png", nobody, nogroup, 0444); }},
      // Written in place, as cp and sort -o write it.
      {"a writable file in a folder that is not",
       [&] {
         fs::create_directory(dir_ / "shut");
         Write("shut/out.png", "old");
         own("shut/out.png", nobody, nogroup, 0644);
         own("shut", 0, 0, 0755);
       },
       true, 0, "", [&] { keeps("shut/out.png", nobody, nogroup, 0644); }},
      // Written in place: `>` keeps its owner too.
      {"another user's writable file in the user's folder",
       [&] {
         fs::create_directory(dir_ / "shared");
         own("shared", nobody, nogroup, 0755);
         Write("shared/out.png", "old");
         own("shared/out.png", 0, 0, 0666);
       },
       true, 0, "", [&] { keeps("shared/out.png", 0, 0, 0666); }},
  };
  if (::geteuid() != 0)
    GTEST_SKIP() << "owners and privileges are tested as root, who can become nobody";
  for (const bool named : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named temporaries" : ""));
      for (const fs::directory_entry& e : fs::directory_iterator(dir_))
        if (e.path().filename() != "vstup.txt" && !e.path().filename().string().starts_with(".std"))
          fs::remove_all(e.path());
      possible = true;
      c.setup();
      if (!possible)
        continue;
      const std::set<std::string> before = Names();
      const fs::path out = fs::exists(dir_ / "shared") ? "shared/out.png"
                           : fs::exists(dir_ / "shut") ? "shut/out.png"
                                                       : "out.png";
      const Outcome run =
          Check({"--png", out.string(), "vstup.txt"}, "",
                c.asNobody ? std::function<void()>(BecomeNobody) : nullptr, Named(named));
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.err, c.err);
      if (c.status == 0) {
        EXPECT_TRUE(Slurp(dir_ / out) == png);
      }
      c.verify();
      EXPECT_EQ(Names(), before);
    }
  }
}

TEST_F(CheckCommand, NewFileTakesTheUmask) {
  Write("vstup.txt", "1 2\n3 4\n");
  const auto mode = [&](const char* name) {
    return fs::status(dir_ / name).permissions() & fs::perms::mask;
  };
  const auto umask = [](mode_t mask) { return [mask] { ::umask(mask); }; };
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed");
    fs::remove(dir_ / "a.png");
    fs::remove(dir_ / "b.png");
    ASSERT_EQ(Check({"--png=a.png", "vstup.txt"}, "", umask(077), Named(named)).status, 0);
    EXPECT_EQ(mode("a.png"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(Check({"--png=b.png", "vstup.txt"}, "", umask(022), Named(named)).status, 0);
    EXPECT_EQ(mode("b.png"), fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(IsPng(Slurp(dir_ / "b.png")));
    EXPECT_EQ(Names(), (std::set<std::string>{"a.png", "b.png", "vstup.txt"}));
  }
}

// A signal that comes while OUT is being written: the process ends by it at once, as the shell
// sees it (128 + N), with OUT as it was and nothing left behind, a reservation released; a signal
// ignored at start stays ignored. The program is caught in the middle by a listing that a pipe
// holds back, and nobody reads the pipe until the process has ended: by then the new picture is
// written, unnamed or as a named temporary, or its room reserved in a file written in place.
TEST_F(CheckCommand, SignalsWhileWriting) {
  Write("vstup.txt", ManyPoints(200000));
  const std::string old = "old";
  const struct {
    int signal;
    bool ignored = false;
  } cases[] = {{SIGHUP},  {SIGINT},  {SIGQUIT}, {SIGPIPE},      {SIGALRM},      {SIGTERM},
               {SIGUSR1}, {SIGUSR2}, {SIGKILL}, {SIGINT, true}, {SIGTERM, true}};
  for (const bool linked : {false, true}) {
    for (const bool named : {false, true}) {
      for (const auto& c : cases) {
        // Nothing can clean up after SIGKILL: a named temporary would stay.
        if (c.signal == SIGKILL && named && !linked)
          continue;
        SCOPED_TRACE(std::string(::sigabbrev_np(c.signal)) + (c.ignored ? " ignored" : "") +
                     (named ? ", named temporaries" : "") + (linked ? ", two names" : ""));
        fs::remove(dir_ / "other.png");
        Write("out.png", old);
        fs::permissions(dir_ / "out.png", fs::perms::owner_read | fs::perms::owner_write);
        if (linked)
          fs::create_hard_link(dir_ / "out.png", dir_ / "other.png");
        struct stat before {};
        ASSERT_EQ(::stat((dir_ / "out.png").c_str(), &before), 0);
        const std::set<std::string> names = Names();
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        const int signal = c.signal;
        const bool ignored = c.ignored;
        const pid_t pid = Start(
            {"--points", "--png=out.png", "vstup.txt"}, pipe[1],
            [signal, ignored] {
              const rlimit none{0, 0};
              ::setrlimit(RLIMIT_CORE, &none); // SIGQUIT leaves no core
              if (ignored)
                ::signal(signal, SIG_IGN);
            },
            Named(named));
        ::close(pipe[1]);
        char buffer[1 << 16];
        ASSERT_GT(::read(pipe[0], buffer, 8), 0);
        if (named && !linked) {
          // The temporary exists, and no one else can read it, as no one can read OUT.
          const std::set<std::string> now = Names();
          ASSERT_EQ(now.size(), names.size() + 1);
          for (const std::string& name : now)
            if (!names.contains(name)) {
              EXPECT_TRUE(name.starts_with(".out.png.")) << name;
              EXPECT_EQ(fs::status(dir_ / name).permissions(),
                        fs::perms::owner_read | fs::perms::owner_write);
            }
        }
        ASSERT_EQ(::kill(pid, c.signal), 0);
        int status = 0;
        if (!c.ignored) {
          // The process ends with its standard output still blocked.
          ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        }
        while (::read(pipe[0], buffer, sizeof buffer) > 0) {
        }
        ::close(pipe[0]);
        if (c.ignored) {
          ASSERT_EQ(::waitpid(pid, &status, 0), pid);
          EXPECT_EQ(ShellStatus(status), 0);
          EXPECT_TRUE(IsPng(Slurp(dir_ / "out.png")));
        } else {
          EXPECT_EQ(ShellStatus(status), 128 + c.signal);
          EXPECT_EQ(Slurp(dir_ / "out.png"), old);
          struct stat after {};
          ASSERT_EQ(::stat((dir_ / "out.png").c_str(), &after), 0);
          if (c.signal != SIGKILL) {
            EXPECT_EQ(after.st_blocks, before.st_blocks) << "the reservation stays";
          }
        }
        EXPECT_EQ(Names(), names);
      }
    }
  }
}

// Names that lead to descriptors: another process's are written as `>` writes them, a deleted
// file's among them, and the program's own descriptors are never OUT.
TEST_F(CheckCommand, NamesOfDescriptors) {
  Write("vstup.txt", "-300 -200\n300 200\n");
  const std::string png = Picture("-300 -200\n300 200\n");
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  Outcome run = Check({"--png", self + std::to_string(pipe[1]), "vstup.txt"});
  ::close(pipe[1]);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::string piped;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    piped.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  EXPECT_TRUE(piped == png);

  const int gone = ::open((dir_ / "gone.png").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(gone, 0);
  ASSERT_EQ(::write(gone, "old", 3), 3);
  fs::remove(dir_ / "gone.png");
  run = Check({"--png", self + std::to_string(gone), "vstup.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const ssize_t n = ::pread(gone, buffer, sizeof buffer, 0);
  ::close(gone);
  EXPECT_TRUE(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))) == png);
  EXPECT_EQ(Names(), std::set<std::string>{"vstup.txt"});

  // A listing that outgrows memory keeps a temporary open while OUT is written; its number, and
  // any other the program opens, is not the caller's to name.
  Write("big.txt", ManyPoints(1 << 20));
  int own = 0;
  for (int fd = 3; fd < 8; ++fd)
    for (const std::string folder : {"/dev/fd/", "/proc/self/fd/"}) {
      const std::string out = folder + std::to_string(fd);
      SCOPED_TRACE(out);
      run = Check({"--points", "--png", out, "big.txt"});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      if (run.err == "pathplot-check: " + out + ": Bad file descriptor\n")
        ++own;
      else
        EXPECT_EQ(run.err, "pathplot-check: " + out + ": No such file or directory\n");
    }
  EXPECT_GT(own, 0) << "no name reached the program's own descriptor";
}

// Runs `action` in a child process as the user `user`; true when it returned true there.
bool AsUser(uid_t user, const std::function<bool()>& action) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
      ::_exit(122);
    ::_exit(action() ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Sets a kernel switch under /proc/sys for as long as it lives, and back after.
class TKernelSwitch {
public:
  TKernelSwitch(const std::string& name, const std::string& value) : path_("/proc/sys/" + name) {
    std::ifstream(path_) >> old_;
    std::ofstream(path_) << value;
  }
  ~TKernelSwitch() { std::ofstream(path_) << old_; }
  TKernelSwitch(const TKernelSwitch&) = delete;
  TKernelSwitch& operator=(const TKernelSwitch&) = delete;

private:
  std::string path_, old_;
};

// A link, a FIFO or a file that another user planted in a sticky folder that everyone may write:
// with the kernel's protection on, `>` is refused, and so is OUT, for root and for a user without
// privileges alike; what the planted name leads to stays as it was.
TEST_F(CheckCommand, NamesPlantedInStickyFolders) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "planting as another user, and the kernel's switches, need root";
  Write("vstup.txt", "1 2\n3 4\n");
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path sticky = dir_ / "sticky";
  fs::create_directory(sticky);
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  const fs::path planted = sticky / "plot.png";
  const fs::path victim = dir_ / "victim.conf";
  const uid_t planter = 65534;
  const struct {
    const char* protection;
    std::function<bool()> plant;
  } plantings[] = {
      {"fs/protected_symlinks", [&] { return ::symlink(victim.c_str(), planted.c_str()) == 0; }},
      {"fs/protected_fifos", [&] { return ::mkfifo(planted.c_str(), 0666) == 0; }},
      {"fs/protected_regular",
       [&] {
         ::umask(0);
         const int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
         return fd >= 0 && ::write(fd, "planted", 7) == 7 && ::close(fd) == 0;
       }},
  };
  for (const uid_t user : {uid_t{0}, uid_t{1000}}) {
    for (const auto& p : plantings) {
      SCOPED_TRACE(std::string(p.protection) + " as uid " + std::to_string(user));
      fs::remove(planted);
      Write("victim.conf", "secret\n");
      ASSERT_EQ(::chown(victim.c_str(), user, user), 0); // the user's own file
      const TKernelSwitch on(p.protection, "1");
      ASSERT_TRUE(AsUser(planter, p.plant));
      // A reader waits on the FIFO, so that a write to it would not wait.
      const bool regular = fs::is_regular_file(fs::symlink_status(planted));
      const int reader = fs::is_fifo(fs::symlink_status(planted))
                             ? ::open(planted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                             : -1;
      const std::string before = regular ? Slurp(planted) : "";
      // The shell's `>` is refused: the kernel protects this name.
      EXPECT_FALSE(AsUser(user, [&] {
        const int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
        return fd >= 0;
      }));
      const Outcome run = Check({"--png", planted.string(), "vstup.txt"}, "", [user] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
          ::_exit(122);
      });
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "pathplot-check: " + planted.string() + ": Permission denied\n");
      EXPECT_EQ(Slurp(victim), "secret\n");
      if (reader >= 0) {
        char buffer[64];
        EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "the FIFO took the picture";
        ::close(reader);
      }
      if (regular) {
        EXPECT_EQ(Slurp(planted), before);
      }
      EXPECT_EQ(Names("sticky"), std::set<std::string>{"plot.png"});
    }
  }
}

// Without /proc, OUT is written through a named temporary; a mount point is written in place.
TEST_F(CheckCommand, MountsAndAMachineWithoutProc) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting needs root";
  Write("vstup.txt", "-300 -200\n300 200\n");
  const std::string png = Picture("-300 -200\n300 200\n");
  const auto ownMounts = [] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(124);
  };
  const auto noProc = [&] {
    ownMounts();
    if (::umount2("/proc", MNT_DETACH) != 0 || ::access("/proc/self", F_OK) == 0)
      ::_exit(125);
  };
#if defined(__SANITIZE_ADDRESS__)
  const bool sanitized = true; // the sanitizers' runtime needs /proc
#else
  const bool sanitized = false;
#endif
  for (const bool old : {false, true}) {
    if (sanitized)
      break;
    SCOPED_TRACE(old ? "a file replaced" : "a new file");
    fs::remove(dir_ / "out.png");
    if (old)
      Write("out.png", "old");
    const Outcome run = Check({"--png=out.png", "vstup.txt"}, "", noProc);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Slurp(dir_ / "out.png") == png);
    EXPECT_EQ(Names(), (std::set<std::string>{"out.png", "vstup.txt"}));
  }
  // A file bound over OUT: the file bound is the one written, as `>` writes it.
  Write("out.png", "under");
  Write("bound.png", "old");
  const Outcome run = Check({"--png=out.png", "vstup.txt"}, "", [&] {
    ownMounts();
    if (::mount((dir_ / "bound.png").c_str(), (dir_ / "out.png").c_str(), nullptr, MS_BIND,
                nullptr) != 0)
      ::_exit(125);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Slurp(dir_ / "bound.png") == png);
  EXPECT_EQ(Slurp(dir_ / "out.png"), "under");
  // A folder for the listing's temporary that fills up: the temporary was made, and could not be
  // written.
  fs::create_directory(dir_ / "small");
  Write("big.txt", ManyPoints(1 << 20));
  const Outcome full = Check({"--points", "big.txt"}, "", [&] {
    ownMounts();
    if (::mount("tmpfs", (dir_ / "small").c_str(), "tmpfs", 0, "size=64k") != 0)
      ::_exit(125);
    ::setenv("TMPDIR", "small", 1);
  });
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.out, "");
  EXPECT_EQ(full.err,
            "pathplot-check: cannot write a temporary file in small: No space left on device\n");
}

// A disk that fills up while a file with two names is written in place, where the file system
// can reserve room and where it cannot: both names keep the old bytes.
TEST_F(CheckCommand, AFullDiskLeavesTheOldFile) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a small file system needs root";
  // Points scattered at random: a picture that takes several pages.
  std::string path;
  std::uint32_t random = 1;
  for (int i = 0; i < 2000; ++i) {
    random = random * 1103515245u + 12345u;
    const auto x = static_cast<int>(random >> 16) % 800 - 400;
    random = random * 1103515245u + 12345u;
    path +=
        std::to_string(x) + ' ' + std::to_string(static_cast<int>(random >> 16) % 600 - 300) + '\n';
  }
  Write("vstup.txt", path);
  ASSERT_GT(Picture(path).size(), 16384u);
  // This process's own view of the mounts, which the program inherits.
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  fs::create_directory(dir_ / "full");
  ASSERT_EQ(::mount("tmpfs", (dir_ / "full").c_str(), "tmpfs", 0, "size=1m"), 0);
  for (const char* lacks : {"", "fallocate"}) {
    SCOPED_TRACE(*lacks != '\0' ? "no fallocate" : "fallocate");
    for (const fs::directory_entry& e : fs::directory_iterator(dir_ / "full"))
      fs::remove(e.path());
    Write("full/out.png", "old");
    fs::create_hard_link(dir_ / "full/out.png", dir_ / "full/other.png");
    {
      // Everything else the disk holds.
      std::ofstream filler(dir_ / "full/filler", std::ios::binary);
      const std::string block(4096, 'x');
      const auto size = static_cast<std::streamsize>(block.size());
      while (filler.write(block.data(), size) && filler.flush()) {
      }
    }
    const Outcome run = Check({"--png=full/out.png", "vstup.txt"}, "", {}, lacks);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pathplot-check: full/out.png: No space left on device\n");
    EXPECT_EQ(Slurp(dir_ / "full/out.png"), "old");
    EXPECT_EQ(Slurp(dir_ / "full/other.png"), "old");
  }
  ::umount2((dir_ / "full").c_str(), MNT_DETACH);
}

// File systems that lack what a write may use: O_TMPFILE, a reservation, chmod, chown and extended
// attributes. OUT is written all the same, as `>` and cp write it.
TEST_F(CheckCommand, FileSystemsThatLackSomething) {
  Write("vstup.txt", "-300 -200\n300 200\n");
  const std::string png = Picture("-300 -200\n300 200\n");
  for (const char* lacks : {"metadata", "tmpfile,metadata", "fallocate", "tmpfile,fallocate"})
    for (const int names : {0, 1, 2}) {
      SCOPED_TRACE(std::string(lacks) + ", " + std::to_string(names) + " names");
      fs::remove(dir_ / "out.png");
      fs::remove(dir_ / "other.png");
      if (names > 0)
        Write("out.png", "old");
      if (names > 1)
        fs::create_hard_link(dir_ / "out.png", dir_ / "other.png");
      const Outcome run = Check({"--png=out.png", "vstup.txt"}, "", {}, lacks);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(Slurp(dir_ / "out.png") == png);
    }
}

// A new OUT gets what `open(O_CREAT, 0666)` gives it on every route: a folder's default ACL wins
// over the umask.
TEST_F(CheckCommand, NewFileTakesTheFoldersDefaultAcl) {
  Write("vstup.txt", "1 2\n");
  fs::create_directory(dir_ / "acl");
  // user::rw-, group::r--, other::--- as the system keeps a default ACL.
  std::string acl;
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
      acl += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const auto& [tag, perm] : {std::pair{0x01u, 6u}, {0x04u, 4u}, {0x20u, 0u}}) {
    put(tag, 2);
    put(perm, 2);
    put(~0u, 4);
  }
  if (::setxattr((dir_ / "acl").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) !=
      0)
    GTEST_SKIP() << "the file system of " << dir_ << " keeps no ACL";
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed");
    fs::remove(dir_ / "acl/out.png");
    const Outcome run = Check(
        {"--png=acl/out.png", "vstup.txt"}, "", [] { ::umask(022); }, Named(named));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fs::status(dir_ / "acl/out.png").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
}

// A standard output that takes nothing, and says so by taking 0 bytes: a failure, not a loop.
TEST_F(CheckCommand, AStreamThatTakesNothing) {
  Write("vstup.txt", "1 2\n");
  const std::string cannot = "pathplot-check: cannot write the output: No space left on device\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"vstup.txt"}, cannot},
      {{"--points", "vstup.txt"}, cannot},
      {{"--png", "-", "vstup.txt"}, cannot},
      {{"--help"}, cannot},
      {{"--version"}, cannot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = Check(c.args, "", {}, "zero-write");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

// The input is let go as soon as it is read: a reader of the output that takes its time does not
// keep the file from the window's plot.
TEST_F(CheckCommand, InputIsFreeWhileTheOutputWaits) {
  Write("vstup.txt", ManyPoints(200000));
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  const pid_t pid = Start({"--points", "vstup.txt"}, pipe[1], {});
  ::close(pipe[1]);
  char buffer[1 << 16];
  ASSERT_GT(::read(pipe[0], buffer, 8), 0);
  const int input = ::open((dir_ / "vstup.txt").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::flock(input, LOCK_EX | LOCK_NB), 0);
  ::close(input);
  std::size_t listed = 8;
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    listed += static_cast<std::size_t>(n);
  ::close(pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(ShellStatus(status), 0);
  EXPECT_EQ(listed, 200000u * 8);
}

// A listing of megabytes goes through a temporary file: all of it for a file that reads well,
// nothing for one that fails at its end, and a clear failure when no temporary can be made.
TEST_F(CheckCommand, LongListings) {
  const int lines = 1 << 20; // 8 MiB of listing
  Write("good.txt", ManyPoints(lines));
  Write("bad.txt", ManyPoints(lines) + "1 x\n");
  fs::create_directory(dir_ / "spool");
  const auto tmpdir = [](const char* folder) {
    return [folder] { ::setenv("TMPDIR", folder, 1); };
  };
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed");
    Outcome run = Check({"--points", "good.txt"}, "", tmpdir("spool"), Named(named));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.size(), static_cast<std::size_t>(lines) * 8);
    EXPECT_EQ(run.out.find_first_not_of("401 298\n"), std::string::npos);
    run = Check({"--points", "bad.txt"}, "", tmpdir("spool"), Named(named));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string line = std::to_string(lines + 1);
    EXPECT_EQ(run.err, "bad.txt:" + line + ":3: Invalid input (I/O error 106)\n " + line +
                           " | 1 x\n " + std::string(line.size(), ' ') + " |   ^\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "spool"));
  }
  // The listing reaches the temporary before the reading reaches the end of bad.txt.
  for (const char* file : {"good.txt", "bad.txt"}) {
    SCOPED_TRACE(file);
    const Outcome run = Check({"--points", file}, "", tmpdir("missing"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(
        run.err,
        "pathplot-check: cannot create a temporary file in missing: No such file or directory\n");
  }
}

// Standard input is read from where it stands, as after a shell has read a header line from it:
// `{ read -r header; pathplot-check -; } < file`. Large enough to be read in parts.
TEST_F(CheckCommand, StandardInputIsReadFromWhereItStands) {
  const std::string header = "x y\n";
  const Outcome run = Check({"-"}, header + ManyPoints(1 << 20),
                            [&] { ::lseek(0, static_cast<off_t>(header.size()), SEEK_SET); });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-: 1048576 points, x 401..401, y 298..298\n");
}

// A failure at the first byte read from standard input is told from the bytes read there, not
// from the file's first bytes: `{ dd bs=3 count=1 of=/dev/null; pathplot-check -; } < file`.
TEST_F(CheckCommand, StandardInputsHintComesFromWhereItStood) {
  pathplot::test::ExpectHintsFromWhereInputStood([&](const std::string& input, std::int64_t from) {
    return Check({"-"}, input, [from] { ::lseek(0, static_cast<off_t>(from), SEEK_SET); });
  });
}

// The program's exit status and usage text for a usage error: the errors themselves are
// RunCheckInProcess.UsageErrorsWriteNothing's.
TEST_F(CheckCommand, UsageErrors) {
  Write("a.txt", "1 2\n");
  const Outcome run = Check({"--bogus", "a.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage: pathplot-check"), std::string::npos);
  EXPECT_EQ(run.out, "");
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

// Help and version to a stream that takes nothing: a failure, and a message without a reason, for
// there is no system error behind it.
TEST_F(RunCheckInProcess, HelpAndVersionThatCannotBeWritten) {
  struct Refusing final : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
  };
  for (const char* option : {"--help", "--version"}) {
    Refusing refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    const char* argv[] = {"pathplot-check", option, nullptr};
    EXPECT_EQ(pathplot::RunCheck(2, argv, out, err), 1) << option;
    EXPECT_EQ(err.str(), "pathplot-check: cannot write the output\n") << option;
  }
}

TEST(QuoteName, ControlCharactersAsTheShellWouldTakeThemBack) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"with blank and 'quote'", "with blank and 'quote'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"\nb", "''$'\\n''b'"},
      {"a\n", "'a'$'\\n'"},
      {"a\r\n", "'a'$'\\r\\n'"},
      {"it's\t", "'it'\\''s'$'\\t'"},
      {"\x1b[1m", "''$'\\033''[1m'"},
      {std::string("nul\0", 4) + "\x7f", "'nul'$'\\000\\177'"},
      {"\a\b\v\f", "''$'\\a\\b\\v\\f'"},
      // Bytes that are not UTF-8, and the C1 controls, as coreutils shows them; UTF-8 as it is.
      {"\xff", "''$'\\377'"},
      {"a\xc3", "'a'$'\\303'"},
      {"\xc2\x85x", "''$'\\302\\205''x'"},
      {"\xed\xa0\x80", "''$'\\355\\240\\200'"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"'\xff'", "''\\'''$'\\377'\\'''"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pathplot::QuoteName(c.name), c.shown) << ::testing::PrintToString(c.name);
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
      {{"--\nx", "a.txt"}, "unknown option '--'$'\\n''x'"},
      {{"-\t", "a.txt"}, "unknown option '-'$'\\t'"},
      {{"--points=yes", "a.txt"}, "--points takes no value"},
      {{"a.txt", "--png"}, "--png needs a value"},
      {{"--png=", "a.txt"}, "--png needs a file name"},
      {{"--png", "", "a.txt"}, "--png needs a file name"},
      {{"--png=x.png", "a.txt", "--png", "y.png"}, "--png may be given only once"},
      {{"--points", "--png", "-", "a.txt"},
       "--points and --png - would both write to standard output"},
      {{"--points", "--png", "/dev/stdout", "a.txt"},
       "--points and --png /dev/stdout would both write to standard output"},
      {{"--png", "a.txt", "a.txt"},
       "a.txt and a.txt are the same file: the PNG would replace the input"},
      {{"--png=link.txt", "a.txt"},
       "link.txt and a.txt are the same file: the PNG would replace the input"},
      {{"hard.txt", "--png", "a.txt"},
       "a.txt and hard.txt are the same file: the PNG would replace the input"},
      {{"a.txt", "--svg"}, "--svg needs a value"},
      {{"--svg=", "a.txt"}, "--svg needs a file name"},
      {{"--svg=x.svg", "a.txt", "--svg", "y.svg"}, "--svg may be given only once"},
      {{"--points", "--svg=-", "a.txt"},
       "--points and --svg - would both write to standard output"},
      {{"--png=-", "--svg=/dev/stdout", "a.txt"},
       "--png - and --svg /dev/stdout would both write to standard output"},
      {{"--png=x", "--svg=x", "a.txt"}, "--png x and --svg x are the same file"},
      {{"--png=a.txt", "--svg=x.svg", "a.txt"},
       "a.txt and a.txt are the same file: the PNG would replace the input"},
      {{"--png=x.png", "--svg=hard.txt", "a.txt"},
       "hard.txt and a.txt are the same file: the SVG would replace the input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pathplot-check: " + c.error +
                           "\nusage: pathplot-check [--points] [--png OUT] [--svg OUT] FILE   "
                           "(FILE may be - for standard input)\nTry 'pathplot-check --help' for "
                           "more information.\n");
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
  // The byte name stays as given, and an input named by bytes reads; the summary shows the name
  // quoted, as messages do, and stays on its line.
  EXPECT_TRUE(fs::exists("out\xff.png"));
  fs::rename("a.txt", "in\xfe.txt");
  EXPECT_EQ(Run({"in\xfe.txt"}).out, "'in'$'\\376''.txt': 2 points, x 401..403, y 296..298\n");
  fs::copy_file("in\xfe.txt", "two\nlines.txt");
  EXPECT_EQ(Run({"two\nlines.txt"}).out,
            "'two'$'\\n''lines.txt': 2 points, x 401..403, y 296..298\n");
  // Standard output carries the very same picture and nothing else.
  const Outcome run = Run({"--png", "-", "in\xfe.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, Slurp("b.png"));
}

// A file that reads well but wraps around: the output and the exit status as for any other, and
// one note on stderr behind it.
TEST_F(RunCheckInProcess, WrapAroundIsNotedAfterTheOutput) {
  Write("wraps.txt", "1 2\n99999999999 0\n3 4\n");
  const std::string note = "pathplot-check: note: wraps.txt:2:1: x = 99999999999 puts X beyond the "
                           "32-bit range of a pixel: it wraps around to 1215752591\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"a.txt"}, "a.txt: 2 points, x 401..403, y 296..298\n", ""},
      {{"wraps.txt"}, "wraps.txt: 3 points, x 401..1215752591, y 296..300\n", note},
      {{"--points", "wraps.txt"}, "401 298\n1215752591 300\n403 296\n", note},
      {{"--png=w.png", "wraps.txt"}, "wraps.txt: 3 points, x 401..1215752591, y 296..300\n", note},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_TRUE(IsPng(Slurp("w.png")));
  // Written to standard output, the picture stays the same bytes, and the note follows on stderr.
  const Outcome run = Run({"--png", "-", "wraps.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Slurp("w.png"));
  EXPECT_EQ(run.err, note);
}

TEST(PathSummary, PartsReadSideBySideAddUpToTheWhole) {
  const std::vector<pathplot::TPoint> cesta = {
      {5, -3}, {-7, 9}, {400, 300}, {0, 0}, {12, -40}, {INT32_MAX, INT32_MIN}, {8, 1}};
  pathplot::TPathSummary whole;
  whole.Take(cesta);
  // Every cut into three parts, empty ones included.
  for (std::size_t a = 0; a <= cesta.size(); ++a)
    for (std::size_t b = a; b <= cesta.size(); ++b) {
      pathplot::TPathSummary joined;
      const std::span<const pathplot::TPoint> all(cesta);
      for (const auto part : {all.first(a), all.subspan(a, b - a), all.subspan(b)}) {
        pathplot::TPathSummary sink = joined.NewPart();
        sink.Take(part);
        joined.Join(sink);
      }
      EXPECT_EQ(joined.Text("f"), whole.Text("f")) << a << ", " << b;
    }
  EXPECT_EQ(whole.Text("f"), "f: 7 points, x -7..2147483647, y -2147483648..300");
}

} // namespace
