// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system.h"

#include <malloc.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavlo {

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text, '\0');
  return text;
}

// Processors a quota of quota microseconds per period allows, rounded up; 0 for none.
int QuotaProcessors(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

long long NumberIn(const std::string& text, long long fallback) {
  try {
    size_t used = 0;
    const long long value = std::stoll(text, &used);
    return used > 0 ? value : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// The smallest quota over folder and its parents down to root; 0 when none is set.
int SmallestQuota(const std::string& root, std::string group, bool v2) {
  int smallest = 0;
  for (;;) {
    const std::string folder = root + (group == "/" ? "" : group);
    int here = 0;
    if (v2) {
      std::istringstream in(FileText(folder + "/cpu.max"));
      std::string quota, period;
      if (in >> quota >> period && quota != "max") here = QuotaProcessors(NumberIn(quota, 0), NumberIn(period, 0));
    } else {
      here = QuotaProcessors(NumberIn(FileText(folder + "/cpu.cfs_quota_us"), -1),
                             NumberIn(FileText(folder + "/cpu.cfs_period_us"), 0));
    }
    if (here > 0 && (smallest == 0 || here < smallest)) smallest = here;
    if (group.empty() || group == "/") return smallest;
    const size_t slash = group.rfind('/');
    group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
  }
}

}  // namespace

int CpuQuotaProcessors(const std::string& cgroupList, const std::string& root) {
  std::istringstream lines(cgroupList);
  int smallest = 0;
  for (std::string line; std::getline(lines, line);) {
    // "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers.
    const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    int found = 0;
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      found = SmallestQuota(root, group, true);
    } else {
      std::istringstream names(controllers);
      bool cpu = false;
      for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
      if (!cpu) continue;
      // The v1 controller is mounted under its own name, alone or with cpuacct.
      for (const char* mount : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"}) {
        found = SmallestQuota(root + mount, group, false);
        if (found > 0) break;
      }
    }
    if (found > 0 && (smallest == 0 || found < smallest)) smallest = found;
  }
  return smallest;
}

int ProcessorCount() {
  int count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    count = n > 0 ? static_cast<int>(n) : 1;
  }
  // A container's or a service's share of the machine: no more workers than it may keep busy.
  static const int quota = CpuQuotaProcessors(FileText("/proc/self/cgroup"), "/sys/fs/cgroup");
  return quota > 0 ? std::min(count, quota) : count;
}

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps like the original tick count
}

uint64_t AllocatedBytes() {
  // Blocks in the arenas plus the large ones the allocator maps on their own (a picture's pixels).
  const struct mallinfo2 info = mallinfo2();
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace kavlo
