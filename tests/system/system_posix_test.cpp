// Linux's CPU quotas, which the usable processors take into account.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "system/system.h"
#include "system/system_files.h"

namespace pathplot::test {
namespace {

// A cgroup's CPU quota in processors, rounded up: v2's cpu.max, and v1's two files' numbers one
// after the other, each with its line end.
TEST(QuotaProcessors, RoundsTheQuotaUpAndKnowsNoQuota) {
  const struct {
    const char* text;
    std::size_t processors;
  } cases[] = {
      {"max 100000\n", 0},    {"50000 100000\n", 1},    {"100000 100000\n", 1},
      {"150000 100000\n", 2}, {"200000 100000\n", 2},   {"1000 1000000\n", 1},
      {"-1\n 100000\n", 0},   {"250000\n 100000\n", 3}, {"", 0},
      {"50000\n", 0},         {"50000 0\n", 0},         {"5x 100000\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QuotaProcessors(c.text), c.processors);
  }
}

// The least quota of a cgroup and the groups above it, up to the hierarchy's mount; a group
// beside it, and one that has no quota or whose folder is not there, count for nothing.
TEST_F(SystemFiles, CgroupQuotaIsTheLeastOnTheWayUp) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    bool v2;
    Files files;
    std::size_t processors;
  } cases[] = {
      {"v2, none", true, {{"cpu.max", "max 100000\n"}, {"a/b/cpu.max", "max 100000\n"}}, 0},
      {"v2, above",
       true,
       {{"cpu.max", "max 100000\n"},
        {"a/cpu.max", "150000 100000\n"},
        {"a/b/cpu.max", "max 100000\n"}},
       2},
      {"v2, own and above",
       true,
       {{"a/cpu.max", "300000 100000\n"}, {"a/b/cpu.max", "50000 100000\n"}},
       1},
      {"v2, beside", true, {{"c/cpu.max", "50000 100000\n"}, {"a/x", ""}}, 0},
      {"v2, at the mount", true, {{"cpu.max", "250000 100000\n"}}, 3},
      {"v1, above",
       false,
       {{"cpu.cfs_quota_us", "-1\n"},
        {"cpu.cfs_period_us", "100000\n"},
        {"a/cpu.cfs_quota_us", "250000\n"},
        {"a/cpu.cfs_period_us", "100000\n"},
        {"a/b/cpu.cfs_quota_us", "-1\n"},
        {"a/b/cpu.cfs_period_us", "100000\n"}},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path mount = dir_ / c.name;
    for (const auto& [name, text] : c.files) {
      fs::create_directories((mount / name).parent_path());
      Write(text, mount / name);
    }
    EXPECT_EQ(CgroupQuotaProcessors(mount.string(), "/a/b", c.v2), c.processors);
  }
}

} // namespace
} // namespace pathplot::test
