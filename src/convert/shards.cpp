// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/shards.h"

#include <filesystem>
#include <system_error>

#include "platform/strings.h"

namespace kavlo {

namespace fs = std::filesystem;

// Splits a list of paths among processes that do not talk to each other. KeepShard asks ShardOf
// for each path, which reduces it to a key, hashes the key and takes the remainder by the shard
// count. The processes agree only if they use the same count and equivalent bases.
bool ParseShard(const std::string& text, TShard& shard) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  int32_t index = 0, count = 0;
  if (!TryStrToInt(text.substr(0, slash), index) || !TryStrToInt(text.substr(slash + 1), count)) return false;
  if (count < 1 || count > 1000000 || index < 1 || index > count) return false;
  // Set after the checks, so a refused text leaves the caller's shard unchanged.
  shard = {index, count};
  return true;
}

std::string ShardKey(const std::string& path, const std::string& base) {
  if (base.empty()) return fs::path(path).lexically_normal().string();
  std::error_code error;
  const fs::path file = fs::absolute(fs::path(path), error).lexically_normal();
  const fs::path top = fs::absolute(fs::path(base), error).lexically_normal();
  const fs::path below = file.lexically_relative(top);
  // A file outside the base (refused earlier by the command line) keeps its whole path.
  if (below.empty() || *below.begin() == "..") return file.string();
  return below.string();
}

uint64_t ShardHash(const std::string& key) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebull;
  hash ^= hash >> 31;
  return hash;
}

int32_t ShardOf(const std::string& path, const std::string& base, int32_t count) {
  if (count <= 1) return 1;
  // The remainder runs from 0 to count - 1; adding 1 matches shard numbers that start at 1.
  return static_cast<int32_t>(ShardHash(ShardKey(path, base)) % static_cast<uint64_t>(count)) + 1;
}

std::vector<std::string> KeepShard(const std::vector<std::string>& paths, const std::string& base,
                                   const TShard& shard) {
  std::vector<std::string> kept;
  for (const std::string& path : paths)
    if (ShardOf(path, base, shard.Count) == shard.Index) kept.push_back(path);
  return kept;
}

}  // namespace kavlo
