// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/output_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "convert/choices.h"
#include "picture/name_rules.h"
#include "picture/picture_files.h"

namespace kavlo {
namespace {

TEST(OutputNamesTest, FormatExtensionsAndTargetPath) {
  EXPECT_EQ(FormatExtensions(0), ".bmp");
  EXPECT_EQ(FormatExtensions(1), ".jpg");
  EXPECT_EQ(FormatExtensions(2), ".png");
  EXPECT_EQ(FormatExtensions(3), ".tga");
  EXPECT_EQ(FormatExtensions(-1), "");
  EXPECT_EQ(FormatExtensions(4), ".webp");
  EXPECT_EQ(FormatExtensions(5), ".tif");
  EXPECT_EQ(FormatExtensions(6), ".avif");
  EXPECT_EQ(FormatExtensions(static_cast<int>(Formats().size())), "");

  EXPECT_EQ(TargetPathFor("/Фото/лето 2009.jpeg", 0), "/Фото/лето 2009.bmp");
  EXPECT_EQ(TargetPathFor("/pics/scan", 2), "/pics/scan.png");
  EXPECT_EQ(TargetPathFor("/pics.old/scan", 3), "/pics.old/scan.tga");  // a '.' in the folder is not an extension
  EXPECT_EQ(TargetPathFor("/pics/a.b.c.PNG", 1), "/pics/a.b.c.jpg");
  EXPECT_EQ(TargetPathFor("/pics/a.png", -1), "/pics/a");  // no format: the extension just goes
  EXPECT_EQ(TargetPathFor("/pics/.hidden", 0), "/pics/.bmp");
}

// Folders are resolved once a run: a folder that exists is kept as first found until the next run
// starts, one not made yet is looked at again every time.
TEST(OutputNamesTest, RealNameKeyFollowsLinksAsTheRunFoundThem) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const std::string root = fs::canonical(dir.Path()).string();
  fs::create_directory(root + "/a");
  fs::create_directory(root + "/c");
  fs::create_directory_symlink(root + "/a", root + "/b");
  ForgetWrittenNames();
  EXPECT_EQ(RealNameKey(root + "/b/x.png"), root + "/a/x.png");
  EXPECT_EQ(RealNameKey(root + "/./a/../b/x.png"), root + "/a/x.png");
  EXPECT_EQ(RealNameKey(root + "/d/x.png"), root + "/d/x.png");
  fs::create_directory_symlink(root + "/c", root + "/d");  // made while the run goes
  EXPECT_EQ(RealNameKey(root + "/d/x.png"), root + "/c/x.png");

  fs::remove(root + "/b");
  fs::create_directory_symlink(root + "/c", root + "/b");
  EXPECT_EQ(RealNameKey(root + "/b/x.png"), root + "/a/x.png") << "the run keeps what it found";
  ForgetWrittenNames();
  EXPECT_EQ(RealNameKey(root + "/b/x.png"), root + "/c/x.png") << "a new run looks again";
}

// Name rules are process-wide settings; each case sets them and puts them back.
class MakeUniqueNameTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRules(false, 0); }
  void TearDown() override { SetRules(false, 0); }
  static void SetRules(bool transliterate, int spaceRule) {
    SaveSettings().Transliterate = transliterate;
    SaveSettings().SpaceRule = spaceRule;
  }
  std::string Touch(const std::string& name) {
    const std::string path = dir.File(name);
    test::WriteBytes(path, {1, 2, 3});
    return path;
  }
  test::TempDir dir;
};

TEST_F(MakeUniqueNameTest, PrefixPilesUpWhileNamesExist) {
  const std::string a = dir.File("a.bmp");
  EXPECT_EQ(MakeUniqueName(a, "n"), a);
  Touch("a.bmp");
  EXPECT_EQ(MakeUniqueName(a, "n"), dir.File("na.bmp"));
  Touch("na.bmp");
  EXPECT_EQ(MakeUniqueName(a, "n"), dir.File("nna.bmp"));
  EXPECT_EQ(MakeUniqueName(a, "old_"), dir.File("old_a.bmp"));
}

TEST_F(MakeUniqueNameTest, EmptyPrefixOverwrites) {
  const std::string a = Touch("a.bmp");
  TNameClaim claim;
  EXPECT_EQ(MakeUniqueName(a, "", claim), a);
  EXPECT_TRUE(claim.Held());
  EXPECT_EQ(claim.Name(), a);
}

// The mended cases: the name the rules make of the result is tested too, so a prefix never
// lets a file be overwritten.
TEST_F(MakeUniqueNameTest, FinalNameAfterTheRulesIsNeverAnExistingFile) {
  SetRules(true, 2);
  Touch("Щука и ёж.bmp");
  TNameClaim claim;
  const std::string result = MakeUniqueName(dir.File("Щука и ёж.bmp"), "n", claim);
  EXPECT_EQ(result, dir.File("nЩука и ёж.bmp"));
  EXPECT_EQ(claim.Name(), dir.File("nShuka_i_ezh.bmp"));

  SetRules(true, 0);
  Touch("leto.bmp");  // лето.bmp does not exist, but its transliteration does
  EXPECT_EQ(MakeUniqueName(dir.File("лето.bmp"), "n", claim), dir.File("nлето.bmp"));
  EXPECT_EQ(claim.Name(), dir.File("nleto.bmp"));
  Touch("nleto.bmp");
  EXPECT_EQ(MakeUniqueName(dir.File("лето.bmp"), "n", claim), dir.File("nnлето.bmp"));

  // Without a prefix the rules' name is overwritten, as chosen.
  EXPECT_EQ(MakeUniqueName(dir.File("лето.bmp"), "", claim), dir.File("лето.bmp"));
  EXPECT_EQ(claim.Name(), dir.File("leto.bmp"));
}

TEST_F(MakeUniqueNameTest, ClaimedNamesCountAsExisting) {
  const std::string a = dir.File("a.bmp");
  TNameClaim first;
  EXPECT_EQ(MakeUniqueName(a, "n", first), a);
  ASSERT_TRUE(first.Held());
  EXPECT_TRUE(IsNameClaimed(a));

  TNameClaim second;
  EXPECT_EQ(MakeUniqueName(a, "n", second), dir.File("na.bmp"));
  EXPECT_TRUE(second.Held());

  // An empty prefix does not take a name another worker is writing: nothing is claimed.
  TNameClaim third;
  EXPECT_EQ(MakeUniqueName(a, "", third), a);
  EXPECT_FALSE(third.Held());

  first.Release();
  EXPECT_FALSE(IsNameClaimed(a));
  EXPECT_EQ(MakeUniqueName(a, "", third), a);
  EXPECT_TRUE(third.Held());
}

TEST_F(MakeUniqueNameTest, ClaimIsReleasedWithTheObject) {
  const std::string a = dir.File("b.png");
  {
    TNameClaim claim;
    MakeUniqueName(a, "n", claim);
    EXPECT_TRUE(IsNameClaimed(a));
  }
  EXPECT_FALSE(IsNameClaimed(a));
}

TEST_F(MakeUniqueNameTest, PrefixNeverLeavesTheFolder) {
  Touch("a.bmp");
  EXPECT_EQ(MakeUniqueName(dir.File("a.bmp"), "../"), dir.File(".._a.bmp"));
}

TEST_F(MakeUniqueNameTest, PrefixTheRulesWipeOutGivesNoName) {
  SetRules(false, 1);
  Touch("a.bmp");
  TNameClaim claim;
  MakeUniqueName(dir.File("a.bmp"), " ", claim);  // must end, holding nothing
  EXPECT_FALSE(claim.Held());
  SetRules(true, 0);
  MakeUniqueName(dir.File("a.bmp"), "ь", claim);
  EXPECT_FALSE(claim.Held());
}

// Threads asking for the same target at once all get different names; with an empty prefix
// exactly one of them gets to write.
TEST_F(MakeUniqueNameTest, ConcurrentClaimantsNeverShareAName) {
  Touch("a.bmp");
  for (const std::string prefix : {"n", ""}) {
    constexpr int kThreads = 8;
    std::vector<std::string> results(kThreads);
    std::vector<TNameClaim> claims(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] { results[i] = MakeUniqueName(dir.File("a.bmp"), prefix, claims[i]); });
    for (auto& t : threads) t.join();
    std::set<std::string> held;
    for (int i = 0; i < kThreads; ++i) {
      if (claims[i].Held()) {
        EXPECT_TRUE(held.insert(claims[i].Name()).second) << claims[i].Name();
      }
    }
    EXPECT_EQ(held.size(), prefix.empty() ? 1u : static_cast<size_t>(kThreads));
    EXPECT_EQ(held.count(dir.File("a.bmp")), prefix.empty() ? 1u : 0u);  // never the existing file
  }
}

TEST(OutputNamesTest, ClaimRegistry) {
  const std::string name = "/tmp/kavlo-claim-test/a.bmp";
  EXPECT_FALSE(IsNameClaimed(name));
  EXPECT_TRUE(ClaimName(name));
  EXPECT_TRUE(IsNameClaimed(name));
  EXPECT_FALSE(ClaimName(name));  // a second claimant is refused
  EXPECT_FALSE(IsNameClaimed("/tmp/kavlo-claim-test/A.bmp"));
  ReleaseName(name);
  EXPECT_FALSE(IsNameClaimed(name));
  EXPECT_TRUE(ClaimName(name));
  ReleaseName(name);
}

}  // namespace
}  // namespace kavlo
