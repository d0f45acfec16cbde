// SPDX-License-Identifier: GPL-3.0-or-later
// The split of a list among shards: whole, disjoint, and the same whatever the list's order or
// the place the tree is mounted.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "convert/shards.h"

namespace kavlo {
namespace {

std::vector<std::string> TreeList() {
  std::vector<std::string> paths;
  for (int folder = 0; folder < 20; ++folder)
    for (int file = 0; file < 50; ++file)
      paths.push_back("photos/" + std::to_string(folder) + "/IMG_" + std::to_string(file) + ".jpg");
  return paths;
}

TEST(ShardsTest, ShardsTogetherHoldEveryFileOnceWhateverTheOrder) {
  const std::vector<std::string> list = TreeList();
  std::vector<std::string> shuffled = list;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const int32_t count : {1, 2, 3, 7}) {
    std::map<std::string, int> seen;
    for (int32_t index = 1; index <= count; ++index) {
      const std::vector<std::string> part = KeepShard(list, "", {index, count});
      EXPECT_FALSE(part.empty()) << index << "/" << count;
      for (const std::string& path : part) ++seen[path];
      // The other order gives the same files, in that order.
      std::vector<std::string> other = KeepShard(shuffled, "", {index, count});
      EXPECT_TRUE(std::is_sorted(other.begin(), other.end(), [&](const std::string& a, const std::string& b) {
        return std::find(shuffled.begin(), shuffled.end(), a) < std::find(shuffled.begin(), shuffled.end(), b);
      }));
      std::sort(other.begin(), other.end());
      std::vector<std::string> sortedPart = part;
      std::sort(sortedPart.begin(), sortedPart.end());
      EXPECT_EQ(other, sortedPart) << index << "/" << count;
    }
    EXPECT_EQ(seen.size(), list.size()) << count;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& entry) { return entry.second == 1; })) << count;
  }
}

TEST(ShardsTest, SharesAreEven) {
  // 1,000 names that differ in a digit or two: no shard of 7 gets less than half its share.
  const std::vector<std::string> list = TreeList();
  std::vector<int> counts(7);
  for (const std::string& path : list) ++counts[static_cast<size_t>(ShardOf(path, "", 7) - 1)];
  for (const int count : counts) EXPECT_GT(count, static_cast<int>(list.size()) / 7 / 2);
}

TEST(ShardsTest, KeyIsThePathBelowTheBaseSpelledAnyWay) {
  struct TRow {
    const char* path;
    const char* base;
    const char* key;
  } rows[] = {
      {"a//b/./c.png", "", "a/b/c.png"},
      {"./a/../b.png", "", "b.png"},
      {"/mnt/one/a/b.png", "/mnt/one", "a/b.png"},
      {"/srv/share/./a/b.png", "/srv/share/", "a/b.png"},
      {"/srv/other/b.png", "/srv/share", "/srv/other/b.png"},
  };
  for (const TRow& row : rows) EXPECT_EQ(ShardKey(row.path, row.base), row.key) << row.path;
  // One file mounted at two places is in one shard on every machine.
  EXPECT_EQ(ShardOf("/mnt/one/a/b.png", "/mnt/one", 7), ShardOf("/srv/share/a/b.png", "/srv/share", 7));
}

TEST(ShardsTest, ShardTexts) {
  struct TRow {
    const char* text;
    bool ok;
    TShard shard;
  } rows[] = {
      {"1/1", true, {1, 1}}, {"3/7", true, {3, 7}}, {"7/7", true, {7, 7}}, {"0/3", false, {}},
      {"4/3", false, {}},    {"1/0", false, {}},    {"-1/3", false, {}},   {"1", false, {}},
      {"a/b", false, {}},    {"1/2/3", false, {}},  {"", false, {}},
  };
  for (const TRow& row : rows) {
    TShard shard;
    EXPECT_EQ(ParseShard(row.text, shard), row.ok) << row.text;
    if (row.ok) {
      EXPECT_TRUE(shard.Index == row.shard.Index && shard.Count == row.shard.Count) << row.text;
    }
  }
}

}  // namespace
}  // namespace kavlo
