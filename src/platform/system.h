// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program asks of the operating system.
#include <cstdint>
#include <string>

namespace kavlo {

// Processors this process may run on (at least 1).
int ProcessorCount();
// Milliseconds since an arbitrary moment; wraps around after 2^32 ms.
uint32_t GetTickCount();
// Bytes the memory allocator currently has handed out (small blocks and mapped large ones).
uint64_t AllocatedBytes();
// Full path of the running executable ("" when the system does not tell).
std::string ExecutablePath();

}  // namespace kavlo
