// SPDX-License-Identifier: GPL-3.0-or-later
// kavlo-batch with names that arrive while it runs: a list written slowly into a pipe, and a
// watched folder that pictures are written, moved and copied into.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "common/test_support.h"
#include "convert/done_journal.h"
#include "convert/run_fixture.h"
#include "picture/picture_files.h"

extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Polls until done() holds, for up to a minute (a loaded machine is slow, never this slow).
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

class ArrivingFilesTest : public ::testing::Test {
 public:
  ~ArrivingFilesTest() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Starts kavlo-batch in the scratch folder; stdin from stdinFd (-1: /dev/null), stdout and
  // stderr to files.
  void Spawn(const std::vector<std::string>& args, int stdinFd = -1) {
    std::vector<std::string> all = {std::string(KAVLO_BINARY_DIR) + "/kavlo-batch"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, io.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, io.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Out() { return test::ReadText(io.File("out")); }
  std::string Err() { return test::ReadText(io.File("err")); }
  // Source number n: a picture n + 2 pixels wide, so every output tells whose it is.
  std::vector<uint8_t> SourceBytes(int n, int height = 2) {
    const std::string path = io.File("source.bmp");
    test::SaveBmp(path, test::MakePattern(n + 2, height));
    return test::ReadBytes(path);
  }
  void Source(const std::string& name, int n, int height = 2) {
    fs::create_directories((dir.Path() / name).parent_path());
    test::WriteBytes(dir.Path() / name, SourceBytes(n, height));
  }
  // Number of the source an output was made of; -1 when it cannot be read.
  int Owner(const std::string& name) {
    TBitmap bitmap;
    return LoadPictureFile(dir.File(name), bitmap) ? bitmap.Width() - 2 : -1;
  }
  std::set<std::string> Files(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path() / folder))
      names.insert(fs::relative(entry.path(), dir.Path() / folder).string());
    return names;
  }

  test::TempDir dir;
  test::TempDir io;
  pid_t pid_ = -1;
};

// The usual ways to stream a list: a FIFO, process substitution, /dev/stdin; with and without
// the dry run. A folder is no list, and says why.
TEST_F(ArrivingFilesTest, ListsFromPipesOfEveryKind) {
  Source("a/p0.bmp", 0);
  Source("a/p1.bmp", 1);
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const std::string batch = std::string(KAVLO_BINARY_DIR) + "/kavlo-batch";
  const std::string list = "printf 'a/p0.bmp\\na/p1.bmp\\n'";
  const std::string lines[] = {
      list + " > fifo & " + batch + " -f png --files-from fifo",
      batch + " -f png --files-from <(" + list + ")",
      list + " | " + batch + " -f png --files-from /dev/stdin",
  };
  for (const std::string& line : lines) {
    for (const bool dry : {true, false}) {
      SCOPED_TRACE(line + (dry ? " --dry-run" : ""));
      fs::remove(dir.Path() / "a/p0.png");
      fs::remove(dir.Path() / "a/p1.png");
      const std::string command = "cd " + test::Quote(dir.Path().string()) + " && bash -c " +
                                  test::Quote(line + (dry ? " --dry-run" : "") + " --verbose") + " >" +
                                  test::Quote(io.File("out")) + " 2>" + test::Quote(io.File("err"));
      const int status = std::system(command.c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Err();
      EXPECT_NE(Out().find("a/p1.bmp -> a/p1.png"), std::string::npos) << Out() << Err();
      EXPECT_EQ(fs::exists(dir.Path() / "a/p1.png"), !dry);
    }
  }
  Spawn({"-f", "png", "--files-from", "a"});
  EXPECT_EQ(Wait(), 2);
  EXPECT_NE(Err().find("cannot read the file list a: Is a directory"), std::string::npos) << Err();
}

// A list written slowly: the first file is converted before the list ends, at one job and at
// two, with newline and NUL separators.
TEST_F(ArrivingFilesTest, ListIsConvertedAsItArrives) {
  for (const bool nul : {false, true}) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(std::string(nul ? "NUL" : "newline") + " separated, -j " + jobs);
      fs::remove_all(dir.Path() / "a");
      for (int i = 0; i < 4; ++i) Source("a/p" + std::to_string(i) + ".bmp", i);
      int pipeFds[2];
      ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
      std::vector<std::string> args = {"-f", "png", "-j", jobs, "--files-from", "-"};
      if (nul) args.push_back("-0");
      Spawn(args, pipeFds[0]);
      close(pipeFds[0]);
      const char separator = nul ? '\0' : '\n';
      const auto send = [&](const std::string& name) {
        const std::string entry = name + separator;
        ASSERT_EQ(write(pipeFds[1], entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
      };
      send("a/p0.bmp");
      // The list is still open: the output can only come from a name already taken.
      EXPECT_TRUE(Eventually([&] { return Owner("a/p0.png") == 0; })) << Err();
      send("a/p1.bmp");
      EXPECT_TRUE(Eventually([&] { return Owner("a/p1.png") == 1; })) << Err();
      send("a/p2.bmp");
      // The last name needs no separator after it.
      ASSERT_EQ(write(pipeFds[1], "a/p3.bmp", 8), 8);
      close(pipeFds[1]);
      EXPECT_EQ(Wait(), 0) << Err();
      for (int i = 0; i < 4; ++i) EXPECT_EQ(Owner("a/p" + std::to_string(i) + ".png"), i) << i;
    }
  }
}

// A list from a file read as it goes ends with the usual status: a missing name fails the run.
TEST_F(ArrivingFilesTest, ListFromAFileEndsWithTheUsualStatus) {
  Source("p0.bmp", 0);
  test::WriteText(io.File("list"), "p0.bmp\nmissing.bmp\n");
  Spawn({"-f", "png", "--verbose", "--files-from", io.File("list")});
  EXPECT_EQ(Wait(), 1);
  EXPECT_EQ(Owner("p0.png"), 0);
  EXPECT_NE(Err().find("1 of 2 converted, 0 skipped, 1 failed, 0 not started"), std::string::npos) << Err();
  Spawn({"--files-from", io.File("nowhere")});
  EXPECT_EQ(Wait(), 2);
}

// Watching: what is there first, then files written slowly, moved in, and put into a subfolder
// made after the start; outputs inside the watched tree are never taken again; SIGTERM ends
// the watch with exit 0 and nothing half-written.
TEST_F(ArrivingFilesTest, WatchedFolderConvertsPicturesAsTheyAreWritten) {
  Source("in/first.bmp", 0);
  Spawn({"-f", "png", "-r", "--watch", "in", "-O", "in/out", "--report", io.File("report")});
  ASSERT_TRUE(Eventually([&] { return Err().find("watching") != std::string::npos; })) << Err();
  EXPECT_TRUE(Eventually([&] { return Owner("in/out/first.png") == 0; }));

  // Written in two parts with a pause between: only the whole file is read.
  const std::vector<uint8_t> bytes = SourceBytes(1, 40);
  {
    std::ofstream file(dir.File("in/slow.bmp"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
    file.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    file.write(reinterpret_cast<const char*>(bytes.data() + bytes.size() / 2),
               static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
  }
  EXPECT_TRUE(Eventually([&] { return Owner("in/out/slow.png") == 1; })) << Out();

  test::WriteBytes(io.Path() / "moved.bmp", SourceBytes(2));
  fs::rename(io.Path() / "moved.bmp", dir.Path() / "in/moved.bmp");
  EXPECT_TRUE(Eventually([&] { return Owner("in/out/moved.png") == 2; })) << Out();

  fs::create_directories(dir.Path() / "in/later/deeper");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // not needed for correctness: a late folder is walked too
  Source("in/later/deeper/sub.bmp", 3);
  EXPECT_TRUE(Eventually([&] { return Owner("in/out/sub.png") == 3; })) << Out();
  Source("in/notes.txt", 4);  // not a picture name

  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Err();
  // One line per file, as each ended: four sources, no output taken as a source.
  const std::string out = Out();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
  const std::string report = test::ReadText(io.File("report"));
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
  EXPECT_EQ(Files("in/out"), (std::set<std::string>{"first.png", "slow.png", "moved.png", "sub.png"}));
}

// Beside their sources, outputs land in the watched folder itself: they are not sources again,
// and a stop in the middle of a large file leaves no partial file behind.
TEST_F(ArrivingFilesTest, OutputsBesideSourcesAreNotTakenAgainAndAStopLeavesNothingHalfWritten) {
  fs::create_directories(dir.Path() / "in");
  Spawn({"-f", "png", "--new-only", "--watch", "in"});
  ASSERT_TRUE(Eventually([&] { return Err().find("watching") != std::string::npos; })) << Err();
  Source("in/a.bmp", 0);
  EXPECT_TRUE(Eventually([&] { return Owner("in/a.png") == 0; }));
  Source("in/big.bmp", 3000, 3000);
  EXPECT_TRUE(Eventually([&] { return Out().find("a.bmp") != std::string::npos; }));
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Err();
  for (const std::string& name : Files("in")) {
    EXPECT_NE(name[0], '.') << name;  // no temporary file left, nothing of ours
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
      EXPECT_GE(Owner("in/" + name), 0) << name;
    }
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "in/na.png"));  // a.png was not converted to a new name
}

// Pictures in out, by their sources' numbers.
std::multiset<int> Owners(const fs::path& folder) {
  std::multiset<int> owners;
  for (const auto& entry : fs::directory_iterator(folder)) {
    TBitmap bitmap;
    owners.insert(LoadPictureFile(entry.path().string(), bitmap) ? bitmap.Width() - 2 : -1);
  }
  return owners;
}

// A writer that opens the file twice (the top half, a pause, the rest) gives one whole output;
// a file renamed, touched or copied again with the same bytes is not converted again, a second
// file of the same bytes is.
TEST_F(ArrivingFilesTest, WatchTakesAFileOnceItHasSettledAndOnlyOnce) {
  fs::create_directories(dir.Path() / "in");
  Spawn({"-f", "png", "-O", "out", "--new-only", "--watch", "in"});
  ASSERT_TRUE(Eventually([&] { return Err().find("watching") != std::string::npos; })) << Err();
  const std::vector<uint8_t> bytes = SourceBytes(5, 40);
  const std::vector<uint8_t> top(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  test::WriteBytes(dir.Path() / "in/half.bmp", top);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // an upload resumed a moment later
  {
    std::ofstream rest(dir.File("in/half.bmp"), std::ios::binary | std::ios::app);
    rest.write(reinterpret_cast<const char*>(bytes.data()) + top.size(), static_cast<std::streamsize>(bytes.size() - top.size()));
  }
  Source("p.bmp", 1);
  const std::string copy = "cp " + test::Quote(dir.File("p.bmp")) + " ";
  const std::string in = dir.File("in") + "/";
  const std::string steps = copy + test::Quote(in + "a.bmp") + " && mv " + test::Quote(in + "a.bmp") + " " +
                            test::Quote(in + "renamed.bmp") + " && " + copy + test::Quote(in + "a2.bmp") + " && " + copy +
                            test::Quote(in + "a2.bmp") + " && sleep 3 && touch " + test::Quote(in + "renamed.bmp") +
                            " && mv " + test::Quote(in + "renamed.bmp") + " " + test::Quote(in + "again.bmp");
  ASSERT_EQ(std::system(steps.c_str()), 0);
  EXPECT_TRUE(Eventually([&] { return fs::exists(dir.Path() / "out") && Owners(dir.Path() / "out").size() >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // past the settle interval of the last change
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Err();
  EXPECT_EQ(Owners(dir.Path() / "out"), (std::multiset<int>{1, 1, 5}));
  TBitmap whole;
  ASSERT_TRUE(LoadPictureFile(dir.File("out/half.png"), whole));
  EXPECT_EQ(whole.Height(), 40);
  TBitmap expected;
  test::WriteBytes(io.File("whole.bmp"), bytes);
  ASSERT_TRUE(LoadPictureFile(io.File("whole.bmp"), expected));
  EXPECT_TRUE(test::SamePicture(whole, expected));  // the bottom half is the picture's, not grey
}

// A folder made and then renamed (a file manager's "New folder") stays watched under its new
// name; an overflow of the system's event queue (the watcher stopped while thousands of files
// arrive) is told once and every file is converted all the same.
TEST_F(ArrivingFilesTest, WatchFollowsRenamedFoldersAndSurvivesAnOverflow) {
  fs::create_directories(dir.Path() / "in");
  Spawn({"-f", "png", "-r", "-j", "auto", "-O", "out", "--new-only", "--watch", "in"});
  ASSERT_TRUE(Eventually([&] { return Err().find("watching") != std::string::npos; })) << Err();
  fs::create_directories(dir.Path() / "in/New folder");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // watched before it is renamed
  fs::rename(dir.Path() / "in/New folder", dir.Path() / "in/Trip");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Source("in/Trip/x.bmp", 3);
  EXPECT_TRUE(Eventually([&] { return Owner("out/x.png") == 3; })) << Err();

  constexpr int kBurst = 6000;  // three events each: more than the default queue of 16,384
  kill(pid_, SIGSTOP);
  const std::vector<uint8_t> bytes = SourceBytes(0);
  for (int i = 0; i < kBurst; ++i) test::WriteBytes(dir.Path() / ("in/b" + std::to_string(i) + ".bmp"), bytes);
  fs::create_directories(dir.Path() / "in/made during it");  // told of by no event: the queue is full
  kill(pid_, SIGCONT);
  EXPECT_TRUE(Eventually([&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) count += entry.path().filename().string()[0] == 'b';
    return count == kBurst;
  })) << Err();
  Source("in/made during it/y.bmp", 4);  // the folder is watched since the tree was looked at again
  EXPECT_TRUE(Eventually([&] { return Owner("out/y.png") == 4; })) << Err();
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Err();
  const std::string err = Err();
  const std::string told = "looked at again";
  ASSERT_NE(err.find(told), std::string::npos) << err;
  EXPECT_EQ(err.find(told), err.rfind(told)) << "told once";
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) count += entry.path().filename().string()[0] != 'b';
  EXPECT_EQ(count, 2);  // x.png and y.png, and no output twice
}

// A burst from several writers at once, each making folders and filling them at once, the first
// file of each new folder written in two parts (a new folder's files are found by walking it once
// its watch is set, some still being written): every file is converted once, whole.
TEST_F(ArrivingFilesTest, WatchNamesEveryFileOfABurstOnce) {
  fs::create_directories(dir.Path() / "in");
  Spawn({"-f", "png", "-r", "-j", "auto", "-O", "out", "--new-only", "--watch", "in", "--report", io.File("report")});
  ASSERT_TRUE(Eventually([&] { return Err().find("watching") != std::string::npos; })) << Err();
  constexpr int kWriters = 4, kFolders = 12, kFiles = 60;  // 2,880 files in 48 folders and 48 below them
  const std::vector<uint8_t> bytes = SourceBytes(7, 30);
  std::set<std::string> expected;
  for (int w = 0; w < kWriters; ++w)
    for (int f = 0; f < kFolders; ++f)
      for (int i = 0; i < kFiles; ++i) expected.insert("w" + std::to_string(w) + "_" + std::to_string(f) + "_" + std::to_string(i) + ".png");
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = dir.Path() / "in" / ("w" + std::to_string(w) + "_" + std::to_string(f));
        fs::create_directories(folder / "below");
        for (int i = 0; i < kFiles; ++i) {
          const fs::path file = (i % 2 != 0 ? folder / "below" : folder) /
                                ("w" + std::to_string(w) + "_" + std::to_string(f) + "_" + std::to_string(i) + ".bmp");
          std::ofstream out(file, std::ios::binary);
          const auto half = static_cast<std::streamsize>(bytes.size() / 2);
          out.write(reinterpret_cast<const char*>(bytes.data()), half);
          if (i < 2) {
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          out.write(reinterpret_cast<const char*>(bytes.data()) + half, static_cast<std::streamsize>(bytes.size()) - half);
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_TRUE(Eventually([&] { return fs::exists(dir.Path() / "out") && Files("out").size() >= expected.size(); }))
      << Files("out").size() << "\n" << Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a second output would come after the settle interval
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Err();
  EXPECT_EQ(Files("out"), expected);  // each once: no name taken with the prefix, none missing
  const std::string err = Err();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;  // "watching": no file failed
  const std::string report = test::ReadText(io.File("report"));
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), static_cast<std::ptrdiff_t>(expected.size()));
  TBitmap one;
  ASSERT_TRUE(LoadPictureFile(dir.File("out/w3_11_0.png"), one));
  EXPECT_EQ(one.Height(), 30);
}

// Pictures there when the watch starts are known as those named later are: renamed after a
// touch, or the same bytes copied over them, they are not converted again; new bytes are.
TEST_F(ArrivingFilesTest, WatchKnowsThePicturesThereAtTheStart) {
  Source("in/a.bmp", 1);
  Source("in/b.bmp", 2);
  Source("in/c.bmp", 3);
  Spawn({"-f", "png", "-O", "out", "--watch", "in"});
  ASSERT_TRUE(Eventually([&] { return Err().find("watching") != std::string::npos; })) << Err();
  EXPECT_TRUE(Eventually([&] { return fs::exists(dir.Path() / "out") && Files("out").size() == 3; }));
  const std::string in = dir.File("in") + "/";
  Source("b-again.bmp", 2);
  Source("c-new.bmp", 4);
  const std::string steps = "touch " + test::Quote(in + "a.bmp") + " && mv " + test::Quote(in + "a.bmp") + " " +
                            test::Quote(in + "renamed.bmp") + " && cp " + test::Quote(dir.File("b-again.bmp")) + " " +
                            test::Quote(in + "b.bmp") + " && cp " + test::Quote(dir.File("c-new.bmp")) + " " +
                            test::Quote(in + "c.bmp");
  ASSERT_EQ(std::system(steps.c_str()), 0);
  EXPECT_TRUE(Eventually([&] { return Files("out").size() >= 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // past the settle interval of every change
  kill(pid_, SIGTERM);
  EXPECT_EQ(Wait(), 0) << Err();
  EXPECT_EQ(Owners(dir.Path() / "out"), (std::multiset<int>{1, 2, 3, 4})) << Out();
  EXPECT_EQ(Owner("out/nc.png"), 4);
}

TEST_F(ArrivingFilesTest, WatchUsageErrors) {
  Source("f.bmp", 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--watch", "f.bmp"}, {"--watch", "missing"}, {"--new-only", "f.bmp"}, {"--watch", ".", "f.bmp"},
           {"--watch", ".", "--files-from", "-"}, {"--watch", ".", "--dry-run"}}) {
    Spawn(args);
    EXPECT_EQ(Wait(), 2) << args[0] << " " << args[1];
  }
}

}  // namespace
}  // namespace kavlo
