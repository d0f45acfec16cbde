// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system.h"
#include "platform/strings.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/test_support.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace kavlo {
namespace {

TEST(SystemTest, ProcessorCountAndExecutable) {
  EXPECT_GE(ProcessorCount(), 1);
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  // Only a leading slash and part of the name are checked, so the test doesn't depend on where it
  // was built.
  EXPECT_EQ(exe.front(), '/');
  EXPECT_NE(exe.find("tests_platform"), std::string::npos);
}

// The quota of a container or service, in cgroup v2 and v1 layouts, the smallest over a group
// and its parents; and the affinity mask, as nproc counts it.
TEST(SystemTest, ProcessorsFollowTheCpuQuotaAndTheAffinityMask) {
  test::TempDir root;
  // Creates the parent folders first, so one call can add a group several levels deep.
  const auto write = [&](const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root.File(name)).parent_path());
    test::WriteText(root.File(name), text);
  };
  const std::string base = root.Path().string();
  write("kube/pod/cpu.max", "max 100000\n");
  write("kube/cpu.max", "250000 100000\n");   // 2.5 processors: 3 workers
  write("cpu.max", "max 100000\n");
  EXPECT_EQ(CpuQuotaProcessors("0::/kube/pod\n", base), 3);
  // The group's own limit is now 100000/100000 = 1, which is below its parent's 3, so the smaller
  // one wins.
  write("kube/pod/cpu.max", "100000 100000\n");
  EXPECT_EQ(CpuQuotaProcessors("0::/kube/pod\n", base), 1);
  // The root group's only entry is "max", so the answer is 0, meaning no limit. The limits of
  // groups below it do not count.
  EXPECT_EQ(CpuQuotaProcessors("0::/\n", base), 0);
  // In v1 the quota and period are separate files in the controller's folder: 200000/100000 = 2.
  // The parent's -1 means unlimited and must not be taken as the smallest value.
  write("cpu,cpuacct/job/cpu.cfs_quota_us", "200000\n");
  write("cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
  write("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  EXPECT_EQ(CpuQuotaProcessors("4:memory:/job\n2:cpu,cpuacct:/job\n", base), 2);
  // Without a line naming the cpu controller the result is 0, even though /job has quota files on
  // disk.
  EXPECT_EQ(CpuQuotaProcessors("4:memory:/job\n", base), 0);
  EXPECT_EQ(CpuQuotaProcessors("", base), 0);

  // One processor in the mask: one worker.
  const pid_t child = ::fork();
  // The mask is narrowed in a child so that this process keeps its own. The child reports through
  // its exit status, and _exit keeps it from running the rest of the test program.
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    ::_exit(::sched_setaffinity(0, sizeof one, &one) == 0 && ProcessorCount() == 1 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SystemTest, TickCountCountsMilliseconds) {
  const uint32_t before = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // For example, from 0xFFFFFFF0 to 0x10 the difference is 0x20, or 32 ms.
  const uint32_t elapsed = GetTickCount() - before;  // unsigned difference survives a wrap
  EXPECT_GE(elapsed, 30u);
  // Ten minutes leaves room for a heavily loaded machine, yet a count in nanoseconds would still
  // fail.
  EXPECT_LT(elapsed, 600000u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines the __SANITIZE macros, while Clang answers through __has_feature. That test sits in
// a nested #if because a compiler without __has_feature could not parse it.
#define KAVLO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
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
  // At least 1,000,000 + 8,388,608 bytes more. It is a lower bound because the vector's own
  // storage and allocator overhead may count too.
  EXPECT_GE(during, before + 100 * 10000 + (8 << 20));
  blocks.clear();
  big.reset();
  // Compared with the peak, not with the start: clear() frees the blocks but the vector keeps its
  // capacity.
  EXPECT_LT(AllocatedBytes(), during);
#endif
}

struct IntCase {
  const char* text;
  bool ok;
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
    // No row expects 12345, so this shows both that a failed parse leaves the output untouched and
    // that a successful one writes it.
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
    // No row parses to -1, so that result can only be the fallback.
    EXPECT_EQ(StrToIntDef(c.text, -1), c.ok ? c.value : -1) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace kavlo
