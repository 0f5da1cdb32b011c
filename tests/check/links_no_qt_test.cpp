// pathplot-check draws and encodes its picture without Qt: no Qt library among the ones it names
// or the ones it loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What `command` prints on its standard output; empty when it cannot run.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

TEST(PathplotCheck, LinksNoQt) {
  const std::string binary = PATHPLOT_CHECK_PATH;
  const struct {
    const char* what;
    std::string command;
  } listings[] = {
      {"DT_NEEDED", "readelf --dynamic --wide " + binary},
      {"ldd", "ldd " + binary},
  };
  for (const auto& listing : listings) {
    SCOPED_TRACE(listing.what);
    const std::string text = Output(listing.command);
    // The listing is real: it names the PNG library that the program does need.
    EXPECT_NE(text.find("libpng"), std::string::npos) << text;
    EXPECT_EQ(text.find("libQt"), std::string::npos) << text;
  }
}

} // namespace
