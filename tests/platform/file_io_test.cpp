// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace kavlo {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether this folder's file system gives unnamed files (tmpfs and ext4 do; some do not).
bool HasUnnamedFiles(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string CommitError(TSafeFileWriter& writer) {
  try {
    writer.Commit();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};

std::vector<uint8_t> Bytes(const TFileBytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(HeldFile, ItsThreadReadsTheFileOnceOthersReadTheDisk) {
  TempDir dir;
  const std::string held = dir.File("a.png"), other = dir.File("b.png");
  WriteBytes(held, kOld);
  WriteBytes(other, kOld);
  TFileBytes kept;
  {
    const THeldFile hold(held);
    ASSERT_TRUE(hold.Held());
    // Written anew after the read: the holding thread still sees the bytes it read once.
    WriteBytes(held, {'n', 'e', 'w', '!'});
    EXPECT_EQ(Bytes(ReadWholeFile(held)), kOld);
    kept = ReadWholeFile(held);
    EXPECT_EQ(Bytes(ReadWholeFile(held)), kOld);
    WriteBytes(other, {'b'});
    EXPECT_EQ(Bytes(ReadWholeFile(other)), std::vector<uint8_t>{'b'});
    std::vector<uint8_t> elsewhere;
    std::thread([&] { elsewhere = Bytes(ReadWholeFile(held)); }).join();
    EXPECT_EQ(elsewhere, (std::vector<uint8_t>{'n', 'e', 'w', '!'}));
  }
  // An answer outlives its hold; after the hold the disk answers again.
  EXPECT_EQ(Bytes(kept), kOld);
  EXPECT_EQ(Bytes(ReadWholeFile(held)), (std::vector<uint8_t>{'n', 'e', 'w', '!'}));
}

TEST(HeldFile, AFileThatCannotBeReadFailsEachReadAsBefore) {
  TempDir dir;
  for (const std::string& path : {dir.File("missing.png"), dir.Path().string()}) {
    SetLastFileError(0);
    const THeldFile hold(path);
    EXPECT_FALSE(hold.Held()) << path;
    EXPECT_EQ(LastFileError(), 0) << "the hold itself tells nothing";
    try {
      ReadWholeFile(path);
      ADD_FAILURE() << path << " read";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Cannot open file " + path);
    }
    EXPECT_EQ(LastFileError(), path == dir.Path().string() ? EISDIR : ENOENT);
  }
}

TEST(SafeFileWriter, NothingAppearsBeforeCommitAndNothingStaysWithoutIt) {
  TempDir dir;
  const std::string target = dir.File("out.bin");
  const std::vector<uint8_t> data(3 << 20, 7);  // more than the stream's buffer
  {
    TSafeFileWriter writer(target);
    ASSERT_TRUE(writer.Write(data.data(), data.size()));
    if (HasUnnamedFiles(dir.Path())) {
      EXPECT_TRUE(Names(dir.Path()).empty());  // not even a temporary name
    }
    writer.Commit();
  }
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(ReadBytes(target), data);

  // A writer given up replaces nothing and leaves nothing.
  WriteBytes(target, kOld);
  { TSafeFileWriter(target).Write(data.data(), data.size()); }
  { TSafeFileWriter(dir.File("new.bin")).Write(data.data(), data.size()); }
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(ReadBytes(target), kOld);
}

// In memory, the folder is never touched: not even a missing one fails; the bytes written by
// Write and through the stream arrive whole at Commit, and a writer given up leaves none.
TEST(SafeFileWriter, InMemoryTouchesNoFile) {
  TempDir dir;
  const std::string target = dir.File("missing/out.bin");
  const std::vector<uint8_t> data(3 << 20, 9);
  std::string memory = "old";
  {
    TSafeFileWriter writer(target, &memory);
    ASSERT_TRUE(writer.Write(data.data(), data.size()));
    ASSERT_GE(std::fputs("tail", writer.Stream()), 0);
    writer.Commit();
  }
  ASSERT_EQ(memory.size(), data.size() + 4);
  EXPECT_EQ(memory.substr(data.size()), "tail");
  EXPECT_TRUE(Names(dir.Path()).empty());
  { TSafeFileWriter(target, &memory).Write(data.data(), data.size()); }
  EXPECT_TRUE(memory.empty());
}

TEST(SafeFileWriter, ReplacementKeepsThePermissionBitsWhateverTheUmask) {
  TempDir dir;
  const std::string target = dir.File("m.bin");
  for (mode_t mode : {0664u, 0600u, 0755u}) {
    WriteBytes(target, kOld);
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    const mode_t umask = ::umask(027);
    TSafeFileWriter writer(target);
    writer.Write("new", 3);
    writer.Commit();
    ::umask(umask);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"m.bin"});
}

TEST(SafeFileWriter, AFolderThatVanishesBeforeCommitFailsThatFile) {
  TempDir dir;
  const std::filesystem::path folder = dir.Path() / "sub";
  std::filesystem::create_directory(folder);
  if (!HasUnnamedFiles(folder)) GTEST_SKIP() << "no O_TMPFILE here: the folder cannot be removed mid-write";
  TSafeFileWriter writer((folder / "out.bin").string());
  writer.Write("data", 4);
  std::filesystem::remove(folder);  // empty: the file being written has no name yet
  SetLastFileError(0);
  EXPECT_EQ(CommitError(writer), "Cannot create file " + (folder / "out.bin").string());
  EXPECT_EQ(LastFileError(), ENOENT);
  EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(SafeFileWriter, TheFileSizeLimitFailsThatFileAndKeepsTheOldOne) {
  TempDir dir;
  const std::string target = dir.File("big.bin");
  WriteBytes(target, kOld);
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  std::string error;
  {
    TSafeFileWriter writer(target);  // also keeps SIGXFSZ from ending this process
    const std::vector<uint8_t> data(256 << 10, 1);
    writer.Write(data.data(), data.size());
    SetLastFileError(0);
    error = CommitError(writer);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(error, "Stream write error");
  EXPECT_EQ(LastFileError(), EFBIG);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(ReadBytes(target), kOld);
}

TEST(SafeFileWriter, RefusalsNameTheirReason) {
  TempDir dir;
  struct TCase {
    std::string target;
    int error;
  };
  const std::string readOnly = dir.File("ro.bin");
  WriteBytes(readOnly, kOld);
  ::chmod(readOnly.c_str(), 0444);
  for (const TCase& c : {TCase{dir.File("none/x.bin"), ENOENT}, TCase{readOnly, EACCES},
                         TCase{dir.Path().string(), EISDIR}, TCase{dir.File(""), EISDIR}}) {
    SetLastFileError(0);
    EXPECT_THROW(TSafeFileWriter writer(c.target), Exception) << c.target;
    EXPECT_EQ(LastFileError(), c.error) << c.target;
  }
  EXPECT_EQ(ReadBytes(readOnly), kOld);
  SetLastFileError(0);
  EXPECT_THROW(ReadWholeFile(dir.File("missing")), Exception);
  EXPECT_EQ(LastFileError(), ENOENT);
}

// Under a no-replace policy a name that is there, or turns up before the link, is left alone and
// the write fails with EEXIST so the caller can take the next name; without it the writer
// replaces as before.
TEST(SafeFileWriter, NoReplacePolicyNeverPutsAFileOverANameThatAppeared) {
  TempDir dir;
  const std::string target = dir.File("x.png");
  const std::vector<uint8_t> data = {'n', 'e', 'w'};
  {
    const TPlacePolicy policy(true);
    TSafeFileWriter writer(target);
    ASSERT_TRUE(writer.Write(data.data(), data.size()));
    WriteBytes(target, kOld);  // another program takes the name meanwhile
    EXPECT_EQ(CommitError(writer), "Cannot create file " + target);
    EXPECT_EQ(LastFileError(), EEXIST);
    EXPECT_EQ(ReadBytes(target), kOld);

    // A dangling link is a name too: refused at once, the link kept.
    const std::string link = dir.File("link.png");
    ASSERT_EQ(::symlink("nowhere", link.c_str()), 0);
    EXPECT_THROW(TSafeFileWriter{link}, Exception);
    EXPECT_EQ(LastFileError(), EEXIST);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  TSafeFileWriter writer(target);
  ASSERT_TRUE(writer.Write(data.data(), data.size()));
  writer.Commit();
  EXPECT_EQ(ReadBytes(target), data);
}

TEST(SafeFileWriter, BeforePlaceSeesTheFileThatGetsTheName) {
  TempDir dir;
  const std::string target = dir.File("x.png");
  struct stat seen {};
  bool linkedBefore = true;
  {
    const TPlacePolicy policy(true, [&](int, const struct stat& st) {
      seen = st;
      linkedBefore = std::filesystem::exists(target);
      return true;
    });
    TSafeFileWriter writer(target);
    ASSERT_TRUE(writer.Write("abc", 3));
    writer.Commit();
  }
  struct stat placed {};
  ASSERT_EQ(::stat(target.c_str(), &placed), 0);
  EXPECT_FALSE(linkedBefore);
  EXPECT_EQ(seen.st_ino, placed.st_ino);
  EXPECT_EQ(seen.st_size, 3);

  // A refusal fails the write and leaves no name.
  const TPlacePolicy refuse(false, [](int, const struct stat&) { return false; });
  TSafeFileWriter writer(dir.File("y.png"));
  EXPECT_NE(CommitError(writer), "");
  EXPECT_FALSE(std::filesystem::exists(dir.File("y.png")));
}

// Temporary files of a process that is gone are removed; a live process keeps its own.
TEST(SafeFileWriter, StaleTemporaryFilesOfDeadProcessesAreRemoved) {
  TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);  // its number now names no process
  // Our own temporary name, with one of its owner's fields put in place of ours.
  const std::string ours = ExtractFileName(TemporaryFileName(dir.Path().string() + "/", "x.png"));
  std::vector<std::string> fields;  // ".x", "png", host, boot, space, "PID-N", "tmp"
  for (size_t start = 0;;) {
    const size_t dot = ours.find('.', start + 1);
    fields.push_back(ours.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot;
  }
  ASSERT_EQ(fields.size(), 7u) << ours;
  auto name = [&](std::vector<std::pair<size_t, std::string>> values) {
    std::vector<std::string> changed = fields;
    for (const auto& [field, value] : values) changed[field] = "." + value;
    std::string text;
    for (const std::string& part : changed) text += part;
    return text;
  };
  const std::string gone = std::to_string(child) + "-0";
  const std::string dead = name({{5, gone}});
  const std::string live = name({{5, std::to_string(::getppid()) + "-3"}});
  const std::string beforeBoot = name({{3, "00000000"}});
  const std::string otherHost = name({{2, "00000000"}, {3, "00000000"}, {5, gone}});
  const std::string otherSpace = name({{4, "00000000"}, {5, gone}});
  const std::string oldStyle = ".x.png." + std::to_string(child) + "-0.tmp";
  for (const std::string& file : {dead, live, beforeBoot, otherHost, otherSpace, oldStyle, std::string(".x.png.tmp"), std::string("x.png")})
    WriteBytes(dir.File(file), kOld);
  RemoveStaleTemporaryFiles(dir.Path().string() + "/");
  std::vector<std::string> kept = {live, otherHost, otherSpace, oldStyle, ".x.png.tmp", "x.png"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(dir.Path()), kept);

}

}  // namespace
}  // namespace kavlo
