// What reading a file came to, for the reader's tests and its fuzzer: the points, or the failure's
// kind, code and place. No test framework here: the fuzzer includes it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>

#include "coordinates/input.h"
#include "coordinates/path.h"
#include "failures/failures.h"

namespace pathplot::test {

enum class Kind { Points, Io, Overflow, InvalidOp };

struct Outcome {
  Kind kind = Kind::Points;
  std::int32_t code = 0;
  TPath points;
  TFilePosition at;

  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  static const char* names[] = {"points", "EInOutError", "EOverflow", "EInvalidOp"};
  os << names[static_cast<int>(o.kind)];
  if (o.kind == Kind::Io)
    os << ' ' << o.code;
  for (const TPoint& p : o.points)
    os << " (" << p.X << ", " << p.Y << ')';
  if (o.at.Line != 0)
    os << " at " << o.at.Line << ':' << o.at.Column;
  return os;
}

// Runs `read(points)` on `sub` and records what came of it: the points, or the failure raised and
// where `sub` says it arose.
template <typename Read> Outcome ReadOutcome(TInputFile& sub, Read read) {
  Outcome o;
  try {
    read(o.points);
    return o;
  } catch (const EInOutError& e) {
    o.kind = Kind::Io;
    o.code = e.ErrorCode;
  } catch (const EOverflow&) {
    o.kind = Kind::Overflow;
  } catch (const EInvalidOp&) {
    o.kind = Kind::InvalidOp;
  }
  o.points.clear();
  o.at = sub.failure;
  return o;
}

// Collects the points, in one piece or in parts (PathPart); counts the parts joined into it.
struct Collect final : TPointSink {
  void Take(std::span<const TPoint> points) override {
    cesta.insert(cesta.end(), points.begin(), points.end());
  }
  Collect NewPart() const { return {}; }
  void Join(const Collect& later) {
    cesta.insert(cesta.end(), later.cesta.begin(), later.cesta.end());
    ++parts;
  }

  TPath cesta;
  std::size_t parts = 0;
};

} // namespace pathplot::test
