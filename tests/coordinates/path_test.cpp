// The path: the lines of a file turned into points, and where a failure of them lies.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "coordinates/reader_files.h"
#include "coordinates/steps.h"

namespace pathplot::test {
namespace {

using namespace std::string_literals;

struct Case {
  std::string content;
  Outcome expected;
};

std::vector<Case> Table() {
  std::vector<Case> t = {
      {"10 20\r\n30 40\r\n", Pts({{410, 280}, {430, 260}})},
      {"10 20\n30 40", Pts({{410, 280}, {430, 260}})},
      {"  1\t\t2  \n", Pts({{401, 298}})},
      {"1 2 3 4\n", Pts({{403, 296}})},
      {"1 2\n\n3 4\n", Pts({{401, 298}, {400, 300}, {403, 296}})},
      {"1 2\n\n", Pts({{401, 298}, {400, 300}})},
      {"1 2\n  ", Pts({{401, 298}, {400, 300}})},
      {"1 2\r3 4\r", Pts({{401, 298}, {403, 296}})},
      {"1 2\n\r3 4\n", Pts({{401, 298}, {400, 300}, {403, 296}})},
      {"", Pts({})},
      {"\n", Pts({{400, 300}})},
      {"1\n2\n", Pts({{401, 298}})},
      {"1 2 3\n4 5\n", Pts({{405, 300}})},
      {"1\n2 3\n4 5\n", Pts({{405, 300}})},
      {"5\n", Pts({{405, 300}})},
      {"5 ", Pts({{405, 300}})},
      {"5", Io(106, {1, 2})},
      {"1 2\n3", Io(106, {2, 2})},
      {"1 2\n3\n", Pts({{401, 298}, {403, 300}})},
      {"1 2\n\x1a"s + "3 4\n", Pts({{401, 298}})},
      {"1 2\x1a"s + "3 4\n", Pts({{401, 298}})},
      {"1\x1a", Io(106, {1, 2})},
      {"1 \x1a", Io(106, {1, 3})},
      {"1\n\x1a", Io(106, {2, 1})},
      {"1 2 \x0c\n3 4\n", Pts({{403, 296}})},
      {"7 8\n\0"s, Io(106, {2, 2})},
      {"\xEF\xBB\xBF"s + "1 2\n", Io(106, {1, 1})},
      {"+1 -2\n", Pts({{401, 302}})},
      {".5 5.\n", Pts({{400, 295}})},
      {"1e2 -1E+2\n", Pts({{500, 400}})},
      {"12.5e-1 -2.5e0\n", Pts({{401, 302}})},
      {"0.5 0.5\n1.5 1.5\n2.5 2.5\n-0.5 -0.5\n-1.5 -1.5\n-2.5 -2.5\n",
       Pts({{400, 300}, {402, 298}, {402, 298}, {400, 300}, {398, 302}, {398, 302}})},
      {"400 300\n-400 -300\n", Pts({{800, 0}, {0, 600}})},
      {"1e-400 0\n", Pts({{400, 300}})},
      {"1e-9862 0\n", Pts({{400, 300}})},
      {"1e-9863 0\n", Ovf({1, 1})},
      {"0e99999 1\n", Ovf({1, 1})},
      {"1e2000000000 0\n", Ovf()},
      {"1e309 0\n", Ovf()},
      {"2e308 0\n", Ovf()},
      {"1e4932 0\n", Ovf()}, // fits the extended range, not a double
      {"1e4933 0\n", Ovf()},
      {"1000e4931 0\n", Ovf()}, // leaves the range in the first of the two scalings
      {"1e308 0\n", Inv({1, 1})},
      {"9223372036854775807 0\n", Inv()},
      {"9223372036854774784 0\n", Pts({{-624, 300}})},
      {"-9223372036854775808 0\n", Pts({{400, 300}})},
      {"0 -9223372036854775808\n", Inv({1, 3})},
      {"0 9223372036854775808\n", Pts({{400, 300}})},
      {"2147483247 0\n", Pts({{INT32_MAX, 300}})},
      {"2147483248 0\n", Pts({{INT32_MIN, 300}})},
      {"4294967296 0\n", Pts({{400, 300}})},
      {std::string(254, '0') + "12\n", Pts({{401, 298}})},
      {std::string(300, '1') + "\n", Inv({1, 1})},
      // The cut after 255 bytes falls on the end of a 256-byte block.
      {" " + std::string(300, '1') + "\n", Inv({1, 2})},
      {"1e4294967296 0\n", Pts({{401, 300}})},
      // Scale counts that wrap to a negative value scale by nothing.
      {"1e-2147483648 0\n", Pts({{401, 300}})},
      {"1e-4294967295 0\n", Pts({{401, 300}})},
      {"1.e1 0\n", Pts({{410, 300}})},
      // Digits beyond 64 bits continue in extended arithmetic: 2^64 + 1 rounds to 2^64, and the
      // fraction digits are scaled down afterwards.
      {"18446744073709551617e-19 0\n", Pts({{402, 300}})},
      {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000015e80 0\n",
       Pts({{415, 300}})},
      // Numbers as tools write them (%.18e, %.17g, %f), and the long path's edges: 19 digits
      // whose extended value's double is a tie, 20 digits that round on the way, a token cut
      // after 255 bytes though its leading zeros do not count, the pixel bound, the 32-bit wrap,
      // a wrapping exponent. Each behind a first line, which the steps read: the fast paths
      // begin behind it.
      {"0 0\n-3.732240415984876769e+00 -1.360286338888242241e+00\n", Pts({{400, 300}, {396, 301}})},
      {"0 0\n-3.7322404159848768 1.2345678901234567e-05\n123.456789 -0.000001\n",
       Pts({{400, 300}, {396, 300}, {523, 300}})},
      {"0 0\n2.500000000000000001 2.5000000000000000001\n", Pts({{400, 300}, {402, 298}})},
      {"0 0\n0." + std::string(260, '0') + "5e261 7\n", Pts({{400, 300}, {407, 300}})},
      {"0 0\n1.0737418245e9 -1.0737418235e9\n", Pts({{400, 300}, {1073742224, 1073742124}})},
      {"0 0\n2.147483248e9 0\n", Pts({{400, 300}, {INT32_MIN, 300}})},
      {"0 0\n2.5e4294967296 0\n", Pts({{400, 300}, {402, 300}})},
      {"0 0\n0.5e0 1.5E+0\n-5e-27 25e-1\n", Pts({{400, 300}, {400, 298}, {400, 298}})},
      // Positions: line ends of every kind, also those crossed while looking for a number.
      {"1 2\r\n3 x\n", Io(106, {2, 3})},
      {"1\r\n\r\n\x0c  x", Io(106, {3, 4})},
      {"1 2\r3 4\ra", Io(106, {3, 1})},
      {"1 2\n\r3 4\n5 1e999\n", Ovf({4, 3})},
      {"0 0\n  1e308 0\n", Inv({2, 3})},
      {"0 0\n1 -1e300\n", Inv({2, 3})},
      {"1\n\n\x1a", Io(106, {3, 1})},
  };
  for (const char* bad :
       {"a b\n", "1,5 2\n", "1;2\n", "1.5.3 0\n", "0x10 0\n", "$10 0\n", "inf 0\n", "nan 0\n",
        "1d2 0\n", "1e 2\n", "1e+ 2\n", ". 1\n", "- 1\n", "\xC2\xA0 1\n", "++1 0\n", "1e1e1 0\n"})
    t.push_back({bad, Io(106, {1, 1})});
  return t;
}

// Every rule must hold wherever the blocks of the file end, with every fast path.
class ReaderTable : public ReaderFiles,
                    public ::testing::WithParamInterface<std::tuple<std::size_t, TVectors>> {};

TEST_P(ReaderTable, EveryCaseGivesItsResult) {
  const auto [blockSize, vectors] = GetParam();
  for (const Case& c : Table()) {
    Write(c.content);
    Outcome got = ReadVstup(blockSize, vectors);
    if (c.expected.at.Line == 0)
      got.at = {};
    EXPECT_EQ(got, c.expected) << "content: " << ::testing::PrintToString(c.content);
    EXPECT_EQ(InOutRes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ReaderTable,
                         ::testing::Combine(::testing::Values(1, 2, 3, 256, kDefaultBlockSize),
                                            ::testing::ValuesIn(EveryVectors())));

TEST_F(ReaderFiles, LongFileReadsTheSameThroughEveryBlockSize) {
  std::string content;
  for (int i = 0; i < 5000; ++i)
    content += std::to_string(i % 817 - 400) + (i % 3 ? ".25" : "") + (i % 5 ? " \t" : " ") +
               std::to_string(i % 13 - 6) + (i % 7 ? "\r\n" : (i % 2 ? "\r" : "\n"));
  Write(content);
  const Outcome reference = ReadVstup(kDefaultBlockSize, TVectors::Sse2);
  ASSERT_EQ(reference.points.size(), 5000u);
  for (const TVectors vectors : EveryVectors())
    for (std::size_t size : {1u, 2u, 3u, 5u, 256u, 4099u, 65536u})
      EXPECT_EQ(ReadVstup(size, vectors), reference) << size;
}

TEST_F(ReaderFiles, PendingResultStopsEveryStep) {
  Write("  1 2\n");
  TInputFile sub(2);
  OpenInput(sub);
  InOutRes = 106;
  EXPECT_TRUE(AtInputEnd(sub));
  EXPECT_TRUE(AtLineEnd(sub));
  EXPECT_EQ(ReadCoordinate(sub).Value, 0.0L);
  SkipLine(sub);
  InOutRes = 0;
  // Nothing was consumed: the line still reads whole.
  EXPECT_FALSE(AtLineEnd(sub));
  EXPECT_EQ(ReadCoordinate(sub).Value, 1.0L);
  EXPECT_EQ(ReadCoordinate(sub).Value, 2.0L);
  // Only blank and tab are skipped at a line end; other control bytes are not.
  Write("1\x0b");
  OpenInput(sub);
  EXPECT_EQ(ReadCoordinate(sub).Value, 1.0L);
  EXPECT_FALSE(AtLineEnd(sub));
}

// A number scanned where it lies in the block must agree with its token parsed on its own.
TEST_F(ReaderFiles, ReadCoordinateAgreesWithParseNumber) {
  std::srand(11);
  std::vector<std::string> tokens;
  std::string content;
  for (int i = 0; i < 4000; ++i) {
    std::string token = (i % 3 == 0) ? "-" : (i % 7 == 0 ? "+" : "");
    const int length = 1 + std::rand() % 24;
    const int point = std::rand() % (length + 2) - 1; // -1: no point
    for (int k = 0; k < length; ++k) {
      if (k == point)
        token += '.';
      token += static_cast<char>('0' + std::rand() % 10);
    }
    if (i % 11 == 0)
      token += "e-" + std::to_string(std::rand() % 30);
    tokens.push_back(token);
    content += token + (i % 2 ? "\n" : " ");
  }
  Write(content);
  TInputFile sub;
  OpenInput(sub);
  for (const std::string& token : tokens) {
    long double expected = 0;
    ASSERT_TRUE(
        ParseNumber(reinterpret_cast<const unsigned char*>(token.data()), token.size(), expected));
    const long double got = ReadCoordinate(sub).Value;
    ASSERT_EQ(std::memcmp(&got, &expected, 10), 0) << token;
  }
  EXPECT_EQ(InOutRes, 0);
}

// The plain path looks at 32 bytes for two lines. A second line whose token runs past them must
// not be taken as what the 32 bytes show of it: each plain first line, of many lengths, followed
// by a line whose long token (2.5000...9: 3 whole, 2 if cut) crosses the 32 bytes at every place.
// A line with a leading blank before each pair makes the look begin at its first line.
TEST_F(ReaderFiles, ASecondLineIsReadWholeWhereItRunsPastTheLook) {
  std::string content;
  TPath expected;
  const auto add = [&](const std::string& x, const std::string& y, const char* end) {
    content += x + ' ' + y + end;
    expected.push_back({static_cast<std::int32_t>(ExactPixel(x) + 400),
                        static_cast<std::int32_t>(300 - ExactPixel(y))});
  };
  for (const char* end : {"\n", "\r\n"})
    for (std::size_t a = 1; a <= 8; ++a)
      for (std::size_t b : {1U, 8U})
        for (std::size_t zeros = 0; zeros <= 16; zeros += 1)
          for (std::size_t c : {0U, 1U, 4U, 8U}) {
            const std::string longToken = "2.5" + std::string(zeros, '0') + "9";
            content += ' ';
            add("0", "0", "\n");
            add(std::string(a, '1'), std::string(b, '2'), end);
            if (c == 0)
              add(longToken, "3", "\n");
            else
              add(std::string(c, '3'), longToken, "\n");
          }
  Write(content);
  for (const TVectors vectors : EveryVectors()) {
    SCOPED_TRACE(vectors == TVectors::Avx2 ? "AVX2" : "SSE2");
    const Outcome got = ReadVstup(kDefaultBlockSize, vectors);
    ASSERT_EQ(got.points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(got.points[i], expected[i]) << "point " << i;
  }
}

// Whole files of common and uncommon lines, through block sizes that cut them anywhere: each
// point is the exact pixels of its line's last pair.
TEST_F(ReaderFiles, EveryLineGivesTheExactPixelsOfItsLastPair) {
  std::mt19937_64 random(99);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  static const char* const uncommon[] = {"1000000.50000000001",
                                         "4503599627370495.5",
                                         "-0.50000000000000000001",
                                         "2.5e0",
                                         "-35e-1",
                                         "12345678.5",
                                         "+0.0000000005",
                                         "7E+2",
                                         "-3.7322404159848768",
                                         "1.2345678901234567e-05",
                                         "-3.732240415984876769e+00",
                                         "3.999999999999999999e+02",
                                         "0.00012345678901234567",
                                         "123.456789",
                                         "2.500000000000000001"};
  static const char* const blanks[] = {" ", "\t", "  ", " \t "};
  static const char* const ends[] = {"\n", "\r\n", "\r", " \n", "\t\r\n"};
  std::string content;
  TPath expected;
  for (int line = 0; line < 20000; ++line) {
    const std::size_t count = pick(8) == 0 ? 4 : 2;
    std::vector<std::string> tokens;
    for (std::size_t k = 0; k < count; ++k)
      tokens.push_back(pick(6) == 0 ? uncommon[pick(std::size(uncommon))]
                                    : RandomPlainToken(random));
    if (pick(10) == 0)
      content += blanks[pick(std::size(blanks))];
    for (std::size_t k = 0; k < count; ++k)
      content += tokens[k] + (k + 1 < count ? blanks[pick(std::size(blanks))] : "");
    content += ends[pick(std::size(ends))];
    const std::int64_t x = ExactPixel(tokens[count - 2]);
    const std::int64_t y = ExactPixel(tokens[count - 1]);
    expected.push_back({static_cast<std::int32_t>(x + 400), static_cast<std::int32_t>(300 - y)});
  }
  Write(content);
  for (const TVectors vectors : EveryVectors())
    for (std::size_t size :
         {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{4099}, kDefaultBlockSize})
      EXPECT_EQ(ReadVstup(size, vectors), Pts(expected))
          << size << (vectors == TVectors::Avx2 ? " AVX2" : " SSE2");
}

} // namespace
} // namespace pathplot::test
