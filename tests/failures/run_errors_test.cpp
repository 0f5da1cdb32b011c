// The run-time error table and the pending I/O result.
#include "failures/failures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pathplot {
namespace {

// The kinds a failure can be, one bit each; a failure is every kind on its way to the root.
enum Kind : unsigned {
  kInOut = 1 << 0,
  kExternal = 1 << 1,
  kMath = 1 << 2,
  kInvalidOp = 1 << 3,
  kOverflow = 1 << 4,
  kInt = 1 << 5,
  kDivByZero = 1 << 6,
  kHeap = 1 << 7,
  kOutOfMemory = 1 << 8,
};

// The pointer form of dynamic_cast gives null instead of throwing, so a kind that does not fit
// adds 0. A class derived from K fits too, which is how the common kinds get their bits.
template <class K> unsigned If(const Exception& e, unsigned bit) {
  return dynamic_cast<const K*>(&e) != nullptr ? bit : 0;
}

// The sum names the nine tested classes that the failure is or derives from. An EOverflow raised
// for 205 gives kExternal, kMath and kOverflow, 2 + 4 + 16 = 22; a failure that is none of the
// nine gives 0.
unsigned KindsOf(const Exception& e) {
  return If<EInOutError>(e, kInOut) | If<EExternal>(e, kExternal) | If<EMathError>(e, kMath) |
         If<EInvalidOp>(e, kInvalidOp) | If<EOverflow>(e, kOverflow) | If<EIntError>(e, kInt) |
         If<EDivByZero>(e, kDivByZero) | If<EHeapMemoryError>(e, kHeap) |
         If<EOutOfMemory>(e, kOutOfMemory);
}

// The kinds are compared as a whole, so a row fails on a kind too many as well as on one missing.
struct Row {
  std::int32_t code;
  unsigned kinds;
  const char* message;
};

// GoogleTest finds this by the namespace of Row, so it must stay beside it; without it a failing
// row is printed as raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
  *out << "code " << row.code;
}

class RunError : public ::testing::TestWithParam<Row> {};

TEST_P(RunError, RaisesItsKindAndMessage) {
  const Row& row = GetParam();
  // Something has to be pending beforehand, or the check below that an EInOutError leaves 0 would
  // prove nothing.
  InOutRes = 5;
  try {
    RunErrorToExcept(row.code);
    FAIL() << "returned";
  } catch (const Exception& e) {
    EXPECT_EQ(KindsOf(e), row.kinds);
    EXPECT_EQ(e.Message, row.message);
    EXPECT_STREQ(e.what(), row.message);
    EXPECT_EQ(e.HelpContext, 0);
    if (const auto* io = dynamic_cast<const EInOutError*>(&e)) {
      EXPECT_EQ(io->ErrorCode, row.code);
      EXPECT_EQ(InOutRes, 0);
    }
  }
  // The variable is global and the other kinds are not checked for clearing it, so the 5 must not
  // reach the next test.
  InOutRes = 0;
}

constexpr unsigned kMathKinds = kExternal | kMath;

INSTANTIATE_TEST_SUITE_P(
    Table, RunError,
    ::testing::Values(
        Row{2, kInOut, "File not found"}, Row{3, kInOut, "Invalid filename"},
        Row{4, kInOut, "Too many open files"}, Row{5, kInOut, "Access denied"},
        Row{6, kInOut, "Invalid file handle"}, Row{15, kInOut, "Invalid drive specified"},
        Row{100, kInOut, "Read past end of file"}, Row{101, kInOut, "Disk Full"},
        Row{102, kInOut, "File not assigned"}, Row{103, kInOut, "File not open"},
        Row{104, kInOut, "File not open for input"}, Row{105, kInOut, "File not open for output"},
        Row{106, kInOut, "Invalid input"}, Row{1, kHeap | kOutOfMemory, "Out of memory"},
        Row{203, kHeap | kOutOfMemory, "Out of memory"},
        Row{200, kExternal | kInt | kDivByZero, "Division by zero"},
        Row{205, kMathKinds | kOverflow, "Floating point overflow"},
        Row{207, kMathKinds | kInvalidOp, "Invalid floating point operation"},
        Row{7, 0, "Unknown Run-Time error : 007"}, Row{33, 0, "Unknown Run-Time error : 033"},
        Row{152, 0, "Unknown Run-Time error : 152"}, Row{0, 0, "Unknown Run-Time error : 000"},
        Row{201, 0, "Unknown Run-Time error : 201"}, Row{1000, 0, "Unknown Run-Time error : 1000"}),
    [](const ::testing::TestParamInfo<Row>& row) {
      // The suffix must be unique and made of letters, digits or underscores, so a code may stand
      // in the table only once.
      return "code" + std::to_string(row.param.code);
    });

// Catching by a common kind is how a caller would tell the failures apart.
TEST(RunError, CaughtByItsCommonKinds) {
  EXPECT_THROW(RunErrorToExcept(205), EMathError);
  EXPECT_THROW(RunErrorToExcept(207), EMathError);
  EXPECT_THROW(RunErrorToExcept(200), EExternal);
  EXPECT_THROW(RunErrorToExcept(203), EHeapMemoryError);
  EXPECT_THROW(RunErrorToExcept(106), EInOutError);
  EXPECT_THROW(RaiseMathError(reOverflow), EOverflow);
  InOutRes = 0;
}

// Gives the address of the caught object, or null when nothing was raised. The address outlives
// the handler, so it may be followed only if the object is kept elsewhere, as the test below
// demands. Other exceptions pass through.
const Exception* Raised(void (*raise)()) {
  try {
    raise();
  } catch (const EOutOfMemory& e) {
    return &e;
  }
  return nullptr;
}

TEST(RunError, OutOfMemoryIsOneObjectMadeAtStart) {
  const Exception* first = Raised([] { RunErrorToExcept(203); });
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Raised([] { RunErrorToExcept(203); }), first);
  EXPECT_EQ(Raised([] { RunErrorToExcept(1); }), first);
  EXPECT_EQ(Raised([] { RaiseOutOfMemory(); }), first);
  // Still whole after every report of it.
  EXPECT_EQ(first->Message, "Out of memory");
}

TEST(IoResult, NothingPendingRaisesNothing) {
  InOutRes = 0;
  EXPECT_NO_THROW(CheckIoResult());
}

// The code 33 belongs to no I/O failure, so it takes the branch of the unknown message, yet it has
// to be cleared like the others.
TEST(IoResult, PendingCodeRaisedOnceAndCleared) {
  for (const std::uint16_t code : {ioFileNotFound, ioInvalidInput, std::uint16_t{33}}) {
    SCOPED_TRACE(code);
    InOutRes = code;
    try {
      CheckIoResult();
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
      // Looked at inside the handler: the code must be gone by the time the exception arrives, not
      // merely at the next check.
      EXPECT_EQ(InOutRes, 0);
      if (const auto* io = dynamic_cast<const EInOutError*>(&e))
        EXPECT_EQ(io->ErrorCode, code);
      else
        EXPECT_EQ(e.Message, "Unknown Run-Time error : 033");
    }
    EXPECT_NO_THROW(CheckIoResult());
  }
}

} // namespace
} // namespace pathplot
