// What the tests of files share: a fresh folder that is the working directory while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace pathplot::test {

namespace fs = std::filesystem;

// A fresh folder that is the working directory while the test runs.
class SystemFiles : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device random;
    do
      dir_ = fs::temp_directory_path() / ("pathplot-system-" + std::to_string(random()));
    while (!fs::create_directory(dir_));
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    // A file made unreadable by the test goes too.
    fs::permissions(dir_ / "vstup.txt", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  static void Write(const std::string& content, const fs::path& name = "vstup.txt") {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << content;
  }

  fs::path dir_;
  fs::path previous_;
};

} // namespace pathplot::test
