// SPDX-License-Identifier: GPL-3.0-or-later
// A run over a list that grows while it goes, and the feeds that grow it: a watched folder
// (through inotify and through the scans that stand in when no watch can be had).
#include "convert/name_feed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "convert/output_names.h"
#include "convert/run_fixture.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// Runs the main thread's calls until done() holds, for up to a minute.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1200 && !done(); ++i) CheckSynchronize(50);
  return done();
}

using OpenListTest = test::RunFixture;

TEST_F(OpenListTest, ChainsWaitForEntriesAndEndWhenTheListCloses) {
  run.WorkerCount = 2;
  run.ListOpen = true;
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.WaitingChains(), 2);
  EXPECT_TRUE(view.running);  // waiting is not the end
  view.files = {Good("a.bmp"), Good("b.bmp"), Good("c.bmp")};
  run.FilesAdded();
  ASSERT_TRUE(PumpUntil([&] { return view.completedSources.size() == 3 && run.RunningWorkers == 0; }));
  EXPECT_EQ(std::set<std::string>(view.completedSources.begin(), view.completedSources.end()),
            std::set<std::string>(view.files.begin(), view.files.end()));
  EXPECT_TRUE(view.running);
  EXPECT_EQ(view.beeps, 0);
  run.CloseList();
  EXPECT_FALSE(view.running);
  EXPECT_EQ(run.Report.Count(ocConverted), 3);

  // After a stop, entries that come later are listed but never started.
  run.ListOpen = true;
  view.files = {Good("d.bmp")};
  ASSERT_TRUE(run.Start());
  run.StopRun();
  view.files.push_back(Good("e.bmp"));
  run.FilesAdded();
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_EQ(run.RunningWorkers, 0);
  EXPECT_FALSE(Exists("ne.bmp"));
  ASSERT_EQ(run.Report.Entries().size(), 2u);
  EXPECT_EQ(run.Report.Entries()[1].Outcome, ocNotStarted);
}

class FolderFeedTest : public ::testing::TestWithParam<bool> {};

// Pictures written slowly, moved in and put into a folder made later are named once each, when
// whole; hidden names, other names, the run's own outputs and its output folder are not named.
TEST_P(FolderFeedTest, NamesEachPictureOnceWhenItIsWhole) {
  test::TempDir dir;
  const std::string top = dir.File("in");
  fs::create_directories(top + "/out");
  TWalkOptions skip;
  skip.SkipFolder = top + "/out";
  TFolderFeed feed(top, true, skip);
  feed.ForceScan = GetParam();
  feed.ScanSeconds = 1;
  std::map<std::string, int> named;
  std::map<std::string, uintmax_t> sizeWhenNamed;
  feed.OnNames = [&](TNameBatch& batch) {
    for (const std::string& name : batch.Names) {
      ++named[name];
      sizeWhenNamed[name] = fs::file_size(name);
    }
  };
  feed.Start();
  ASSERT_TRUE(PumpUntil([&] { return feed.Ready(); }));

  const std::string slow = top + "/slow.png";
  std::thread writer([&] {
    std::ofstream file(slow, std::ios::binary);
    for (int i = 0; i < 8; ++i) {
      file << std::string(1000, 'x') << std::flush;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  test::WriteText(dir.File("moved.png"), "moved");
  fs::rename(dir.File("moved.png"), top + "/moved.png");
  fs::create_directories(top + "/later");
  test::WriteText(top + "/later/sub.png", "sub");
  test::SaveBmp(top + "/later/linked.bmp", test::MakePattern(3, 2));  // an unnamed file named when whole
  test::WriteText(top + "/.hidden.png", "hidden");
  test::WriteText(top + "/notes.txt", "notes");
  test::WriteText(top + "/out/output.png", "in the output folder");
  NoteWrittenName(top + "/written.png");
  test::WriteText(top + "/written.png", "an output of the run");
  writer.join();
  ASSERT_TRUE(PumpUntil([&] { return named.count(slow) != 0; }));
  test::WriteText(top + "/last.png", "last");
  ASSERT_TRUE(PumpUntil([&] { return named.count(top + "/last.png") != 0 && named.count(top + "/later/linked.bmp") != 0; }));
  feed.Stop();
  feed.WaitFor();
  ForgetWrittenNames();

  EXPECT_EQ(sizeWhenNamed[slow], 8000u);
  EXPECT_EQ(named, (std::map<std::string, int>{
                       {slow, 1}, {top + "/moved.png", 1}, {top + "/later/sub.png", 1}, {top + "/later/linked.bmp", 1},
                       {top + "/last.png", 1}}));
}

INSTANTIATE_TEST_SUITE_P(WatchAndScan, FolderFeedTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Scans" : "Watches"; });

}  // namespace
}  // namespace kavlo
