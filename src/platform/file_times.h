// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File times.
#include <cstdint>
#include <string>

namespace kavlo {

// Gives target the modification time of source, to the nanosecond where the file system keeps
// it; target's access time stays. False (errno set) when either file cannot be reached.
bool CopyModificationTime(const std::string& source, const std::string& target);

// Sets target's modification time to seconds since the epoch (UTC) and nanoseconds; its access
// time stays. False (errno set) when the file cannot be reached.
bool SetModificationTime(const std::string& target, int64_t seconds, int32_t nanoseconds);

}  // namespace kavlo
