// The system layer on every platform: the one rule of UTF-8 and UTF-16, the words of an error, the
// locks of an open for reading, and reading at offsets and at the descriptor's own position.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "system/system.h"
#include "system/system_files.h"
#include "test_system.h"

namespace pathplot::test {
namespace {

// One decoding for every reader of UTF-8: what is a sequence, its character and its length.
TEST(DecodeUtf8, TakesSequencesAndRefusesWhatIsNoUtf8) {
  const struct {
    std::string bytes;
    char32_t code;
    std::size_t length;
  } cases[] = {
      {"a", U'a', 1},
      {"\x7F", 0x7F, 1},
      {"\xC5\xBEz", 0x17E, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xED\xA0\x80", 0xD800, 3}, // a surrogate, as WTF-8 has it
      {"", 0, 0},
      {"\x80", 0, 0},             // a continuation byte on its own
      {"\xC0\x80", 0, 0},         // overlong
      {"\xE0\x80\x80", 0, 0},     // overlong
      {"\xF4\x90\x80\x80", 0, 0}, // beyond Unicode
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE2\x82z", 0, 0}, // cut short
      {"\xF0\x9F\x98", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const TUtf8Character got = DecodeUtf8(c.bytes);
    EXPECT_EQ(got.length, c.length);
    if (c.length > 0) {
      EXPECT_EQ(static_cast<std::uint32_t>(got.code), static_cast<std::uint32_t>(c.code));
    }
  }
}

// Names are UTF-8 inside the program and UTF-16 where Windows takes them: every name comes back
// as it was, lone surrogates included.
TEST(WideName, NamesRoundTripAndWhatIsNoUtf8BecomesReplacementCharacters) {
  for (const std::wstring& wide : {std::wstring(L"a\xD800z"), std::wstring(L"\xDC00"),
                                   std::wstring(L"\xD83D\xDE00"), std::wstring(L"\x017E")})
    EXPECT_EQ(WideName(NarrowName(wide)), wide);
  EXPECT_EQ(NarrowName(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80"); // a pair is one character
  EXPECT_EQ(NarrowName(L"a\xD800"), "a\xED\xA0\x80");         // a lone one its own
  // What is not UTF-8 becomes U+FFFD, a byte at a time: overlong forms, values beyond Unicode,
  // a sequence cut short.
  const struct {
    std::string utf8;
    std::wstring wide;
  } malformed[] = {
      {"a\xC0\x80", L"a\xFFFD\xFFFD"},
      {"\xE0\x80\x80", L"\xFFFD\xFFFD\xFFFD"},
      {"\xF0\x80\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xE2\x82z", L"\xFFFD\xFFFDz"},
      {"\xF0\x9F\x98", L"\xFFFD\xFFFD\xFFFD"},
  };
  for (const auto& c : malformed)
    EXPECT_EQ(WideName(c.utf8), c.wide) << ::testing::PrintToString(c.utf8);
}

// The system's words for an error, on one line with no closing full stop, the same whether made
// as a string or written without new memory.
TEST_F(SystemFiles, ErrorWordsAreOneLine) {
  TSystemError error;
  EXPECT_EQ(OpenForReading("missing.txt", TFileLock::Shared, error), -1);
  ASSERT_NE(error.code, 0);
  EXPECT_FALSE(HeldByAnotherProgram(error));
  const std::string words = SystemErrorText(error);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.find('\n'), std::string::npos) << words;
  EXPECT_NE(words.back(), '.') << words;
  std::ostringstream put;
  PutSystemErrorText(put, error);
  EXPECT_EQ(put.str(), words);
}

// An exclusive reader keeps every other reader out and is kept out by any; shared readers share.
TEST_F(SystemFiles, LocksKeepAnExclusiveReaderAlone) {
  Write("1 2\n");
  const struct {
    TFileLock held;
    TFileLock wanted;
    bool opens;
  } cases[] = {
      {TFileLock::Shared, TFileLock::Shared, true},
      {TFileLock::Shared, TFileLock::None, true},
      {TFileLock::Shared, TFileLock::Exclusive, false},
      {TFileLock::Exclusive, TFileLock::Shared, false},
      {TFileLock::Exclusive, TFileLock::Exclusive, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.held) * 10 + static_cast<int>(c.wanted));
    TSystemError error;
    const int holder = OpenForReading("vstup.txt", c.held, error);
    ASSERT_GE(holder, 0) << SystemErrorText(error);
    const int fd = OpenForReading("vstup.txt", c.wanted, error);
    EXPECT_EQ(fd >= 0, c.opens);
    if (!c.opens) {
      EXPECT_TRUE(HeldByAnotherProgram(error)) << SystemErrorText(error);
    }
    if (fd >= 0)
      CloseDescriptor(fd);
    CloseDescriptor(holder);
  }
  TSystemError error;
  EXPECT_EQ(OpenForReading(".", TFileLock::Shared, error), -1); // a folder
  EXPECT_NE(error.code, 0);
}

std::string ReadString(int fd, std::int64_t offset) {
  std::string got(64, '\0');
  TSystemError error;
  const std::ptrdiff_t n =
      ReadSome(fd, reinterpret_cast<unsigned char*>(got.data()), got.size(), offset, error);
  EXPECT_GE(n, 0) << SystemErrorText(error);
  got.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  return got;
}

// A regular file is read at offsets and at its own position, which can be had and moved; a pipe
// has neither size nor position, and its end comes as a read of nothing.
TEST_F(SystemFiles, FilesAreReadAtOffsetsAndPipesInTurn) {
  Write("hello world");
  TSystemError error;
  const int fd = OpenForReading("vstup.txt", TFileLock::Shared, error);
  ASSERT_GE(fd, 0) << SystemErrorText(error);
  EXPECT_EQ(RegularFileSize(fd), 11);
  EXPECT_EQ(ReadString(fd, 6), "world");
  MoveDescriptorOffset(fd, 2);
  EXPECT_EQ(DescriptorOffset(fd), 2);
  EXPECT_EQ(ReadString(fd, -1), "llo world");
  EXPECT_EQ(DescriptorOffset(fd), 11);
  EXPECT_EQ(ReadString(fd, -1), "");
  EXPECT_EQ(ReadString(fd, 11), "");
  CloseDescriptor(fd);

  int ends[2];
  ASSERT_TRUE(MakePipe(ends));
  CloseDescriptor(ends[1]);
  EXPECT_EQ(RegularFileSize(ends[0]), -1);
  EXPECT_EQ(DescriptorOffset(ends[0]), -1);
  EXPECT_EQ(ReadString(ends[0], -1), "");
  CloseDescriptor(ends[0]);
}

} // namespace
} // namespace pathplot::test
