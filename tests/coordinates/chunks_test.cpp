// A file read in parts on worker threads against the same file read by one thread: the same
// points, or the same failure at the same place, wherever the parts begin.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "coordinates/part_files.h"
#include "system/wrong_setting.h"
#include "test_system.h"

using namespace std::string_literals;

// Where starting a thread is dear (under Wine, some 15 ms), the build asks for a seeded sample of
// the chunks' starts: this many per file, in place of every one.
#ifndef PATHPLOT_CHUNK_SAMPLE
#define PATHPLOT_CHUNK_SAMPLE 0
#endif

namespace pathplot::test {
namespace {

// Files where a part's start cannot know how the line before it ends: odd counts carried across
// line ends, a control byte that merges lines, Ctrl-Z, CR LF pairs, blank lines, long tokens, and
// failures on either side of a start.
const std::vector<std::string>& Adversarial() {
  static const std::vector<std::string> files = {
      "1 2\n3 4\n5 6\n7 8\n",
      "1 2\n3\n4 5\n6 7 8\n9\n",
      "1 2 \x0c\n3 4\n5 6\r\n\r\n7 8\r9 10\n"s,
      "1 2\n3 4\x1a"s + "5 6\nx\n",
      "1 2\n3 4\n5\n\x1a"s + "6\n",
      "1 2\n\n  \n3 4\r\n5 6\n7 x\n8 9\n",
      "1 2\n3 4\n1e99999 0\n5 6\n",
      "1 2\n3 4\n0 1e308\n5 6\n7 $\n",
      "1 2\n" + std::string(300, '1') + "\n3 4\n",
      "1.5 2.5\n" + std::string(254, '0') + "12\n-3.5 4.5\n5",
      "\n\n\n1\n\n2\n\n3 4 5\n\n6\n",
  };
  return files;
}

// The second chunk's starts: every offset of the file, or the build's sample of them.
std::vector<std::int64_t> SecondStarts(std::int64_t size, std::mt19937_64& random) {
  std::vector<std::int64_t> starts;
  for (std::int64_t a = 1; a < size; ++a)
    starts.push_back(a);
  if (PATHPLOT_CHUNK_SAMPLE > 0 && starts.size() > PATHPLOT_CHUNK_SAMPLE) {
    std::shuffle(starts.begin(), starts.end(), random);
    starts.resize(PATHPLOT_CHUNK_SAMPLE);
  }
  return starts;
}

TEST_F(Chunks, PartsBeginningAtEveryOffsetGiveTheOneThreadResult) {
  std::mt19937_64 random(7);
  for (const std::string& content : Adversarial()) {
    Write(content);
    const Outcome expected = ReadVstup(kDefaultBlockSize);
    const auto size = static_cast<std::int64_t>(content.size());
    for (const std::int64_t a : SecondStarts(size, random)) {
      ASSERT_EQ(ReadInParts({0, a}), expected) << ::testing::PrintToString(content) << " at " << a;
      for (std::int64_t b = a + 1; b < size; b += 1 + size / 16) // a third part, less densely
        ASSERT_EQ(ReadInParts({0, a, b}, 0, nullptr, 3), expected)
            << ::testing::PrintToString(content) << " at " << a << ", " << b;
    }
  }
}

// A random mix of common and uncommon lines, cut into many parts at random places.
TEST_F(Chunks, RandomFilesInRandomPartsGiveTheOneThreadResult) {
  std::mt19937_64 random(31);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  static const char* const lines[] = {"1 2\n",
                                      "-3.5 4.25\r\n",
                                      "5\n",
                                      "6 7 8\n",
                                      "\n",
                                      "9 10\r",
                                      "\t11 \t12\t\n",
                                      "13 14 \x0c\n",
                                      "2.5 -2.5\n",
                                      "1e2 1E-2\n",
                                      "0.5000000001 7\n",
                                      "-3.7322404159848768 1.2345678901234567e-05\n",
                                      "-3.732240415984876769e+00 3.999999999999999999e+02\n",
                                      "123.456789 -0.000001\n"};
  for (int file = 0; file < (PATHPLOT_CHUNK_SAMPLE > 0 ? 6 : 60); ++file) {
    std::string content;
    const std::size_t count = 50 + pick(400);
    for (std::size_t k = 0; k < count; ++k)
      content += lines[pick(std::size(lines))];
    if (pick(4) == 0) // a failure or an end somewhere
      content.insert(pick(content.size()), pick(2) == 0 ? "\x1a" : "x");
    Write(content);
    const Outcome expected = ReadVstup(kDefaultBlockSize);
    for (int cut = 0; cut < 20; ++cut) {
      std::vector<std::int64_t> starts{0};
      for (std::size_t k = 0, n = 1 + pick(6); k < n; ++k)
        starts.push_back(static_cast<std::int64_t>(pick(content.size())));
      std::sort(starts.begin(), starts.end());
      starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
      ASSERT_EQ(ReadInParts(starts, 0, nullptr, 1 + pick(300)), expected) << file << ' ' << cut;
    }
  }
}

// A failure early in the file stops the parts behind it at once: they are not read and drawn to
// their ends before it is reported. The second part is held at its first batch until the first
// part, which fails right behind its first batch, has taken that batch; then the second would go
// on through its thousands of batches.
TEST_F(Chunks, AFailureStopsThePartsBehindIt) {
  const std::string head = CommonLines(1024) + "x\n";
  Write(head + CommonLines(1u << 21));
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool first = false;  // the first part has taken its batch
    bool second = false; // the second part has taken its first
    std::atomic<std::size_t> behind{0};
  } shared;
  struct Part final : TPointSink {
    explicit Part(Shared& s, bool f) : shared(&s), first(f) {}
    void Take(std::span<const TPoint>) override {
      std::unique_lock lock(shared->mutex);
      (first ? shared->first : shared->second) = true;
      shared->changed.notify_all();
      if (!first && shared->behind++ == 0)
        shared->changed.wait(lock, [&] { return shared->first; });
      if (first)
        shared->changed.wait(lock, [&] { return shared->second; });
    }
    Part NewPart() const { return Part(*shared, false); }
    void Join(const Part&) {}
    Shared* shared;
    bool first;
  };
  TInputFile sub;
  OpenInput(sub);
  std::size_t made = 0;
  std::deque<Part> parts;
  const std::int64_t starts[] = {0, static_cast<std::int64_t>(head.size())};
  EXPECT_THROW(
      ReadPathPartsFrom(sub, starts,
                        [&]() -> TPointSink& { return parts.emplace_back(shared, made++ == 0); }),
      EInOutError);
  EXPECT_EQ(sub.failure, (TFilePosition{1025, 1}));
  // The second part holds 2048 batches; abandoned at its next block, it takes a few dozen at most.
  EXPECT_LT(shared.behind.load(), 1000u);
}

// A sink that stops, for a failure of its own, ends the file behind the batch that it stopped on,
// in one part or in several: what lies behind it is neither kept nor read to a failure, and a
// failure before it is raised as ever.
TEST_F(Chunks, ASinkThatStopsEndsTheFileThere) {
  struct Part final : TPointSink {
    explicit Part(bool s) : stops(s) {}
    void Take(std::span<const TPoint> points) override {
      taken += points.size();
      if (stops)
        Stop();
    }
    bool stops;
    std::size_t taken = 0;
  };
  const std::string lines = CommonLines(4096); // four batches
  const struct {
    const char* what;
    std::string parts[3]; // the second one's sink stops at its first batch
    bool raises;
  } cases[] = {
      {"a failure in a part behind", {lines, lines, "x\n" + lines}, false},
      {"a failure behind the stop, in its part", {lines, lines + "x\n", lines}, false},
      {"a failure in a part before", {"x\n" + lines, lines, lines}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.parts[0] + c.parts[1] + c.parts[2]);
    const auto second = static_cast<std::int64_t>(c.parts[0].size());
    const std::int64_t starts[] = {0, second,
                                   second + static_cast<std::int64_t>(c.parts[1].size())};
    std::deque<Part> parts;
    TInputFile sub;
    OpenInput(sub);
    const TNewPart newPart = [&]() -> TPointSink& { return parts.emplace_back(parts.size() == 1); };
    if (c.raises) {
      EXPECT_THROW(ReadPathPartsFrom(sub, starts, newPart), EInOutError);
      continue;
    }
    EXPECT_EQ(ReadPathPartsFrom(sub, starts, newPart), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(parts[0].taken, 4096u);
    EXPECT_LT(parts[1].taken, 2048u); // its first batch only
  }
  // In file order, on the calling thread.
  Write(lines + "x\n");
  TInputFile sub;
  OpenInput(sub);
  Part stopping(true);
  EXPECT_NO_THROW(ReadPath(sub, stopping));
  EXPECT_LT(stopping.taken, 2048u);
}

// Standard input that is a regular file is read from where it stands, as every reader of it does,
// and left at its end: after a header that a shell read, at its end already, in parts or not.
TEST_F(Chunks, StandardInputIsReadFromItsOffsetAndLeftAtItsEnd) {
  const std::string header = "x y header\n";
  const std::string body = CommonLines(1u << 19) + "7 8";
  Write(header + body);
  Write(body, "body.txt");
  const Outcome rest = [&] {
    TInputFile sub;
    return ReadOutcome(sub, [&](TPath& points) {
      OpenInputPath(sub, "body.txt");
      points = ReadPath(sub);
    });
  }();
  ASSERT_GT(rest.points.size(), 1000u);
  const auto size = static_cast<std::int64_t>(header.size() + body.size());
  const auto at = static_cast<std::int64_t>(header.size());
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    const int fd = OpenForReading("vstup.txt");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(SeekDescriptor(fd, at), at);
    EXPECT_EQ(ReadDescriptor(fd, threads), rest);
    EXPECT_EQ(SeekDescriptor(fd, -1), size);
    EXPECT_EQ(ReadDescriptor(fd, threads), Pts({})); // at its end: nothing more
    EXPECT_EQ(SeekDescriptor(fd, -1), size);
    ::close(fd);
  }
}

// A pipe cannot be split: it is read on the calling thread into one part.
TEST(ChunksOfAPipe, PipeIsReadByOneThread) {
  int ends[2];
  ASSERT_TRUE(MakePipe(ends));
  const char text[] = "1 2\n3 4\n";
  ASSERT_EQ(::write(ends[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  ::close(ends[1]);
  TInputFile sub;
  OpenInputDescriptor(sub, ends[0]);
  Collect whole;
  ReadPath(sub, whole, TReadOrder::SideBySide, 4);
  EXPECT_EQ(whole.parts, 1u);
  EXPECT_EQ(whole.cesta, (TPath{{401, 298}, {403, 296}}));
  ::close(ends[0]);
}

// Every reading thread, the calling one and the workers, makes the floating-point setting itself,
// whatever it started in. The points are stored, not computed here: 2.75 and 3.5 give 3 and 4 only
// when rounding to nearest; the other two tokens give these pixels only when their values are
// formed at the 64-bit significand (at 53 bits each is one off).
TEST_F(Chunks, EveryReadingThreadMakesTheFloatingPointSetting) {
  Write("275e-2 35e-1\n8670697209672291.66394 0\n0 39251920829183914344e-3\n");
  const Outcome expected = Pts({{403, 296}, {52638708, 300}, {400, 37325188}});
  for (const std::int64_t second : {0, 13, 42}) { // one thread, or parts from 13 or 42 on
    Outcome got;
    std::thread([&] {
      UseWrongFloatingPointSetting();
      got = second == 0 ? ReadVstup(kDefaultBlockSize) : ReadInParts({0, second});
    }).join();
    EXPECT_EQ(got, expected) << second;
  }
}

} // namespace
} // namespace pathplot::test
