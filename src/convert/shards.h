// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shards: one list split among N processes (a cluster's tasks), each keeping its own part.
//
//  - Shards are numbered from 1: "--shard K/N" keeps shard K of N, 1 <= K <= N.
//  - A file's shard is a hash of its key modulo N, so the split depends on nothing but the key:
//    not on the list's order, the machine, the time or the other files.
//  - The key is the path below the base folder when a base is given (both made absolute and
//    folded lexically, links not resolved, as the mirrored tree compares them), so machines that
//    mount the tree at different places agree; without a base it is the path as given, folded
//    lexically ("./a//b.png" is "a/b.png").
//  - The hash is 64-bit FNV-1a over the key's bytes with a final bit mix (splitmix64's), so
//    names that differ in one character spread evenly; it is fixed: changing it moves files
//    between shards of runs already under way.
#include <cstdint>
#include <string>
#include <vector>

namespace kavlo {

struct TShard {
  int32_t Index = 1;  // K, from 1
  int32_t Count = 1;  // N
};

// "K/N" with 1 <= K <= N <= 1000000; false for anything else.
bool ParseShard(const std::string& text, TShard& shard);
// The key of path (see above); base "" for none.
std::string ShardKey(const std::string& path, const std::string& base);
uint64_t ShardHash(const std::string& key);
// The shard (1..count) of path.
int32_t ShardOf(const std::string& path, const std::string& base, int32_t count);
// The paths of files that belong to shard, in their order.
std::vector<std::string> KeepShard(const std::vector<std::string>& paths, const std::string& base,
                                   const TShard& shard);

}  // namespace kavlo
