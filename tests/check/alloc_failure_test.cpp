// pathplot-check with each of its allocations failing in turn, from its start-up on: it
// writes the whole picture (the PNG, or the SVG document) and exits 0, or exits 1 with one line of
// message; OUT is always the old file or the whole new picture; it never crashes, never hangs and
// never leaves a temporary.
#include <gtest/gtest.h>

#include "check/child_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using pathplot::test::Outcome;
using pathplot::test::Slurp;

class AllocationFailure : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/pathplot-alloc-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Two segments crossing the surface's edge, and a blank line (0, 0).
    std::ofstream(dir_ / "vstup.txt") << "-500 -200\n300 250\n\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // pathplot-check --png out.png vstup.txt (or --svg out.svg) with the failing allocator and
  // `mode`=`index` in its environment (no mode: it only counts), OUT holding "old" before.
  Outcome Run(const std::string& option, const char* mode, unsigned long index,
              bool fromStart = false) {
    std::ofstream(dir_ / Out(option), std::ios::binary) << "old";
    return pathplot::test::RunChild(dir_, {PATHPLOT_CHECK_PATH, option, Out(option), "vstup.txt"},
                                    "/dev/null", [&] {
                                      ::setenv("LD_PRELOAD", PATHPLOT_FAILING_ALLOC, 1);
                                      ::setenv("PATHPLOT_ALLOC_COUNT", ".count", 1);
                                      if (fromStart)
                                        ::setenv("PATHPLOT_ALLOC_FROM_START", "1", 1);
                                      if (mode != nullptr)
                                        ::setenv(mode, std::to_string(index).c_str(), 1);
                                      ::alarm(20); // a hang ends by SIGALRM, which the test reports
                                    });
  }

  static std::string Out(const std::string& option) {
    return option == "--png" ? "out.png" : "out.svg";
  }

  unsigned long Counted() { return std::stoul(Slurp(dir_ / ".count")); }

  // The names in the folder besides the count and the standard streams.
  std::set<std::string> Names() const { return pathplot::test::NamesIn(dir_, "."); }

  fs::path dir_;
};

// Every allocation index, each failing alone (memory that comes back) and each failing with all
// later ones (memory that stays gone), counted from main and from the very first allocation of the
// start-up: a few hundred runs of a program without Qt.
TEST_F(AllocationFailure, EveryAllocationFailsInTurn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime must come first, before any preloaded allocator";
#endif
  for (const auto& [option, fromStart] :
       {std::pair{std::string("--png"), false}, std::pair{std::string("--png"), true},
        std::pair{std::string("--svg"), false}}) {
    SCOPED_TRACE(option + (fromStart ? ", counted from the start-up" : ", counted from main"));
    const std::string out = Out(option);
    fs::remove(dir_ / "out.png");
    fs::remove(dir_ / "out.svg");
    const Outcome good = Run(option, nullptr, 0, fromStart);
    ASSERT_EQ(good.status, 0) << good.err;
    const std::string picture = Slurp(dir_ / out);
    ASSERT_TRUE(picture.starts_with(option == "--png" ? "\x89PNG\r\n\x1a\n" : "<?xml"));
    const unsigned long total = Counted();
    ASSERT_GT(total, 0u) << "the allocator counted nothing";

    for (const char* mode : {"PATHPLOT_FAIL_AT", "PATHPLOT_FAIL_FROM"}) {
      std::map<std::string, int> outcomes; // for the record: which way the runs ended
      // One past the last: the run that no failure reaches.
      for (unsigned long index = 1; index <= total + 1; ++index) {
        const Outcome o = Run(option, mode, index, fromStart);
        SCOPED_TRACE(std::string(mode) + '=' + std::to_string(index) + ": " + o.err);
        ASSERT_LT(o.status, 128) << "ended by signal " << o.status - 128;
        ASSERT_TRUE(o.status == 0 || o.status == 1) << o.status;
        EXPECT_EQ(Names(), (std::set<std::string>{out, "vstup.txt"}));
        const std::string now = Slurp(dir_ / out);
        const std::string kept = now == "old" ? "old" : now == picture ? "new" : "damaged";
        if (o.status == 0) {
          EXPECT_EQ(kept, "new");
          EXPECT_EQ(o.out, good.out);
          EXPECT_EQ(o.err, "");
        } else {
          EXPECT_EQ(kept, "old") << "a failed run leaves OUT as it was";
          ASSERT_FALSE(o.err.empty());
          EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "not one line";
          EXPECT_TRUE(o.err.starts_with("pathplot-check: ") || o.err.starts_with("vstup.txt: "))
              << "not a well-formed line";
        }
        if (index == total + 1) {
          EXPECT_EQ(o.status, 0) << "a run that no failure reaches";
        }
        ++outcomes["exit " + std::to_string(o.status) + ", OUT " + kept + ": " +
                   (o.err.empty() ? "\n" : o.err)];
      }
      std::ostringstream record;
      for (const auto& [what, count] : outcomes)
        record << "  " << count << " x " << what;
      std::cout << mode << (fromStart ? " from the start-up" : "") << ", allocations 1 to "
                << total + 1 << ":\n"
                << record.str();
    }
  }
}

} // namespace
