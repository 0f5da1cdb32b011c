// What came of a run of pathplot-check, and of the folder that it ran in, as the tests of the
// command see them on every platform.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace pathplot::test {

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a run came to.
struct Outcome {
  int status =
      -1; // the exit status; on POSIX 128 + N for an end by signal N, as the shell shows it
  std::string out;
  std::string err;

  bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& run, std::ostream* os) {
  *os << "status " << run.status << ", out " << ::testing::PrintToString(run.out) << ", err "
      << ::testing::PrintToString(run.err);
}

// The names in `dir` but those that begin with `hidden`: a temporary left behind shows here.
inline std::set<std::string> NamesIn(const std::filesystem::path& dir, std::string_view hidden) {
  std::set<std::string> names;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir))
    if (!e.path().filename().string().starts_with(hidden))
      names.insert(e.path().filename().string());
  return names;
}

// OUT, out.png in the folder where the command runs (its standard streams in files named .std*
// there), watched across one run that is to write it.
class TOutWatch {
public:
  // Takes away the OUT of an earlier run, and puts `old` in its place unless it is null.
  TOutWatch(std::filesystem::path dir, const std::string* old) : dir_(std::move(dir)), old_(old) {
    std::filesystem::remove(Out());
    if (old_ != nullptr)
      std::ofstream(Out(), std::ios::binary) << *old_;
    before_ = NamesIn(dir_, ".std");
  }

  // Expects OUT to hold `picture` when the run has `written` it, else the old file as it was when
  // that was to be `kept`; and no name in the folder to have come or gone but OUT's.
  void Expect(bool written, const std::string& picture, bool kept) const {
    std::set<std::string> expected = before_;
    if (written) {
      EXPECT_TRUE(Slurp(Out()) == picture);
      expected.insert("out.png");
    } else if (kept) {
      EXPECT_EQ(Slurp(Out()), old_ != nullptr ? *old_ : "(no old file)");
    }
    EXPECT_EQ(NamesIn(dir_, ".std"), expected);
  }

private:
  std::filesystem::path Out() const { return dir_ / "out.png"; }

  std::filesystem::path dir_;
  const std::string* old_;
  std::set<std::string> before_;
};

} // namespace pathplot::test
