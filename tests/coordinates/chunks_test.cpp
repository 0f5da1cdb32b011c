// A file read in chunks on worker threads against the same file read by one thread: the same
// points, or the same failure at the same place, wherever the chunks begin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "coordinates/chunks.h"
#include "coordinates/reader_files.h"
#include "test_system.h"

using namespace std::string_literals;

// Where starting a thread is dear (under Wine, some 15 ms), the build asks for a seeded sample of
// the chunks' starts: this many per file, in place of every one.
#ifndef PATHPLOT_CHUNK_SAMPLE
#define PATHPLOT_CHUNK_SAMPLE 0
#endif

namespace pathplot::test {
namespace {

struct Collect final : TChunkSink {
  void Take(std::span<const TPoint> points) override {
    cesta.insert(cesta.end(), points.begin(), points.end());
  }
  TPath cesta;
};

// Reads vstup.txt in chunks from `starts`, or in `threads` chunks chosen by the reader when
// `starts` is empty; records what came of it as ReadVstup does, and how many chunks gave points.
Outcome ReadChunked(const std::vector<std::int64_t>& starts, std::size_t threads = 0,
                    std::size_t* sinkCount = nullptr, std::size_t blockSize = kDefaultBlockSize) {
  Outcome o;
  TInputFile sub(blockSize);
  const auto make = [] { return std::make_unique<Collect>(); };
  try {
    OpenInput(sub);
    const auto sinks =
        starts.empty() ? ReadPathInChunks(sub, threads, make) : ReadPathFrom(sub, starts, make);
    for (const auto& sink : sinks) {
      const TPath& part = static_cast<const Collect&>(*sink).cesta;
      o.points.insert(o.points.end(), part.begin(), part.end());
    }
    if (sinkCount != nullptr)
      *sinkCount = sinks.size();
    return o;
  } catch (const EInOutError& e) {
    o.kind = Kind::Io;
    o.code = e.ErrorCode;
  } catch (const EOverflow&) {
    o.kind = Kind::Overflow;
  } catch (const EInvalidOp&) {
    o.kind = Kind::InvalidOp;
  }
  o.at = sub.failure;
  return o;
}

// Files where a chunk's start cannot know how the line before it ends: odd counts carried across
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

TEST_F(ReaderFiles, ChunksBeginningAtEveryOffsetGiveTheOneThreadResult) {
  std::mt19937_64 random(7);
  for (const std::string& content : Adversarial()) {
    Write(content);
    const Outcome expected = ReadVstup(kDefaultBlockSize);
    const auto size = static_cast<std::int64_t>(content.size());
    for (const std::int64_t a : SecondStarts(size, random)) {
      ASSERT_EQ(ReadChunked({0, a}), expected) << ::testing::PrintToString(content) << " at " << a;
      for (std::int64_t b = a + 1; b < size; b += 1 + size / 16) // a third chunk, less densely
        ASSERT_EQ(ReadChunked({0, a, b}, 0, nullptr, 3), expected)
            << ::testing::PrintToString(content) << " at " << a << ", " << b;
    }
  }
}

// A random mix of common and uncommon lines, cut into many chunks at random places.
TEST_F(ReaderFiles, RandomFilesInRandomChunksGiveTheOneThreadResult) {
  std::mt19937_64 random(31);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  static const char* const lines[] = {
      "1 2\n",           "-3.5 4.25\r\n", "5\n",          "6 7 8\n",    "\n",
      "9 10\r",          "\t11 \t12\t\n", "13 14 \x0c\n", "2.5 -2.5\n", "1e2 1E-2\n",
      "0.5000000001 7\n"};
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
      ASSERT_EQ(ReadChunked(starts, 0, nullptr, 1 + pick(300)), expected) << file << ' ' << cut;
    }
  }
}

// A file large enough to be split: it is read by several threads, with the one-thread result.
TEST_F(ReaderFiles, LargeRegularFileIsReadInSeveralChunks) {
  std::string content;
  for (int i = 0; content.size() < (5u << 20); ++i)
    content += std::to_string(i % 801 - 400) + "." + std::to_string(i % 7) + ' ' +
               std::to_string(i % 13 - 6) + (i % 1000 == 0 ? " 3\n" : "\n"); // some odd counts
  Write(content);
  const Outcome expected = ReadVstup(kDefaultBlockSize);
  std::size_t sinks = 0;
  EXPECT_EQ(ReadChunked({}, 4, &sinks), expected);
  EXPECT_GT(sinks, 1u);
  EXPECT_EQ(ReadChunked({}, 1, &sinks), expected);
  EXPECT_EQ(sinks, 1u);
}

// A pipe cannot be split: it is read on the calling thread into one sink.
TEST(ReadPathInChunks, PipeIsReadByOneThread) {
  int ends[2];
  ASSERT_TRUE(MakePipe(ends));
  const char text[] = "1 2\n3 4\n";
  ASSERT_EQ(::write(ends[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  ::close(ends[1]);
  TInputFile sub;
  OpenInputDescriptor(sub, ends[0]);
  const auto sinks = ReadPathInChunks(sub, 4, [] { return std::make_unique<Collect>(); });
  ASSERT_EQ(sinks.size(), 1u);
  EXPECT_EQ(static_cast<const Collect&>(*sinks[0]).cesta, (TPath{{401, 298}, {403, 296}}));
  ::close(ends[0]);
}

// A worker sets the floating-point state itself, whatever the thread that starts it uses: here
// rounding toward zero, under which 2.75 would give the pixel 2 and not 3.
TEST_F(ReaderFiles, WorkersSetTheFloatingPointStateThemselves) {
  Write("1 2\n2.75e0 0\n");
  ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
  Outcome got;
  std::thread([&] { got = ReadChunked({0, 4}); }).join(); // the chunk from 4 on a worker
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(got.points.back(), (TPoint{403, 300}));
  ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
  UseReaderFloatingPoint();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

} // namespace
} // namespace pathplot::test
