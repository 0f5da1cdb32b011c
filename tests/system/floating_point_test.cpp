// The floating-point setting, made from the wrong one: only the fields it owns change.
#include <gtest/gtest.h>

#include <thread>

#include "system/system.h"
#include "system/wrong_setting.h"

namespace pathplot::test {
namespace {

TEST(FloatingPointSetting, IsMadeFromTheWrongOne) {
  TFloatingPointState made{};
  TFloatingPointState again{};
  std::thread([&] {
    UseWrongFloatingPointSetting();
    UseFloatingPointSetting();
    made = FloatingPointState();
    UseFloatingPointSetting(); // already there: nothing changes
    again = FloatingPointState();
  }).join();
  // x87: every exception masked (0x3F), 64-bit precision (0x300), to nearest (rounding bits 0).
  EXPECT_EQ(made.x87 & 0x0F3Fu, 0x033Fu);
  // SSE: every exception masked (0x1F80); to nearest, no flush to zero, no denormals as zero.
  EXPECT_EQ(made.sse & 0xFFC0u, 0x1F80u);
  EXPECT_EQ(again.x87, made.x87);
  EXPECT_EQ(again.sse, made.sse);
}

} // namespace
} // namespace pathplot::test
