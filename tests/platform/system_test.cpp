// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system.h"
#include "platform/strings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace kavlo {
namespace {

// Checks process-level queries and integer parsing. The system tests take a reading, do something
// of known size such as a sleep or a batch of allocations, and read again, so they assert bounds
// and not exact values. The parsing test instead walks a table of texts and runs each through both
// TryStrToInt and StrToIntDef, which must agree on what counts as a number.
TEST(SystemTest, ProcessorCountAndExecutable) {
  EXPECT_GE(ProcessorCount(), 1);
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_NE(exe.find("tests_platform"), std::string::npos);
}

TEST(SystemTest, TickCountCountsMilliseconds) {
  const uint32_t before = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint32_t elapsed = GetTickCount() - before;  // unsigned difference survives a wrap
  // sleep_for may oversleep but does not return early, so the lower bound is strict, while ten
  // minutes above it leaves room for a loaded machine.
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 600000u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVLO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The nested #if is needed because a compiler without __has_feature could not parse the call on
// the #elif line itself.
#define KAVLO_OWN_ALLOCATOR 1
#endif
#endif

TEST(SystemTest, AllocatedBytesFollowsAllocations) {
#ifdef KAVLO_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator keeps no allocator statistics";
#else
  const uint64_t before = AllocatedBytes();
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 100; ++i) blocks.emplace_back(new char[10000]);
  auto big = std::make_unique<char[]>(8 << 20);  // served by mmap, still counted
  const uint64_t during = AllocatedBytes();
  // The two requests add up to 1000000 + 8388608 = 9388608 bytes; allocator overhead can only push
  // the figure higher.
  EXPECT_GE(during, before + 100 * 10000 + (8 << 20));
  blocks.clear();
  big.reset();
  // Only a drop is required, not a return to the first reading, since clear() leaves the vector
  // its pointer array.
  EXPECT_LT(AllocatedBytes(), during);
#endif
}

struct IntCase {
  const char* text;
  bool ok;
  // Compared only when ok is true; the 0 in rejected rows is filler.
  int32_t value;
};

TEST(StringsTest, TryStrToIntTable) {
  const IntCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"  42", true, 42},         // leading blanks are skipped
      {"42 ", false, 0},          // trailing ones are not
      {"\t42", false, 0},         // only blanks count as leading space
      {"+7", true, 7},
      {"-5", true, -5},
      {"007", true, 7},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"$7FFFFFFF", true, 2147483647},
      {"$80000000", false, 0},    // beyond a signed 32-bit value
      {"-$10", false, 0},         // no sign before '$'
      {"0x10", false, 0},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"abc", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
      {"+-1", false, 0},
      {"１２", false, 0},            // full-width digits are not digits here
  };
  for (const IntCase& c : cases) {
    // No row expects 12345 or -1, so these values show that a failed parse leaves the output alone
    // and that StrToIntDef returned its fallback.
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
    EXPECT_EQ(StrToIntDef(c.text, -1), c.ok ? c.value : -1) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace kavlo
