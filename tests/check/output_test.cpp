// The output unit in this process, as a table of cases: each route OUT can take, staged and then
// committed or dropped, under each failure that the system may inject. Runs without root.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "check/output.h"
#include "check/system_faults.h"
#include "check/writer.h"

namespace fs = std::filesystem;
using pathplot::testing::Faults;
using pathplot::testing::TSystemFaults;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct stat Stat(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

class OutputFile : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/pathplot-output-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    Faults() = {};
    fs::remove_all(dir_);
  }

  void Write(const fs::path& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  // Every name under the folder, those in its subfolders with their folder.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_))
      names.insert(e.path().lexically_relative(dir_).string());
    return names;
  }

  fs::path dir_;
};

// What OUT is before a case.
enum class TOut { Missing, Plain, TwoNames, Link, LinkToNothing };

TEST_F(OutputFile, RoutesStagedAndCommittedOrDropped) {
  // Larger than the room any case leaves, so that a full disk stops it midway.
  std::string fresh;
  for (int i = 0; fresh.size() < 100000; ++i)
    fresh += "new bytes " + std::to_string(i) + '\n';
  const std::string old = "the old bytes\n";
  TSystemFaults noTmpfile, noMetadata, renameRefused, fullMidway, fullUnreserved, noRoom, zero;
  TSystemFaults namesTaken;
  noTmpfile.noTmpfile = true;
  namesTaken.noTmpfile = namesTaken.namesTaken = true;
  noMetadata.noTmpfile = noMetadata.noMetadata = true;
  renameRefused.renameError = EBUSY;
  fullMidway.writeRoom = 1000;
  fullUnreserved.writeRoom = 1000;
  fullUnreserved.fallocateError = EOPNOTSUPP;
  noRoom.fallocateError = ENOSPC;
  zero.zeroWrites = true;
  zero.fallocateError = EOPNOTSUPP;
  const struct {
    const char* what;
    TOut out;
    TSystemFaults faults;
    bool commit;
    int staged = 0;    // the error of the stage
    int committed = 0; // the error of the commit
  } cases[] = {
      {"a new file", TOut::Missing, {}, true},
      {"a new file, dropped", TOut::Missing, {}, false},
      {"a new file, no O_TMPFILE", TOut::Missing, noTmpfile, true},
      {"a new file, no O_TMPFILE, dropped", TOut::Missing, noTmpfile, false},
      {"a new file, no O_TMPFILE, no chmod", TOut::Missing, noMetadata, true},
      {"a new file, the disk full midway", TOut::Missing, fullMidway, true, ENOSPC},
      {"a new file, writes that take nothing", TOut::Missing, zero, true, ENOSPC},
      {"a file replaced", TOut::Plain, {}, true},
      {"a file replaced, dropped", TOut::Plain, {}, false},
      {"a file replaced, no O_TMPFILE", TOut::Plain, noTmpfile, true},
      {"a file replaced, no O_TMPFILE, dropped", TOut::Plain, noTmpfile, false},
      {"a file replaced, no chmod, chown or attributes", TOut::Plain, noMetadata, true},
      {"a file replaced, the rename refused as at a mount point", TOut::Plain, renameRefused, true},
      {"a file replaced, the disk full midway", TOut::Plain, fullUnreserved, true, 0, ENOSPC},
      {"a file replaced, no O_TMPFILE, every temporary name taken: in place", TOut::Plain,
       namesTaken, true},
      {"two names", TOut::TwoNames, {}, true},
      {"two names, dropped", TOut::TwoNames, {}, false},
      {"two names, no O_TMPFILE", TOut::TwoNames, noTmpfile, true},
      {"two names, no fallocate, the disk full midway", TOut::TwoNames, fullUnreserved, true, 0,
       ENOSPC},
      {"two names, no room to reserve", TOut::TwoNames, noRoom, true, ENOSPC},
      {"two names, writes that take nothing", TOut::TwoNames, zero, true, 0, ENOSPC},
      {"a link", TOut::Link, {}, true},
      {"a link, dropped", TOut::Link, {}, false},
      {"a link, no fallocate, the disk full midway", TOut::Link, fullUnreserved, true, 0, ENOSPC},
      {"a link to nothing yet", TOut::LinkToNothing, {}, true},
      {"a link to nothing yet, dropped", TOut::LinkToNothing, {}, false},
      {"a link to nothing yet, the disk full midway", TOut::LinkToNothing, fullUnreserved, true, 0,
       ENOSPC},
  };
  // Each case with the bytes as they are, then with a text made as a long document is, in
  // temporary files: its start in one beside OUT, which may become OUT's new file, and its end in
  // another, made apart (made before the case's faults come into force).
  for (std::size_t round = 0; round < 2 * std::size(cases); ++round) {
    const auto& c = cases[round % std::size(cases)];
    const bool spooled = round >= std::size(cases);
    SCOPED_TRACE(std::string(c.what) + (spooled ? ", spooled" : ""));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::create_directory(dir_ / "to");
    const fs::path out = dir_ / "out.png";
    // The file that holds OUT's bytes: OUT, or what its link leads to.
    fs::path file = out;
    switch (c.out) {
    case TOut::Missing:
      break;
    case TOut::Plain:
      Write("out.png", old);
      break;
    case TOut::TwoNames:
      Write("out.png", old);
      fs::create_hard_link(out, dir_ / "to/other.png");
      break;
    case TOut::Link:
      Write("to/file.png", old);
      [[fallthrough]];
    case TOut::LinkToNothing:
      fs::create_symlink("to/file.png", out);
      file = dir_ / "to/file.png";
      break;
    }
    const bool existed = fs::exists(file);
    const struct stat before = Stat(file);
    const std::set<std::string> names = Names();
    const pathplot::TCallerDescriptors caller = pathplot::TCallerDescriptors::Taken();
    pathplot::TOutputText text(4096), later(4096);
    if (spooled) {
      text.SpoolBeside(out.c_str());
      later.MakeTemporary();
      for (std::size_t at = 0; at < fresh.size(); at += 1000)
        (at < fresh.size() / 2 ? text : later).Append(std::string_view(fresh).substr(at, 1000));
      text.Splice(later);
    }
    pathplot::TWriteOutcome staged, committed;
    {
      pathplot::TOutputFile output(caller);
      Faults() = c.faults;
      staged = spooled ? output.Stage(out.c_str(), text) : output.Stage(out.c_str(), fresh);
      if (staged.Written() && c.commit)
        committed = output.Commit();
    }
    Faults() = {};
    EXPECT_EQ(staged.Error.code, c.staged) << std::strerror(staged.Error.code);
    EXPECT_EQ(committed.Error.code, c.committed) << std::strerror(committed.Error.code);
    const bool written = c.commit && c.staged == 0 && c.committed == 0;
    std::set<std::string> expected = names;
    if (written && c.out == TOut::Missing)
      expected.insert("out.png");
    if (written && c.out == TOut::LinkToNothing)
      expected.insert("to/file.png");
    EXPECT_EQ(Names(), expected) << "a temporary left, or OUT gone";
    if (spooled) {
      std::ostringstream kept;
      EXPECT_TRUE(text.WriteTo(kept).Written());
      EXPECT_TRUE(kept.str() == fresh) << "the text changed by being written";
    }
    if (written) {
      EXPECT_TRUE(Slurp(file) == fresh);
    } else if (existed) {
      EXPECT_EQ(Slurp(file), old);
      // A reservation that did not pay off is released.
      EXPECT_EQ(Stat(file).st_blocks, before.st_blocks);
    }
    if (c.out == TOut::Link || c.out == TOut::LinkToNothing) {
      EXPECT_TRUE(fs::is_symlink(out));
    }
    if (c.out == TOut::TwoNames) {
      EXPECT_EQ(Stat(out).st_ino, Stat(dir_ / "to/other.png").st_ino);
      EXPECT_EQ(Slurp(dir_ / "to/other.png"), Slurp(out));
    }
    if (c.faults.renameError != 0) {
      EXPECT_EQ(Stat(out).st_ino, before.st_ino) << "written in place";
    }
  }
}

// Only so many temporary names are tried: a new file then fails as the last clash did, and leaves
// nothing behind. (An existing file is written in place: see the table above.)
TEST_F(OutputFile, EveryTemporaryNameTaken) {
  const pathplot::TCallerDescriptors caller = pathplot::TCallerDescriptors::Taken();
  pathplot::TOutputFile output(caller);
  const fs::path out = dir_ / "out.png";
  Faults().noTmpfile = Faults().namesTaken = true;
  const pathplot::TWriteOutcome staged = output.Stage(out.c_str(), "bytes");
  Faults() = {};
  EXPECT_EQ(staged.Error.code, EEXIST) << std::strerror(staged.Error.code);
  EXPECT_EQ(Names(), std::set<std::string>{});
}

// A name that leads to a descriptor: one the caller passed in is written as it stands, at its
// offset; one that the program opened itself is not the caller's to name.
TEST_F(OutputFile, NamesOfDescriptors) {
  Write("log", "header\n");
  const int passed = ::open((dir_ / "log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(passed, 0);
  const pathplot::TCallerDescriptors caller = pathplot::TCallerDescriptors::Taken();
  Write("own", "the program's\n");
  const int own = ::open((dir_ / "own").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(own, 0);
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    SCOPED_TRACE(folder);
    const std::string toPassed = folder + std::to_string(passed);
    const std::string toOwn = folder + std::to_string(own);
    pathplot::TOutputFile output(caller);
    EXPECT_TRUE(output.Stage(toPassed.c_str(), "bytes\n").Written());
    EXPECT_TRUE(output.Commit().Written());
    EXPECT_EQ(output.Stage(toOwn.c_str(), "bytes\n").Error.code, EBADF);
    EXPECT_EQ(pathplot::CallerDescriptor(toPassed.c_str(), caller), passed);
    EXPECT_EQ(pathplot::CallerDescriptor(toOwn.c_str(), caller), -1);
  }
  ::close(passed);
  ::close(own);
  EXPECT_EQ(Slurp(dir_ / "log"), "header\nbytes\nbytes\n");
  EXPECT_EQ(Slurp(dir_ / "own"), "the program's\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"log", "own"}));
}

// A text written to a stream that fails has failed, with the reason of the descriptor behind the
// stream where there is one, and without a reason where there is none.
TEST(WriteFailure, OfStreams) {
  const pathplot::TOutputText text(std::string(10000, 'x'));
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  const pathplot::TWriteOutcome unexplained = text.WriteTo(broken);
  EXPECT_FALSE(unexplained.Written());
  EXPECT_EQ(unexplained.Error, pathplot::TSystemError{});
  // A step of the careful write that keeps only a reason never takes it for done.
  EXPECT_EQ(pathplot::ReasonOf(unexplained).code, EIO);
  std::ostringstream taken;
  EXPECT_FALSE(pathplot::ReasonOf(text.WriteTo(taken)));
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  {
    pathplot::TDescriptorBuffer buffer(full);
    std::ostream out(&buffer);
    const pathplot::TWriteOutcome explained = text.WriteTo(out);
    EXPECT_FALSE(explained.Written());
    EXPECT_EQ(explained.Error.code, ENOSPC);
    EXPECT_EQ(explained.Name, nullptr);
  }
  ::close(full);
}

// Every failure is worded in one place, on one line, and the names in it are quoted.
TEST(WriteFailure, Wording) {
  using pathplot::TWriteOutcome;
  using TStep = TWriteOutcome::TStep;
  const struct {
    TWriteOutcome failed;
    const char* out;
    std::string text;
  } cases[] = {
      {{{ENOSPC}, TStep::Write, "a\nb.png"},
       "a\nb.png",
       "pathplot-check: 'a'$'\\n''b.png': No space left on device\n"},
      {{{EPIPE}, TStep::Write, nullptr},
       nullptr,
       "pathplot-check: cannot write the output: Broken pipe\n"},
      {{{EPIPE}, TStep::Write, nullptr},
       "-",
       "pathplot-check: cannot write the output: Broken pipe\n"},
      {TWriteOutcome::WithoutReason(TStep::Write, nullptr), nullptr,
       "pathplot-check: cannot write the output\n"},
      {TWriteOutcome::WithoutReason(TStep::Write, nullptr), "-",
       "pathplot-check: cannot write the output\n"},
      {TWriteOutcome::WithoutReason(TStep::Write, "x.png"), nullptr,
       "pathplot-check: cannot write x.png\n"},
      {{{ENOENT}, TStep::CreateTemporary, "/no/such"},
       nullptr,
       "pathplot-check: cannot create a temporary file in /no/such: No such file or directory\n"},
      {{{ENOSPC}, TStep::WriteTemporary, "/tmp"},
       nullptr,
       "pathplot-check: cannot write a temporary file in /tmp: No space left on device\n"},
      {{{EIO}, TStep::ReadTemporary, "\xff"},
       nullptr,
       "pathplot-check: cannot read back a temporary file in ''$'\\377': Input/output error\n"},
      // A temporary on its way to OUT: OUT's failure, and what failed on the way.
      {{{EIO}, TStep::ReadTemporary, "/tmp"},
       "a\nb.svg",
       "pathplot-check: cannot write 'a'$'\\n''b.svg': cannot read back a temporary file in /tmp: "
       "Input/output error\n"},
      {{{EIO}, TStep::ReadTemporary, "/tmp"},
       "-",
       "pathplot-check: cannot write -: cannot read back a temporary file in /tmp: Input/output "
       "error\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    pathplot::ReportWriteFailure(err, c.failed, c.out);
    EXPECT_EQ(err.str(), c.text);
  }
}

} // namespace
