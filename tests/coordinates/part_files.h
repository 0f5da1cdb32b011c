// What the tests of reading in parts share, on every platform: the fixture, the reads in parts
// that they compare with the one-thread read, and a file of common lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "coordinates/chunks.h"
#include "coordinates/reader_files.h"

namespace pathplot::test {

// The reader's tests on files read in parts: `ctest -R Chunks` finds them all.
class Chunks : public ReaderFiles {};

// Reads vstup.txt in parts from `starts`, or in `threads` parts chosen by the reader when `starts`
// is empty; records what came of it as ReadVstup does, and how many parts gave points.
inline Outcome ReadInParts(const std::vector<std::int64_t>& starts, std::size_t threads = 0,
                           std::size_t* parts = nullptr,
                           std::size_t blockSize = kDefaultBlockSize) {
  TInputFile sub(blockSize);
  return ReadOutcome(sub, [&](TPath& points) {
    OpenInput(sub);
    Collect whole;
    if (starts.empty())
      ReadPath(sub, whole, TReadOrder::SideBySide, threads);
    else
      ReadPathFrom(sub, starts, whole);
    points = whole.cesta;
    if (parts != nullptr)
      *parts = whole.parts;
  });
}

// Reads the file at `path` from the descriptor `fd`, in up to `threads` parts.
inline Outcome ReadDescriptor(int fd, std::size_t threads) {
  TInputFile sub;
  return ReadOutcome(sub, [&](TPath& points) {
    OpenInputDescriptor(sub, fd);
    Collect whole;
    ReadPath(sub, whole, TReadOrder::SideBySide, threads);
    points = whole.cesta;
  });
}

// `lines` common lines of the form "i j\n".
inline std::string CommonLines(std::size_t lines) {
  std::string content;
  for (std::size_t i = 0; i < lines; ++i)
    content += std::to_string(i % 801) + ' ' + std::to_string(i % 601) + '\n';
  return content;
}

} // namespace pathplot::test
