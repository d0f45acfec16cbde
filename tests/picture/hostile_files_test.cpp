// SPDX-License-Identifier: GPL-3.0-or-later
// Small files that once made a reader, or the library under it, allocate gigabytes: each must
// fail as damaged, with its reason, within a memory bound. Each read runs in a child process of
// its own, so that its peak resident memory is its own and not the test program's.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "picture/heif_boxes.h"
#include "picture/picture_files.h"
#include "picture/picture_format.h"
#include "picture/picture_metadata.h"
#include "platform/bitmap.h"

namespace kavlo {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct THostileCase {
  const char* File;    // under ../shared/testdata, or under the project's fuzz/seeds
  bool Shared;
  const char* Reason;  // the failure's reason, or a part of it
  long BoundMb;        // peak resident memory the read may add
};

const THostileCase kCases[] = {
    {"hostile/oom-9gb-17x11.heic", true, "HEIF: the grid declares 20020\xC3\x97" "26725 for a 17\xC3\x97" "11 picture", 100},
    // An iTXt chunk claiming 1.3 GB in a 369-byte file.
    {"hostile/itxt-claims-1gb.png", true, "PNG: file cut short", 100},
};

struct TOutcome {
  bool Loaded = false;
  long AddedKb = 0;
  char Reason[512] = {};
};

// Reads fileName in a child; its peak resident memory beyond what it started with (the pages
// it shares with this process) is what the read took.
TOutcome ReadInChild(const std::string& fileName) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    // Without sanitizers a read gone wrong is stopped at a few gigabytes, not at the machine's
    // end; it still shows as far over its bound.
    if (!kSanitized) {
      const rlimit cap{rlim_t{3} << 30, rlim_t{3} << 30};
      setrlimit(RLIMIT_AS, &cap);
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    TOutcome out;
    TBitmap picture;
    // With metadata, as a run that keeps it reads: some readers keep more chunks then.
    TPictureMetadata metadata;
    out.Loaded = LoadPictureFile(fileName, picture, &metadata, false, nullptr);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    out.AddedKb = after.ru_maxrss - before.ru_maxrss;
    std::strncpy(out.Reason, LoadFailureReason().c_str(), sizeof out.Reason - 1);
    [[maybe_unused]] const ssize_t written = write(pipeFds[1], &out, sizeof out);
    _exit(0);
  }
  close(pipeFds[1]);
  TOutcome out;
  const ssize_t got = read(pipeFds[0], &out, sizeof out);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof out) || !WIFEXITED(status)) std::strcpy(out.Reason, "the reading process died");
  return out;
}

class HostileFiles : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostileFiles, FailWithReasonWithinBound) {
  const THostileCase& c = GetParam();
  std::filesystem::path path;
  if (c.Shared) {
    KAVLO_REQUIRE_TESTDATA();
    path = test::TestDataDir() / c.File;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  } else {
    path = std::filesystem::path(KAVLO_SOURCE_DIR) / "fuzz/seeds" / c.File;
  }
  const TOutcome out = ReadInChild(path.string());
  EXPECT_FALSE(out.Loaded);
  EXPECT_NE(std::string(out.Reason).find(c.Reason), std::string::npos) << out.Reason;
  const long boundKb = c.BoundMb * 1024 * (kSanitized ? 3 : 1);
  EXPECT_LE(out.AddedKb, boundKb) << "peak resident memory grew by " << out.AddedKb / 1024 << " MB";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFiles, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = std::filesystem::path(info.param.File).stem().string();
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// Files made by the HEIF and AVIF tools, with one number changed the way a hostile file changes
// it: a coded stream larger than the picture its container declares, extents past the end.
struct TMutation {
  const char* Name;
  const char* Tool;  // makes out.F from src.png
  const char* Extension;
  enum { Ispe, Cut } Change;
  const char* Reason;
};

const TMutation kMutations[] = {
    {"HevcOverIspe", "heif-enc -q 50 -o", ".heic", TMutation::Ispe, "HEIF: the HEVC stream declares 200\xC3\x97" "136 for a 20\xC3\x97" "13 picture"},
    {"Av1OverIspe", "avifenc -s 8 -o", ".avif", TMutation::Ispe, "HEIF: the AV1 stream declares 200\xC3\x97" "130 for a 20\xC3\x97" "13 picture"},
    {"HevcCutShort", "heif-enc -q 50 -o", ".heic", TMutation::Cut, "HEIF: file cut short"},
};

class MutatedHeif : public ::testing::TestWithParam<TMutation> {};

TEST_P(MutatedHeif, FailsWithTheNumberThatDoesNotFit) {
  const TMutation& m = GetParam();
  test::TempDir dir;
  ASSERT_TRUE(SavePictureFileAs(dir.File("src.png"), test::MakePattern(200, 130), TSaveRequest{}));
  const std::string out = dir.File(std::string("out") + m.Extension);
  test::CommandOutput(std::string(m.Tool) + " " + test::Quote(out) + " " + test::Quote(dir.File("src.png")) + " >/dev/null 2>&1");
  std::vector<uint8_t> bytes = test::ReadBytes(out);
  if (bytes.empty()) GTEST_SKIP() << m.Tool << " made no file";
  {
    // The file as made reads within the budget its declared sizes give.
    const TOutcome whole = ReadInChild(out);
    ASSERT_TRUE(whole.Loaded) << whole.Reason;
    const THeifDeclared declared = CheckHeifBoxes(bytes.data(), bytes.size(), kMaxPicturePixels);
    EXPECT_GE(declared.Pixels, int64_t{200} * 130);  // the coded size, in whole blocks
    EXPECT_LE(declared.Pixels, int64_t{208} * 136);
    EXPECT_LE(whole.AddedKb * 1024, HeifBudgetBytes(declared) * (kSanitized ? 3 : 1));
  }
  if (m.Change == TMutation::Ispe) {
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("ispe");
    ASSERT_NE(at, std::string::npos);
    const uint8_t small[8] = {0, 0, 0, 20, 0, 0, 0, 13};
    std::copy(small, small + 8, bytes.begin() + static_cast<long>(at) + 8);
  } else {
    bytes.resize(bytes.size() * 3 / 4);
  }
  test::WriteBytes(out, bytes);
  const TOutcome outcome = ReadInChild(out);
  EXPECT_FALSE(outcome.Loaded);
  EXPECT_EQ(std::string(outcome.Reason), m.Reason);
  EXPECT_LE(outcome.AddedKb, 100 * 1024 * (kSanitized ? 3 : 1));
}

INSTANTIATE_TEST_SUITE_P(Table, MutatedHeif, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kavlo
