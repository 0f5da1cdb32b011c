#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

#include "check/check.h"
#include "check/diagnosis.h"
#include "coordinates/chunks.h"
#include "test_system.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace pathplot {
namespace {

class Diagnosis : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path folder = fs::temp_directory_path() /
                            ("pathplot-diagnosis-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(fs::create_directory(folder));
    file_ = folder / "in.txt";
  }
  void TearDown() override { fs::remove_all(file_.parent_path()); }

  // What pathplot-check writes to stderr for `content`: the failure line, then the diagnosis,
  // with the chunks of the file beginning at `starts`.
  std::string Run(const std::string& content, std::vector<std::int64_t> starts = {0},
                  const std::function<void()>& afterReading = {}) {
    std::ofstream(file_, std::ios::binary) << content;
    TInputFile sub;
    std::ostringstream err;
    try {
      OpenInputPath(sub, file_.string().c_str());
      TPathSummary summary;
      ReadPathFrom(sub, starts, summary);
      ADD_FAILURE() << "the file read well";
    } catch (const Exception& failure) {
      CloseInput(sub);
      if (afterReading)
        afterReading();
      err << DescribeFailure("in.txt", failure, sub.failure) << '\n';
      ShowFailingLine(err, file_.string(), failure, sub);
    }
    return err.str();
  }

  // The note that pathplot-check adds for `content`, which reads well, read in parts from
  // `starts` in blocks of `blockSize` bytes.
  std::string Noted(const std::string& content, const std::vector<std::int64_t>& starts,
                    std::size_t blockSize = kDefaultBlockSize) {
    std::ofstream(file_, std::ios::binary) << content;
    TInputFile sub(blockSize);
    OpenInputPath(sub, file_.string().c_str());
    TPathSummary summary;
    ReadPathFrom(sub, starts, summary);
    return DescribeWrap("in.txt", sub.wrap);
  }

  fs::path file_;
};

// Each usual culprit, shown escaped with the caret under the failing column and named by a hint;
// failures without a known culprit get the line and the caret alone.
TEST_F(Diagnosis, ShowsTheLineTheCaretAndTheCulprit) {
  const struct {
    std::string content;
    std::string err;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "1 2\n",
       "in.txt:1:1: Invalid input (I/O error 106)\n"
       " 1 | \\xEF\\xBB\\xBF1 2\n"
       "   | ^\n"
       "hint: the file begins with a UTF-8 byte order mark (\\xEF\\xBB\\xBF): save it without "
       "one\n"},
      {"\xFF\xFE"
       "1\0 \0"
       "2\0\n\0"s,
       "in.txt:1:1: Invalid input (I/O error 106)\n"
       " 1 | \\xFF\\xFE1\\x00 \\x002\\x00\n"
       "   | ^\n"
       "hint: the file is UTF-16 text (it begins with \\xFF\\xFE): save it as ASCII or UTF-8\n"},
      {"1 2\n12,5 3,2\n", "in.txt:2:1: Invalid input (I/O error 106)\n"
                          " 2 | 12,5 3,2\n"
                          "   | ^\n"
                          "hint: a decimal comma: use a point, 12.5 for 12,5\n"},
      {"1,250 3\n", "in.txt:1:1: Invalid input (I/O error 106)\n"
                    " 1 | 1,250 3\n"
                    "   | ^\n"
                    "hint: a decimal comma: use a point, 1.250 for 1,250\n"},
      {"1,250,000 3\n", "in.txt:1:1: Invalid input (I/O error 106)\n"
                        " 1 | 1,250,000 3\n"
                        "   | ^\n"
                        "hint: a comma: numbers take a decimal point and no thousands separator\n"},
      {"10\xC2\xA0"
       "20\n",
       "in.txt:1:1: Invalid input (I/O error 106)\n"
       " 1 | 10\\xC2\\xA020\n"
       "   | ^\n"
       "hint: a non-breaking space (U+00A0, \\xC2\\xA0): separate the numbers with blanks or "
       "tabs\n"},
      {"1\t1\xE2\x80\xAF"
       "000 5\n",
       "in.txt:1:3: Invalid input (I/O error 106)\n"
       " 1 | 1\\t1\\xE2\\x80\\xAF000 5\n"
       "   |    ^\n"
       "hint: a narrow non-breaking space (U+202F, \\xE2\\x80\\xAF): separate the numbers with "
       "blanks or tabs\n"},
      {"3 \xE2\x88\x92"
       "4\n",
       "in.txt:1:3: Invalid input (I/O error 106)\n"
       " 1 | 3 \\xE2\\x88\\x924\n"
       "   |   ^\n"
       "hint: a Unicode minus sign (U+2212, \\xE2\\x88\\x92): use the ASCII \"-\"\n"},
      {"x y\n1 2\n", "in.txt:1:1: Invalid input (I/O error 106)\n"
                     " 1 | x y\n"
                     "   | ^\n"
                     "hint: a header line: the file holds numbers only, remove the line\n"},
      // Text with digits in it is no header: only the line is shown.
      {"1 2\nnan 0\r\n", "in.txt:2:1: Invalid input (I/O error 106)\n"
                         " 2 | nan 0\n"
                         "   | ^\n"},
      // A number out of range: its line and where it begins.
      {"1 2\n\n0 0 1e999999 0\n", "in.txt:3:5: Floating point overflow\n"
                                  " 3 | 0 0 1e999999 0\n"
                                  "   |     ^\n"},
      {"0 1e308\n", "in.txt:1:3: Invalid floating point operation\n"
                    " 1 | 0 1e308\n"
                    "   |   ^\n"},
      // A y wanted where the data ends: the caret stands behind the last byte.
      {"1 2\n5", "in.txt:2:2: Invalid input (I/O error 106)\n"
                 " 2 | 5\n"
                 "   |  ^\n"},
      {"1 2\n5\x1A", "in.txt:2:2: Invalid input (I/O error 106)\n"
                     " 2 | 5\\x1A\n"
                     "   |  ^\n"},
      // A long line is cut around the column; backslashes are doubled.
      {std::string(100, '1') + " \\" + std::string(100, '2') + "\n",
       "in.txt:1:102: Invalid input (I/O error 106)\n"
       " 1 | ..." +
           std::string(31, '1') + " \\\\" + std::string(39, '2') +
           "...\n"
           "   |    " +
           std::string(32, ' ') + "^\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(Run(c.content), c.err);
  }
}

// A file read from an offset, as standard input is after a shell has read past its start: the
// byte order mark that a hint names is the one where reading began, not the file's first bytes.
TEST_F(Diagnosis, TakesTheEncodingFromWhereReadingBegan) {
  const struct {
    std::string content;
    std::int64_t from;
    std::string err;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "x y\n",
       3,
       "in.txt:1:1: Invalid input (I/O error 106)\n"
       " 1 | x y\n"
       "   | ^\n"
       "hint: a header line: the file holds numbers only, remove the line\n"},
      {"1 2\n\xEF\xBB\xBF"
       "5 6\n",
       4,
       "in.txt:1:1: Invalid input (I/O error 106)\n"
       " 1 | \\xEF\\xBB\\xBF5 6\n"
       "   | ^\n"
       "hint: the file begins with a UTF-8 byte order mark (\\xEF\\xBB\\xBF): save it without "
       "one\n"},
      {"\xFF\xFE"
       "x\0\n\0\xFE\xFF\0"
       "1\0\n"s,
       6,
       "in.txt:1:1: Invalid input (I/O error 106)\n"
       " 1 | \\xFE\\xFF\\x001\\x00\n"
       "   | ^\n"
       "hint: the file is UTF-16 text (it begins with \\xFE\\xFF): save it as ASCII or UTF-8\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::ofstream(file_, std::ios::binary) << c.content;
    TInputFile file;
    OpenInputPath(file, file_.string().c_str());
    TInputFile sub;
    std::ostringstream err;
    try {
      OpenInputAt(sub, file.fd, c.from);
      TPathSummary summary;
      ReadPath(sub, summary, TReadOrder::SideBySide);
      ADD_FAILURE() << "the file read well";
    } catch (const Exception& failure) {
      CloseInput(file); // as pathplot-check lets the file go before it is read again
      err << DescribeFailure("in.txt", failure, sub.failure) << '\n';
      ShowFailingLine(err, file_.string(), failure, sub);
    }
    EXPECT_EQ(err.str(), c.err);
  }
}

// A failure in a later chunk of a file read side by side shows its own line, not the chunk's
// first.
TEST_F(Diagnosis, ShowsTheLineOfALaterChunk) {
  EXPECT_EQ(Run("1 2\n3 4\n5 6\n7 8,5\n", {0, 8}), "in.txt:4:3: Invalid input (I/O error 106)\n"
                                                   " 4 | 7 8,5\n"
                                                   "   |   ^\n"
                                                   "hint: a decimal comma: use a point, 8.5 for "
                                                   "8,5\n");
}

// The earliest wrap-around of a file that reads well, as one note; the same from parts read side
// by side, wherever the second part begins, and from blocks of one byte, which leave every line
// and token to the slow paths.
TEST_F(Diagnosis, NotesTheEarliestWrapAround) {
  const std::string note = "pathplot-check: note: in.txt:";
  const struct {
    std::string content;
    std::vector<std::int64_t> starts; // the parts that the case stands for
    std::string err;
  } cases[] = {
      {"1 2\n-400 300\n2147483247 -2147483347\n", {0}, ""},
      {"99999999999 0\n",
       {0},
       note + "1:1: x = 99999999999 puts X beyond the 32-bit range of a pixel: it wraps around to "
              "1215752591\n"},
      {"2147483248 0\n",
       {0},
       note + "1:1: x = 2147483248 puts X beyond the 32-bit range of a pixel: it wraps around to "
              "-2147483648\n"},
      {"-2147484049.5 0\n",
       {0},
       note + "1:1: x = -2147484050 puts X beyond the 32-bit range of a pixel: it wraps around to "
              "2147483646\n"},
      {"0 -2147483348\n",
       {0},
       note + "1:3: y = -2147483348 puts Y beyond the 32-bit range of a pixel: it wraps around to "
              "-2147483648\n"},
      // y = 2^63, whose -y is the least 64-bit integer.
      {"0  9223372036854775808\n",
       {0},
       note + "1:4: y = 9223372036854775808 puts Y beyond the 32-bit range of a pixel: it wraps "
              "around to 300\n"},
      // A later line, a y carried across a line end, and x before y on the same line.
      {"1 2\n3 4\n5\n 3e9\n",
       {0},
       note + "4:2: y = 3000000000 puts Y beyond the 32-bit range of a pixel: it wraps around to "
              "1294967596\n"},
      {"1 2\n4294967296 4294967296\n",
       {0},
       note + "2:1: x = 4294967296 puts X beyond the 32-bit range of a pixel: it wraps around to "
              "400\n"},
      // In a later part, behind parts without one; the earliest of two parts that have one.
      {"1 2\n3 4\n5 6\n0 -5e9\n",
       {0, 8},
       note + "4:3: y = -5000000000 puts Y beyond the 32-bit range of a pixel: it wraps around to "
              "705033004\n"},
      {"1 2\n3e10 4\n5 6\n7e10 8\n",
       {0, 4, 13},
       note + "2:1: x = 30000000000 puts X beyond the 32-bit range of a pixel: it wraps around to "
              "-64770672\n"},
      // The exponent's sum, and the scale count made with the fraction digits, wrap too; leading
      // zeros do not.
      {"1 2\n1e4294967296 0\n",
       {0},
       note + "2:1: the number's exponent is beyond the 32-bit range and wraps around\n"},
      {"1 2\n2.5e4294967296 0\n",
       {0},
       note + "2:1: the number's exponent is beyond the 32-bit range and wraps around\n"},
      // Long numbers, as tools write them, wrap as the short ones do.
      {"1 2\n2.147483248000000000e+09 0\n",
       {0},
       note + "2:1: x = 2147483248 puts X beyond the 32-bit range of a pixel: it wraps around to "
              "-2147483648\n"},
      {"7 -1.5e-2147483647\n",
       {0},
       note + "1:3: the number's exponent is beyond the 32-bit range and wraps around\n"},
      {"0e000000000000000000001 1\n", {0}, ""},
      // The exponent of an x whose sum wraps as well comes first, as does a wrap earlier on the
      // line than one found before it.
      {"1e4294967306 0\n",
       {0},
       note + "1:1: the number's exponent is beyond the 32-bit range and wraps around\n"},
      {"5e9 1e4294967296\n",
       {0},
       note + "1:1: x = 5000000000 puts X beyond the 32-bit range of a pixel: it wraps around to "
              "705033104\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(Noted(c.content, c.starts), c.err);
    EXPECT_EQ(Noted(c.content, c.starts, 1), c.err);
    for (std::int64_t a = 1; a < static_cast<std::int64_t>(c.content.size()); ++a)
      ASSERT_EQ(Noted(c.content, {0, a}), c.err) << "from " << a;
  }
}

// A pipe cannot be read again, and a file that has since gone or shrunk no longer holds the
// column: nothing is shown then.
TEST_F(Diagnosis, ShowsNothingWhereTheLineIsGone) {
  EXPECT_EQ(Run("1 2\n12,5 3\n", {0}, [this] { fs::remove(file_); }),
            "in.txt:2:1: Invalid input (I/O error 106)\n");
  EXPECT_EQ(Run("1 2\n3 x\n", {0}, [this] { fs::resize_file(file_, 5); }),
            "in.txt:2:3: Invalid input (I/O error 106)\n");
  std::array<int, 2> pipe{};
  ASSERT_TRUE(test::MakePipe(pipe.data()));
  ASSERT_EQ(::write(pipe[1], "12,5 1\n", 7), 7);
  TLineExcerpt excerpt;
  EXPECT_FALSE(ReadExcerpt(pipe[0], {1, 1, 0}, excerpt));
  ::close(pipe[0]);
  ::close(pipe[1]);
}

} // namespace
} // namespace pathplot
