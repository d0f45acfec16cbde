// SPDX-License-Identifier: GPL-3.0-or-later
// kavlo-batch on trees with awkward spellings, links, shared names, reruns after a stop and two
// runs into one folder: every source ends converted exactly once and nothing is overwritten.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "common/test_support.h"
#include "convert/done_journal.h"
#include "convert/prompts.h"
#include "convert/run_fixture.h"
#include "picture/picture_files.h"
#include "platform/file_attributes.h"

extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;

using test::Quote;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RealTreesTest : public ::testing::Test {
 public:
  struct TResult {
    int status = -1;
    std::string out, err;
  };
  // kavlo-batch with args, run in the scratch folder (as another user when asUser is given).
  TResult Run(const std::vector<std::string>& args, const std::string& asUser = "") {
    std::string command = "cd " + Quote(dir.Path().string()) + " && " + asUser + " " +
                          Quote(std::string(KAVLO_BINARY_DIR) + "/kavlo-batch");
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(io.File("out")) + " 2>" + Quote(io.File("err")) + " </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadText(io.File("out")),
            test::ReadText(io.File("err"))};
  }
  pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> all = {std::string(KAVLO_BINARY_DIR) + "/kavlo-batch"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Source number n: a picture n + 2 pixels wide, so every output tells whose it is.
  void Source(const std::string& name, int n, int height = 2) {
    fs::create_directories((dir.Path() / name).parent_path());
    test::SaveBmp(dir.File(name), test::MakePattern(n + 2, height));
  }
  // Source number of every output picture (PNG, not links) below the scratch folder.
  std::multiset<int> OutputOwners() {
    std::multiset<int> owners;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
      if (entry.is_symlink() || !entry.is_regular_file() || entry.path().extension() != ".png") continue;
      TBitmap bitmap;
      EXPECT_TRUE(LoadPictureFile(entry.path().string(), bitmap)) << entry.path();
      owners.insert(bitmap.Width() - 2);
    }
    return owners;
  }

  test::TempDir dir;
  test::TempDir io;
};

std::multiset<int> Numbers(int count) {
  std::multiset<int> numbers;
  for (int i = 0; i < count; ++i) numbers.insert(i);
  return numbers;
}

// Two sources that meet in one output, however the tree spells their folders: each gets its own
// output, the dry run names what the run writes, at one job and at two.
TEST_F(RealTreesTest, EverySourceGetsItsOwnOutputWhateverTheSpelling) {
  struct TRow {
    const char* name;
    std::function<void(RealTreesTest&)> setup;
    std::vector<std::string> args;
  };
  const auto pair = [](RealTreesTest& t) {
    t.Source("a/x.bmp", 0);
    t.Source("a/x.BMP", 1);
  };
  const auto linked = [pair](RealTreesTest& t) {
    pair(t);
    fs::create_directory_symlink("a", t.dir.Path() / "b");
  };
  const auto apart = [](RealTreesTest& t) {
    t.Source("p/one/x.bmp", 0);
    t.Source("p/two/x.bmp", 1);
  };
  const TRow rows[] = {
      {"folder spelled two ways", pair, {"a/x.bmp", "./a/x.BMP"}},
      {"folder reached through a link", linked, {"a/x.bmp", "b/x.BMP"}},
      {"subfolder reached through a link", linked, {"--subdir", "s", "a/x.bmp", "b/x.BMP"}},
      {"one output folder", apart, {"-O", "out", "p/one/x.bmp", "p/two/x.bmp"}},
      {"one output folder spelled two ways", pair, {"-O", "./out/", "--keep-tree", "a/x.bmp", "./a/x.BMP"}},
      {"shared names in a walked tree", apart, {"-r", "-O", "out", "p"}},
      {"a dangling link at the output name",
       [](RealTreesTest& t) {
         t.Source("a/x.bmp", 0);
         t.Source("b/x.bmp", 1);
         fs::create_directories(t.dir.Path() / "out");
         fs::create_symlink("nowhere.png", t.dir.Path() / "out" / "x.png");
       },
       {"-O", "out", "a/x.bmp", "b/x.bmp"}},
  };
  for (const TRow& row : rows) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(std::string(row.name) + ", -j " + jobs);
      fs::remove_all(dir.Path());
      fs::create_directories(dir.Path());
      row.setup(*this);
      std::vector<std::string> args = {"-f", "png", "-j", jobs};
      args.insert(args.end(), row.args.begin(), row.args.end());
      std::vector<std::string> dryArgs = args;
      dryArgs.push_back("--dry-run");
      const TResult dry = Run(dryArgs);
      args.push_back("--verbose");
      const TResult real = Run(args);
      EXPECT_EQ(real.status, 0) << real.err;
      EXPECT_EQ(OutputOwners(), Numbers(2));
      // Verbose lines come as files finish; the names they give are the dry run's.
      std::vector<std::string> planned = Lines(dry.out), done = Lines(real.out);
      std::sort(planned.begin(), planned.end());
      std::sort(done.begin(), done.end());
      EXPECT_EQ(done, planned);
      if (std::string(row.name).find("dangling") != std::string::npos) {
        EXPECT_EQ(fs::read_symlink(dir.Path() / "out" / "x.png"), "nowhere.png");
      }
    }
  }
}

// Runs stopped at random moments by each kind of stop, then the same command with
// --skip-existing: every source converted exactly once, no output replaced, and nothing
// reported skipped that was not converted before.
TEST_F(RealTreesTest, ResumedRunsConvertEverySourceOnce) {
  constexpr int kFolders = 4, kNames = 10;
  std::vector<std::string> args = {"-f", "png", "-j", "2", "-O", "out"};
  std::map<std::string, int> numberOf;
  for (int f = 0; f < kFolders; ++f) {
    for (int n = 0; n < kNames; ++n) {
      const std::string name = "p" + std::to_string(f) + "/x" + std::to_string(n) + ".bmp";
      const int number = f * kNames + n;
      Source(name, number, 300);
      numberOf[name] = number;
      args.push_back(name);
    }
  }
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(args).status, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  std::mt19937 random(18);
  const int signals[] = {SIGINT, SIGTERM, SIGKILL};
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Odd rounds as on a file system without attributes: the folder's journal records.
    const bool journal = round % 2 == 1;
    if (journal) setenv("KAVLO_NO_USER_XATTR", "1", 1);
    else unsetenv("KAVLO_NO_USER_XATTR");
    fs::remove_all(dir.Path() / "out");
    const pid_t pid = Spawn(args);
    std::this_thread::sleep_for(whole * std::uniform_int_distribution<int>(0, 100)(random) / 100);
    kill(pid, signals[round % 3]);
    Wait(pid);

    // What the stopped run left: each output's file, to be found unchanged after the rerun.
    std::map<std::string, std::pair<ino_t, off_t>> left;
    std::set<int> convertedBefore;
    if (fs::exists(dir.Path() / "out")) {
      for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) {
        if (entry.path().extension() != ".png") continue;
        struct stat st {};
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        left[entry.path().string()] = {st.st_ino, st.st_size};
        TBitmap bitmap;
        ASSERT_TRUE(LoadPictureFile(entry.path().string(), bitmap)) << entry.path() << " is not whole";
        convertedBefore.insert(bitmap.Width() - 2);
      }
    }
    std::vector<std::string> again = args;
    for (const char* arg : {"--skip-existing", "--report", "r.json"}) again.push_back(arg);
    const TResult rerun = Run(again);
    EXPECT_EQ(rerun.status, 0) << rerun.err;

    std::multiset<int> owners;
    for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) {
      const std::string name = entry.path().filename();
      if (journal && name == kJournalName) continue;
      ASSERT_EQ(entry.path().extension(), ".png") << name << " left behind";
      TBitmap bitmap;
      ASSERT_TRUE(LoadPictureFile(entry.path().string(), bitmap)) << name;
      owners.insert(bitmap.Width() - 2);
    }
    EXPECT_EQ(owners, Numbers(kFolders * kNames));
    for (const auto& [path, id] : left) {
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
      EXPECT_EQ(std::make_pair(st.st_ino, st.st_size), id) << path << " was replaced";
    }
    for (const std::string& line : Lines(test::ReadText(dir.File("r.json")))) {
      if (line.find("\"code\":\"skipped-exists\"") == std::string::npos) continue;
      const size_t from = line.find("\"source\":\"") + 10;
      const std::string source = line.substr(from, line.find('"', from) - from);
      EXPECT_TRUE(convertedBefore.count(numberOf[source])) << source << " skipped but never converted";
    }
  }
  unsetenv("KAVLO_NO_USER_XATTR");
}

// Outputs of 1.071 carry no record; its folder journal named their sources by real path. A rerun
// with --skip-existing takes an output listed there as its source's (once: it gets its record,
// the line goes), and the journal, holding paths, goes when no line is needed any more.
TEST_F(RealTreesTest, OutputsListedByTheOlderJournalAreTakenOnceAndTheJournalGoes) {
  Source("in/a.bmp", 1);
  Source("in/b.bmp", 2);
  Source("in/c.bmp", 3);
  const std::vector<std::string> args = {"-f", "png", "-O", "out", "in/a.bmp", "in/b.bmp", "in/c.bmp"};
  ASSERT_EQ(Run(args).status, 0);
  // As 1.071 left them: no attributes, a journal with a line for a, one for c whose output was
  // replaced by the user since, and none for b (written before 1.071 kept a journal).
  std::string journal;
  for (const char* name : {"a", "c"}) {
    const std::string output = dir.File(std::string("out/") + name + ".png");
    if (removexattr(output.c_str(), kSourceAttribute) != 0) GTEST_SKIP() << "no user attributes here";
    struct stat st {};
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    const std::string source = fs::canonical(dir.File(std::string("in/") + name + ".bmp")).string();
    journal += "\n1 " + source + " .png " + name + ".png " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
               " " + std::to_string(st.st_size) + "\n";
  }
  ASSERT_EQ(removexattr(dir.File("out/b.png").c_str(), kSourceAttribute), 0);
  test::WriteText(dir.File("out/.kavlo-done"), journal);
  Source("c-mine.bmp", 9, 300);  // a size of its own: 1.071 knew its outputs by inode and size
  ASSERT_EQ(Run({"-f", "png", "-O", "mine", "c-mine.bmp"}).status, 0);
  fs::remove(dir.Path() / "out/c.png");
  fs::copy_file(dir.Path() / "mine/c-mine.png", dir.Path() / "out/c.png");
  fs::remove_all(dir.Path() / "mine");

  std::vector<std::string> again = args;
  again.push_back("--skip-existing");
  const TResult rerun = Run(again);
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  // a is skipped; b and c, whose plain names hold files no record names, take the prefix.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"a.png", "b.png", "c.png", "nb.png", "nc.png"}));
  std::string text;
  EXPECT_EQ(GetFileAttribute(dir.File("out/a.png"), kSourceAttribute, text), 0);
  const TResult third = Run(again);
  EXPECT_EQ(third.status, 0) << third.err;
  std::set<std::string> after;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) after.insert(entry.path().filename());
  EXPECT_EQ(after, names);  // nothing converted twice, and no journal left
}

// Two runs at once into one folder, with the same names: none replaces the other's outputs.
TEST_F(RealTreesTest, TwoRunsIntoOneFolderKeepEveryOutput) {
  constexpr int kEach = 150;
  std::vector<std::string> first = {"-f", "png", "-j", "2", "-O", "out"}, second = first;
  for (int i = 0; i < kEach; ++i) {
    const std::string name = "x" + std::to_string(i) + ".bmp";
    // Tall enough that each save takes a while: both runs hold a name they chose at once.
    Source("p/" + name, i, 150);
    Source("q/" + name, kEach + i, 150);
    first.push_back("p/" + name);
    second.push_back("q/" + name);
  }
  const pid_t a = Spawn(first), b = Spawn(second);
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  EXPECT_EQ(OutputOwners(), Numbers(2 * kEach));
}

// Shards of one list, run at once into one folder with the same names in every folder: every
// source converted once, none replaces another's output.
TEST_F(RealTreesTest, ShardsIntoOneFolderKeepEveryOutput) {
  constexpr int kEach = 60;
  for (int i = 0; i < kEach; ++i) {
    Source("p/x" + std::to_string(i) + ".bmp", i, 150);
    Source("q/x" + std::to_string(i) + ".bmp", kEach + i, 150);
  }
  std::vector<pid_t> runs;
  for (const char* shard : {"1/3", "2/3", "3/3"})
    runs.push_back(Spawn({"-f", "png", "-j", "2", "-r", "-O", "out", "--shard", shard, "p", "q"}));
  for (const pid_t pid : runs) EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(OutputOwners(), Numbers(2 * kEach));
}

// The sources each shard's dry run names, over a walked tree and over a list in another order.
TEST_F(RealTreesTest, ShardsSplitAWalkedTreeWhateverTheListOrder) {
  for (int i = 0; i < 40; ++i) Source("t/" + std::to_string(i % 5) + "/p" + std::to_string(i) + ".bmp", i);
  const auto sources = [](const std::string& out) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(out)) names.push_back(line.substr(0, line.find(" -> ")));
    return names;
  };
  const TResult whole = Run({"--dry-run", "-r", "t"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<std::string> all = sources(whole.out);
  ASSERT_EQ(all.size(), 40u);
  std::string reversed;
  for (auto it = all.rbegin(); it != all.rend(); ++it) reversed += *it + "\n";
  test::WriteText(io.File("list"), reversed);
  std::sort(all.begin(), all.end());
  for (const int count : {1, 2, 3, 7}) {
    std::multiset<std::string> union_;
    for (int index = 1; index <= count; ++index) {
      const std::string shard = std::to_string(index) + "/" + std::to_string(count);
      const TResult part = Run({"--dry-run", "-r", "--shard", shard, "t"});
      ASSERT_EQ(part.status, 0) << part.err;
      std::vector<std::string> mine = sources(part.out);
      union_.insert(mine.begin(), mine.end());
      const TResult other = Run({"--dry-run", "--shard", shard, "--files-from", io.File("list")});
      std::vector<std::string> theirs = sources(other.out);
      std::sort(mine.begin(), mine.end());
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(theirs, mine) << shard;
    }
    EXPECT_EQ(std::vector<std::string>(union_.begin(), union_.end()), all) << count;
  }
  // Each task would mirror its own common folder: a mirrored tree needs the base named.
  EXPECT_EQ(Run({"-r", "-O", "out", "--keep-tree", "--shard", "1/2", "t"}).status, 2);
  EXPECT_EQ(Run({"-r", "-O", "out", "--keep-tree", "--base", "t", "--shard", "1/2", "--dry-run", "t"}).status, 0);
  EXPECT_EQ(Run({"-r", "--shard", "0/2", "t"}).status, 2);
  EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

// Reruns into their own output folders do not convert the outputs of the run before.
TEST_F(RealTreesTest, RerunsStayOutOfTheirOwnOutputFolders) {
  for (const auto& place : std::vector<std::vector<std::string>>{{"--subdir", "s"}, {"-O", "p/out"}}) {
    fs::remove_all(dir.Path() / "p");
    Source("p/a.bmp", 0);
    Source("p/q/b.bmp", 1);
    std::vector<std::string> args = {"-f", "png", "-r", "--verbose"};
    args.insert(args.end(), place.begin(), place.end());
    args.push_back("p");
    ASSERT_EQ(Run(args).status, 0);
    const TResult again = Run(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Lines(again.out).size(), 2u) << again.out;  // the two sources, and nothing made
    EXPECT_FALSE(fs::exists(dir.Path() / "p/s/s"));
    EXPECT_FALSE(fs::exists(dir.Path() / "p/out/out"));
  }
}

TEST_F(RealTreesTest, UnusablePlacesAreUsageErrorsBeforeAnythingIsWritten) {
  Source("a/x.bmp", 0);
  test::WriteText(dir.File("file"), "a file");
  const std::vector<std::vector<std::string>> cases = {
      {"--subdir", "../common", "a/x.bmp"},
      {"--subdir", "a/b", "a/x.bmp"},
      {"--subdir", ".", "a/x.bmp"},
      {"-O", "out", "--keep-tree", "--base", "elsewhere", "a/x.bmp"},
      {"-O", "file", "a/x.bmp"},
      {"--report", "missing/r.json", "a/x.bmp"},
      {"--report", "a", "a/x.bmp"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> all = {"-f", "png"};
    all.insert(all.end(), args.begin(), args.end());
    const TResult r = Run(all);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_FALSE(fs::exists(dir.Path() / "a/x.png")) << args[0] << " " << args[1];
  }
}

// A folder -r cannot read fails like a file: a line naming it, a report line, exit 1.
TEST_F(RealTreesTest, UnreadableFolderIsAFailure) {
  Source("p/a.bmp", 0);
  Source("p/locked/b.bmp", 1);
  Source("p/listed/c.bmp", 2);
  ASSERT_EQ(symlink("loop.bmp", dir.File("p/loop.bmp").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.bmp", dir.File("p/broken.bmp").c_str()), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.File("p/locked").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.File("p/listed").c_str(), 0555), 0);
  // Permissions do not bind the superuser: the run goes as nobody then.
  const std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  if (!asUser.empty()) {
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
      if (entry.path().filename() != "locked" && !entry.is_symlink()) chmod(entry.path().c_str(), 0777);
    // Listed but not entered: r--.
    chmod(dir.File("p/listed").c_str(), 0444);
  }
  const TResult r = Run({"-f", "png", "-r", "-O", "out", "--report", "r.json", "p"}, asUser);
  chmod(dir.File("p/locked").c_str(), 0755);
  chmod(dir.File("p/listed").c_str(), 0755);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("p/locked: " + std::string(kFolderUnreadableText) + ": Permission denied"), std::string::npos)
      << r.err;
  if (!asUser.empty()) {
    EXPECT_NE(r.err.find("p/listed: " + std::string(kFolderUnreadableText) + ": Permission denied"), std::string::npos)
        << r.err;
  }
  EXPECT_NE(r.err.find("p/loop.bmp: " + std::string(kFolderUnreadableText) + ": Too many levels of symbolic links"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("broken"), std::string::npos) << r.err;  // a broken link is passed over
  const std::string report = test::ReadText(dir.File("r.json"));
  EXPECT_NE(report.find("{\"source\":\"p/locked\",\"output\":\"\",\"outcome\":\"failed\",\"code\":\"unreadable-folder\""),
            std::string::npos)
      << report;
  EXPECT_TRUE(fs::exists(dir.Path() / "out/a.png"));  // the readable rest is converted
}

// Report lines stay valid JSON for names that are not UTF-8, and the dry run names a name too
// long to be written as the failure the run meets.
TEST_F(RealTreesTest, ReportKeepsOddNamesAndDryRunKnowsLongNames) {
  Source("\xff\xfe.bmp", 0);
  const std::string longName = std::string(251, 'l') + ".bmp";  // ".png" fits, "n" in front does not
  Source(longName, 1);
  test::WriteText(dir.File(std::string(251, 'l') + ".png"), "keep");
  const TResult r = Run({"-f", "png", "--report", "r.json", "\xff\xfe.bmp", longName});
  EXPECT_EQ(r.status, 1);
  const std::string report = test::ReadText(dir.File("r.json"));
  EXPECT_NE(report.find("{\"source\":\"\\udcff\\udcfe.bmp\",\"output\":\"\\udcff\\udcfe.png\","
                        "\"outcome\":\"converted\",\"code\":\"converted\""),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find('\xff'), std::string::npos);
  EXPECT_NE(report.find("\"code\":\"failed-save\""), std::string::npos) << report;

  fs::remove(dir.File("\xff\xfe.png"));
  const TResult dry = Run({"-f", "png", "--dry-run", "\xff\xfe.bmp", longName}, "LC_ALL=en_US.UTF-8");
  EXPECT_EQ(Lines(dry.out).size(), 2u);
  EXPECT_NE(dry.out.find(longName + ": failed ("), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("File name too long"), std::string::npos) << dry.out;
}

// Resuming asks the outputs what made them: their attribute, or, where the file system holds
// none (forced here by KAVLO_NO_USER_XATTR), the folder's journal.
class ResumeTest : public RealTreesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) setenv("KAVLO_NO_USER_XATTR", "1", 1);
    else unsetenv("KAVLO_NO_USER_XATTR");
  }
  void TearDown() override { unsetenv("KAVLO_NO_USER_XATTR"); }
  // Nothing of ours in a folder but the journal, and that only where attributes are refused.
  void ExpectNothingHidden(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(dir.Path() / folder)) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name[0] != '.' || (GetParam() && name == kJournalName)) << folder << "/" << name;
    }
  }
  std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path() / folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Two writers with the same names at once; then, after a stop lost some outputs, three shards
// and a whole rerun at once: every source converted exactly once.
TEST_P(ResumeTest, ConcurrentRunsAndShardsConvertEverySourceOnce) {
  constexpr int kEach = 50;
  for (int i = 0; i < kEach; ++i) {
    Source("p/x" + std::to_string(i) + ".bmp", i, 40);
    Source("q/x" + std::to_string(i) + ".bmp", kEach + i, 40);
  }
  auto args = [](std::vector<std::string> more) {
    std::vector<std::string> all = {"-f", "png", "-j", "2", "-r", "-O", "out", "--skip-existing"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const pid_t a = Spawn(args({"p"})), b = Spawn(args({"q"}));
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  EXPECT_EQ(OutputOwners(), Numbers(2 * kEach));
  ExpectNothingHidden("out");

  int removed = 0;
  for (const std::string& name : Files("out"))
    if (name[0] != '.' && ++removed % 7 == 0) fs::remove(dir.Path() / "out" / name);
  std::vector<pid_t> runs;
  for (const char* shard : {"1/3", "2/3", "3/3"}) runs.push_back(Spawn(args({"--shard", shard, "p", "q"})));
  runs.push_back(Spawn(args({"p", "q"})));
  for (const pid_t pid : runs) EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(OutputOwners(), Numbers(2 * kEach));
  ExpectNothingHidden("out");

  // Two runs of one command at once (a task requeued while the first still writes): each
  // source is placed by one of them only.
  fs::remove_all(dir.Path() / "out");
  const pid_t first = Spawn(args({"p", "q"})), second = Spawn(args({"p", "q"}));
  EXPECT_EQ(Wait(first), 0);
  EXPECT_EQ(Wait(second), 0);
  EXPECT_EQ(OutputOwners(), Numbers(2 * kEach));
}

// A file of the user's at a plain name gets the prefix on the first run as on every rerun; a
// rerun beside the sources does not convert the outputs of the run before; a link is a source
// of its own.
TEST_P(ResumeTest, PlainNamesOfTheUserAndRerunsBesideTheSources) {
  Source("p/x0.bmp", 0);
  Source("p/x1.bmp", 1);
  fs::create_directories(dir.Path() / "out");
  test::WriteText(dir.File("out/x0.png"), "mine");
  const std::vector<std::string> args = {"-f", "png", "-O", "out", "--skip-existing", "p/x0.bmp", "p/x1.bmp"};
  for (int run = 0; run < 3; ++run) {
    const TResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadText(dir.File("out/x0.png")), "mine");
    std::vector<std::string> expected = {"nx0.png", "x0.png", "x1.png"};
    if (GetParam()) expected.insert(expected.begin(), kJournalName);
    EXPECT_EQ(Files("out"), expected) << "run " << run;
  }

  Source("t/a.bmp", 2);
  ASSERT_EQ(symlink("a.bmp", dir.File("t/l.bmp").c_str()), 0);
  for (int run = 0; run < 3; ++run) {
    const TResult r = Run({"-f", "png", "-r", "--skip-existing", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = {"a.bmp", "a.png", "l.bmp", "l.png"};
    if (GetParam()) expected.insert(expected.begin(), kJournalName);
    EXPECT_EQ(Files("t"), expected) << "run " << run;
  }
  ExpectNothingHidden("t");
}

INSTANTIATE_TEST_SUITE_P(Records, ResumeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "journal" : "attribute");
                         });

// A record that cannot be written (a journal in the way, here a folder of that name) places no
// output: the file fails with the system's reason.
TEST_F(RealTreesTest, OutputWhoseRecordCannotBeWrittenIsNotPlaced) {
  setenv("KAVLO_NO_USER_XATTR", "1", 1);
  Source("p/x.bmp", 0);
  fs::create_directories(dir.Path() / "out" / kJournalName);
  const TResult r = Run({"-f", "png", "-O", "out", "--report", "r.json", "p/x.bmp"});
  unsetenv("KAVLO_NO_USER_XATTR");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
  EXPECT_NE(test::ReadText(dir.File("r.json")).find("\"code\":\"failed-save\""), std::string::npos);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{kJournalName});
}

// The same disk mounted again elsewhere (an ext4 image on another loop device) and a FAT disk
// (case-insensitive, no attributes, no appending, through FUSE): reruns skip exactly what was
// converted, and the pair IMG_1.BMP / img_1.bmp gets two outputs.
class MountedDiskTest : public RealTreesTest {
 protected:
  void TearDown() override {
    for (const auto& [point, unmount] : mounted_)
      if (std::system((unmount + " " + Quote(point) + " 2>/dev/null").c_str()) != 0) ADD_FAILURE() << point;
  }
  // Mounts at point with command (a shell line), unmounted later by unmount; false when this
  // machine cannot.
  bool Mount(const std::string& command, const std::string& point, const std::string& unmount) {
    fs::create_directories(point);
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return false;
    mounted_[point] = unmount;
    return true;
  }
  void Unmount(const std::string& point) {
    EXPECT_EQ(std::system((mounted_[point] + " " + Quote(point)).c_str()), 0);
    mounted_.erase(point);
  }
  // Converts the sources on the disk mounted at point into its folder out, twice: the second
  // time nothing is converted.
  void ConvertOnce(const std::string& point, const std::vector<std::string>& sources, int outputs) {
    std::vector<std::string> args = {"-f", "png", "-O", point + "/out", "--skip-existing", "--report", io.File("r.json")};
    for (const std::string& source : sources) args.push_back(point + "/" + source);
    const TResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(point + "/out")) pictures += entry.path().extension() == ".png";
    EXPECT_EQ(pictures, outputs);
  }
  int Skipped() {
    const std::string report = test::ReadText(io.File("r.json"));
    int count = 0;
    for (size_t at = 0; (at = report.find("\"skipped-exists\"", at)) != std::string::npos; ++at) ++count;
    return count;
  }
  std::map<std::string, std::string> mounted_;  // point -> the command that unmounts it
};

TEST_F(MountedDiskTest, Ext4DiskMountedAgainElsewhere) {
  const std::string image = io.File("disk.img"), first = io.File("ext4-a"), second = io.File("ext4-b");
  if (std::system(("truncate -s 16M " + Quote(image) + " && mkfs.ext4 -q " + Quote(image) + " >/dev/null 2>&1").c_str()) != 0 ||
      !Mount("mount -o loop " + Quote(image) + " " + Quote(first), first, "umount"))
    GTEST_SKIP() << "no ext4 image can be loop-mounted here (needs root and loop devices)";
  std::vector<std::string> sources;
  for (int i = 0; i < 6; ++i) {
    fs::create_directories(first + "/d" + std::to_string(i % 2));
    sources.push_back("d" + std::to_string(i % 2) + "/x" + std::to_string(i / 2) + ".bmp");
    test::SaveBmp(first + "/" + sources.back(), test::MakePattern(i + 2, 2));
  }
  ConvertOnce(first, sources, 6);
  Unmount(first);
  // A second loop device and another mount point: another device number, other paths.
  ASSERT_TRUE(Mount("mount -o loop " + Quote(image) + " " + Quote(second), second, "umount"));
  ConvertOnce(second, sources, 6);
  EXPECT_EQ(Skipped(), 6);
}

TEST_F(MountedDiskTest, FatDiskThroughFuse) {
  const std::string image = io.File("fat.img"), first = io.File("fat-a"), second = io.File("fat-b");
  if (std::system(("truncate -s 32M " + Quote(image) + " && mkfs.vfat " + Quote(image) + " >/dev/null 2>&1").c_str()) != 0 ||
      !Mount("fusefat -o rw+ " + Quote(image) + " " + Quote(first), first, "fusermount -u"))
    GTEST_SKIP() << "no FAT image can be mounted through FUSE here (needs dosfstools, fusefat and /dev/fuse)";
  fs::create_directories(first + "/d1");
  fs::create_directories(first + "/d2");
  test::SaveBmp(first + "/d1/IMG_1.BMP", test::MakePattern(2, 2));
  test::SaveBmp(first + "/d2/img_1.bmp", test::MakePattern(3, 2));
  test::SaveBmp(first + "/d2/p.bmp", test::MakePattern(4, 2));
  ConvertOnce(first, {"d1/IMG_1.BMP"}, 1);
  ConvertOnce(first, {"d1/IMG_1.BMP", "d2/img_1.bmp", "d2/p.bmp"}, 3);
  EXPECT_EQ(Skipped(), 1);
  Unmount(first);
  ASSERT_TRUE(Mount("fusefat -o rw+ " + Quote(image) + " " + Quote(second), second, "fusermount -u"));
  ConvertOnce(second, {"d1/IMG_1.BMP", "d2/img_1.bmp", "d2/p.bmp"}, 3);
  EXPECT_EQ(Skipped(), 3);
  std::set<int> owners;
  for (const auto& entry : fs::directory_iterator(second + "/out")) {
    if (entry.path().extension() != ".png") continue;
    TBitmap bitmap;
    ASSERT_TRUE(LoadPictureFile(entry.path().string(), bitmap)) << entry.path();
    owners.insert(bitmap.Width());
  }
  EXPECT_EQ(owners, (std::set<int>{2, 3, 4}));
}

}  // namespace
}  // namespace kavlo
