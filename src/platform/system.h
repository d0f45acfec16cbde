// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program asks of the operating system.
#include <cstdint>
#include <string>

namespace kavlo {

// Processors this process may run on (at least 1): its affinity mask, as nproc counts it, and
// no more than the CPU quota of its control groups allows.
int ProcessorCount();
// The processors the CPU quota of the control groups named in cgroupList (the text of
// /proc/self/cgroup) allows, rounded up: cgroup v2 cpu.max, v1 cpu.cfs_quota_us over
// cpu.cfs_period_us, the smallest over the group and its parents below root (normally
// "/sys/fs/cgroup"); 0 when no quota is set.
int CpuQuotaProcessors(const std::string& cgroupList, const std::string& root);
// Milliseconds since an arbitrary moment; wraps around after 2^32 ms.
uint32_t GetTickCount();
// Bytes the memory allocator currently has handed out (small blocks and mapped large ones).
uint64_t AllocatedBytes();
// Full path of the running executable ("" when the system does not tell).
std::string ExecutablePath();

}  // namespace kavlo
