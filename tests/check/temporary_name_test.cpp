// The one rule for temporary files' names, with a make-function that stands for the system.
#include "check/temporary_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using pathplot::TNameTry;

// Says Taken `taken` times, then `last`; keeps every name it was given.
struct TFakeMake {
  unsigned taken;
  TNameTry last;
  std::vector<std::string> names;

  TNameTry operator()(const char* name) {
    names.emplace_back(name);
    return names.size() <= taken ? TNameTry::Taken : last;
  }
};

bool RandomPart(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 7 || name.compare(0, prefix.size() + 1, prefix + ".") != 0)
    return false;
  for (const char c : name.substr(prefix.size() + 1))
    if (!std::isalnum(static_cast<unsigned char>(c)))
      return false;
  return true;
}

TEST(TemporaryName, TriesFreshNamesUntilOneIsMadeOrTheTriesRunOut) {
  const struct {
    const char* what;
    unsigned taken;
    TNameTry last;
    TNameTry outcome;
    std::size_t tries;
  } cases[] = {
      {"made at once", 0, TNameTry::Made, TNameTry::Made, 1},
      {"made after two clashes", 2, TNameTry::Made, TNameTry::Made, 3},
      {"another failure ends the tries", 1, TNameTry::Failed, TNameTry::Failed, 2},
      {"made at the last try", pathplot::kNameTries - 1, TNameTry::Made, TNameTry::Made,
       pathplot::kNameTries},
      {"every name taken", pathplot::kNameTries, TNameTry::Made, TNameTry::Taken,
       pathplot::kNameTries},
      {"a folder that never frees a name", ~0U, TNameTry::Made, TNameTry::Taken,
       pathplot::kNameTries},
  };
  const std::string prefix = "dir/.out.png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeMake make{c.taken, c.last, {}};
    std::string name;
    EXPECT_EQ(pathplot::WithFreeName(std::string_view(prefix), name, std::ref(make)), c.outcome);
    ASSERT_EQ(make.names.size(), c.tries);
    EXPECT_EQ(name, make.names.back());
    for (const std::string& tried : make.names)
      EXPECT_TRUE(RandomPart(tried, prefix)) << tried;
    EXPECT_EQ(std::set<std::string>(make.names.begin(), make.names.end()).size(), c.tries)
        << "a name tried twice";
  }
}

TEST(TemporaryName, WideNamesFollowTheSameRule) {
  std::wstring name;
  unsigned calls = 0;
  EXPECT_EQ(pathplot::WithFreeName(std::wstring_view(L"C:\\d\\.out"), name,
                                   [&](const wchar_t*) {
                                     ++calls;
                                     return TNameTry::Taken;
                                   }),
            TNameTry::Taken);
  EXPECT_EQ(calls, pathplot::kNameTries);
  EXPECT_EQ(name.substr(0, 10), L"C:\\d\\.out.");
  EXPECT_EQ(name.size(), 16U);
}

TEST(TemporaryName, PrefixBesideTheFile) {
  const struct {
    const char* path;
    std::size_t longest;
    const char* prefix;
  } cases[] = {
      {"out.png", 255, ".out.png"},
      {"dir/out.png", 255, "dir/.out.png"},
      {"/out", 255, "/.out"},
      {"a/b/name", 2, "a/b/.na"}, // the name cut, so that the letters still fit
  };
  for (const auto& c : cases)
    EXPECT_EQ(pathplot::TemporaryPrefix(c.path, "/", c.longest), c.prefix) << c.path;
  EXPECT_EQ(pathplot::TemporaryPrefix(L"C:out.png", L"\\/:", std::wstring::npos), L"C:.out.png");
  EXPECT_EQ(pathplot::TemporaryPrefix(L"d\\e/f", L"\\/:", std::wstring::npos), L"d\\e/.f");
}

} // namespace
