// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/conversion_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "convert/run_fixture.h"
#include "picture/name_rules.h"
#include "platform/exception.h"
#include "platform/message.h"

namespace kavlo {
namespace {

using test::MakePattern;
using test::SamePicture;
using test::SaveBmp;
using test::TFakeView;

TEST(RunFiguresTest, ProgressMemoryElapsedAndWorkerCount) {
  EXPECT_EQ(ProgressPosition(1, 3), 16);
  EXPECT_EQ(ProgressPosition(2, 3), 50);
  EXPECT_EQ(ProgressPosition(3, 3), 83);
  EXPECT_EQ(ProgressPosition(1, 1), 50);
  EXPECT_EQ(ProgressPosition(200, 200), 99);  // the bar never shows 100
  EXPECT_EQ(ProgressPosition(0, 0), 0);

  EXPECT_EQ(MemoryFigure(2048000), "2048 Kb");
  EXPECT_EQ(MemoryFigure(999), "0 Kb");

  EXPECT_EQ(ElapsedTimeText(0), "00:00:00");
  EXPECT_EQ(ElapsedTimeText(3723000), "01:02:03");
  EXPECT_EQ(ElapsedTimeText(3909999), "01:05:09");
  EXPECT_EQ(ElapsedTimeText(360000000), "100:00:00");
  EXPECT_EQ(ElapsedTimeText(UINT32_MAX), "1193:02:47");

  EXPECT_EQ(WorkerCountFor(0, 4), 4);  // "Авто"
  EXPECT_EQ(WorkerCountFor(-1, 4), 4);  // no entry selected
  EXPECT_EQ(WorkerCountFor(2, 4), 2);
}

// The dry run's estimates: work on several threads at once, lines still in the list's order.
TEST(ForEachOnWorkersTest, RunsAtOnceAndHandsBackInOrder) {
  const std::thread::id caller = std::this_thread::get_id();
  for (const int workers : {1, 3}) {
    std::atomic<int> running{0}, most{0}, started{0};
    std::vector<int> order;
    ForEachOnWorkers(
        7, workers,
        [&](int i) {
          ++started;
          const int now = ++running;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
          // The first file waits for a second one to start (at most a few seconds when there is
          // one worker), and later files end first: the order is ForEachOnWorkers's to keep.
          for (int wait = 0; i == 0 && started < 2 && wait < (workers > 1 ? 2000 : 0); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          std::this_thread::sleep_for(std::chrono::milliseconds(7 - i));
          --running;
        },
        [&](int i) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          order.push_back(i);
        });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6})) << workers;
    if (workers == 1) EXPECT_EQ(most.load(), 1);
    else EXPECT_GT(most.load(), 1);
    EXPECT_LE(most.load(), workers);
  }
  int calls = 0;
  ForEachOnWorkers(0, 4, [&](int) { ++calls; }, [&](int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ForEachOnWorkersTest, AFailureEndsTheRestAndComesBack) {
  std::vector<int> shown;
  EXPECT_THROW(ForEachOnWorkers(
                   50, 2,
                   [](int i) {
                     if (i == 2) throw Exception("broken");
                   },
                   [&](int i) { shown.push_back(i); }),
               Exception);
  EXPECT_EQ(shown, (std::vector<int>{0, 1}));
}

using RunTest = test::RunFixture;

TEST_F(RunTest, ThreeFilesOneWorker) {
  view.files = {Good("a.bmp", 4, 3), Good("b.bmp", 7, 2), Good("c.bmp", 1, 1)};
  RunToEnd();
  EXPECT_EQ(view.progress, (std::vector<int>{0, 16, 50, 83, 0}));
  EXPECT_EQ(view.beeps, 1);
  EXPECT_EQ(view.controls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(view.panels[3].front(), "00:00:00");
  EXPECT_EQ(view.panels[3].size(), 4u);  // the start and each completion
  EXPECT_EQ(view.panels[2].size(), 4u);
  EXPECT_NE(view.panels[2].back().find(" Kb"), std::string::npos);
  // The status bar shows each source when it starts and each output when it ends.
  EXPECT_EQ(view.status, (std::vector<std::string>{view.files[0], dir.File("na.bmp"), view.files[1],
                                                   dir.File("nb.bmp"), view.files[2], dir.File("nc.bmp")}));
  for (const char* name : {"a", "b", "c"})
    EXPECT_TRUE(SamePicture(Load(dir.File(std::string("n") + name + ".bmp")), Load(dir.File(std::string(name) + ".bmp"))));
}

TEST_F(RunTest, NoMemoryFigureWhereNoneIsShown) {
  view.files = {Good("a.bmp"), Good("b.bmp")};
  run.ShowsMemory = false;
  RunToEnd();
  EXPECT_TRUE(view.panels[2].empty());
  EXPECT_EQ(view.panels[3].size(), 3u);  // the elapsed time still goes on
  EXPECT_TRUE(Exists("na.bmp") && Exists("nb.bmp"));
}

TEST_F(RunTest, OneFileFourWorkersGoesIdleBeforeTheFileEnds) {
  view.files = {Good("a.bmp")};
  run.WorkerCount = 4;
  run.Start();
  // The worker waits for its snapshot on this thread, so it is certainly still running.
  EXPECT_EQ(run.RunningWorkers, 1);
  EXPECT_EQ(view.beeps, 3);
  EXPECT_FALSE(view.running);
  EXPECT_EQ(view.progress, (std::vector<int>{0, 50, 0, 0, 0}));
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_EQ(view.beeps, 4);
  EXPECT_TRUE(Exists("na.bmp"));
}

// The threads one picture may use: the CPUs choice divided among the running workers, so a lone
// file gets them all and a full run one each. Workers wait for their snapshot on this thread, so
// every file started is still running when Start returns.
TEST_F(RunTest, ThreadShareDividesTheWorkersAmongTheFilesRunning) {
  struct TCase {
    int files, workers, share, shareAtEnd;
  };
  for (const TCase& c : {TCase{1, 4, 4, 4}, TCase{3, 2, 1, 2}, TCase{2, 3, 1, 3}, TCase{1, 1, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.files << " files, " << c.workers << " workers");
    view.files.clear();
    for (int i = 0; i < c.files; ++i) view.files.push_back(Good("s" + std::to_string(i) + ".bmp"));
    run.WorkerCount = c.workers;
    run.Start();
    EXPECT_EQ(run.ThreadShare(), c.share);
    ASSERT_TRUE(WaitForAllThreads(60000));
    EXPECT_EQ(run.ThreadShare(), c.shareAtEnd);
  }
}

TEST_F(RunTest, EmptyListBeepsOncePerChain) {
  run.WorkerCount = 3;
  RunToEnd();
  EXPECT_EQ(view.beeps, 3);
  EXPECT_FALSE(view.running);
}

TEST_F(RunTest, StartRefusesResizeWithoutSizes) {
  view.files = {Good("a.bmp")};
  view.choices.OperationIndex = 1;
  EXPECT_FALSE(run.Start());
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text, kNoSizesText);
  EXPECT_EQ(view.boxes[0].kind, mtWarning);
  EXPECT_EQ(view.boxes[0].buttons, MsgButtons({mbCancel}));
  EXPECT_EQ(view.beeps, 1);
  EXPECT_TRUE(view.controls.empty());
  EXPECT_EQ(run.RunningWorkers, 0);

  // A text of blanks is not empty: the run starts and each file gets kNoSizesText instead.
  view.choices.WidthText = " ";
  EXPECT_TRUE(run.Start());
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_EQ(view.CountBoxes(kNoSizesText), 2);
  EXPECT_FALSE(Exists("na.bmp"));
}

TEST_F(RunTest, StopConfirmedStopsFurtherFilesRunningOnesFinish) {
  for (int i = 0; i < 6; ++i) view.files.push_back(Good("f" + std::to_string(i) + ".bmp"));
  run.WorkerCount = 2;
  run.Start();
  run.StopButtonClick();
  view.answer = [](const test::TBoxRecord& b) { return b.text == kAbortQuestionText ? mbYes : mbCancel; };
  ASSERT_TRUE(WaitForAllThreads(60000));
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].kind, mtConfirmation);
  EXPECT_EQ(view.boxes[0].buttons, MsgButtons({mbYes, mbNo}));
  EXPECT_EQ(view.completedSources.size(), 2u);  // the two running ones finished
  EXPECT_TRUE(Exists("nf0.bmp"));
  EXPECT_TRUE(Exists("nf1.bmp"));
  EXPECT_FALSE(Exists("nf2.bmp"));
  EXPECT_EQ(view.beeps, 2);  // the question's, and the other chain's end
  EXPECT_FALSE(view.running);
}

TEST_F(RunTest, StopAnsweredNoAndLostEscGoOn) {
  for (int i = 0; i < 3; ++i) view.files.push_back(Good("f" + std::to_string(i) + ".bmp"));
  run.Start();
  run.KeyDown(kEscapeKey);
  ASSERT_TRUE(WaitForAllThreads(60000));  // the default answer is No
  EXPECT_EQ(view.CountBoxes(kAbortQuestionText), 1);
  EXPECT_EQ(view.completedSources.size(), 3u);

  // Esc followed by another key before the next completion is lost.
  view.boxes.clear();
  view.completedSources.clear();
  run.Start();
  run.KeyDown(kEscapeKey);
  run.KeyDown('A');
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_EQ(view.CountBoxes(kAbortQuestionText), 0);
  EXPECT_EQ(view.completedSources.size(), 3u);

  // An Esc pressed while idle does not reach the next run.
  view.boxes.clear();
  run.KeyDown(kEscapeKey);
  run.Start();
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_EQ(view.CountBoxes(kAbortQuestionText), 0);
}

TEST_F(RunTest, LoadFailurePromptAbortStopsIgnoreGoesOn) {
  view.files = {Damaged("bad.bmp"), Good("g1.bmp"), Good("g2.bmp")};
  view.answer = [](const test::TBoxRecord&) { return mbAbort; };
  RunToEnd();
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text, kLoadFailedText);
  EXPECT_EQ(view.boxes[0].kind, mtError);
  EXPECT_EQ(view.boxes[0].buttons, MsgButtons({mbAbort, mbIgnore}));
  EXPECT_EQ(view.boxes[0].file, view.files[0]);
  EXPECT_EQ(shownMessages, 1);  // the bitmap reader's message comes first
  EXPECT_EQ(view.results[view.files[0]], crLoadFailed);
  EXPECT_EQ(view.outputs[view.files[0]], view.files[0]);  // FileName keeps the source
  EXPECT_FALSE(Exists("ng1.bmp"));
  EXPECT_EQ(view.completedSources.size(), 1u);

  view.boxes.clear();
  view.answer = nullptr;  // Ignore
  RunToEnd();
  EXPECT_EQ(view.boxes.size(), 1u);
  EXPECT_TRUE(Exists("ng1.bmp"));
  EXPECT_TRUE(Exists("ng2.bmp"));
}

TEST_F(RunTest, IgnoreErrorsSilencesLoadFailures) {
  const std::string text = dir.File("notes.txt");
  test::WriteBytes(text, {'h', 'i'});
  view.files = {text, dir.File("missing.bmp"), Damaged("bad.bmp"), Good("g.bmp")};
  std::string rejection;
  view.onCompleted = [&](const TZuPicConverterThread& worker) {
    if (worker.FileName == view.files[2]) rejection = worker.LoadFailureText();
  };
  IgnoreErrorsSwitch() = true;
  RunToEnd();
  EXPECT_TRUE(view.boxes.empty());
  // Not even the bitmap reader's own message holds the run; its text stays with the worker.
  EXPECT_EQ(shownMessages, 0);
  EXPECT_EQ(rejection, "Stream read error");
  EXPECT_EQ(view.results[view.files[2]], crLoadFailed);
  EXPECT_EQ(view.beeps, 1);  // the end of the chain only
  EXPECT_EQ(view.results[text], crLoadFailed);
  EXPECT_EQ(view.results[dir.File("missing.bmp")], crLoadFailed);
  EXPECT_TRUE(Exists("ng.bmp"));
  EXPECT_FALSE(Exists("notes.bmp"));
}

TEST_F(RunTest, SaveFailurePromptAbortStopsCancelGoesOn) {
  view.files = {Good("a.bmp"), Good("b.bmp"), Good("c.bmp")};
  view.choices.FormatIndex = -1;  // no format: no extension, every save fails
  view.answer = [](const test::TBoxRecord&) { return mbAbort; };
  RunToEnd();
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text, kSaveFailedText);
  EXPECT_EQ(view.boxes[0].buttons, MsgButtons({mbCancel, mbAbort}));
  EXPECT_EQ(view.boxes[0].file, view.files[0] + ": " + dir.File("a"));
  EXPECT_EQ(view.results[view.files[0]], crSaveFailed);
  EXPECT_EQ(view.beeps, 2);  // the prompt's, and the chain's end at the completion

  view.boxes.clear();
  view.answer = nullptr;  // Cancel
  RunToEnd();
  EXPECT_EQ(view.CountBoxes(kSaveFailedText), 3);
  EXPECT_FALSE(Exists("a"));
}

TEST_F(RunTest, SnapshotIsTakenWhenEachWorkerStarts) {
  view.files = {Good("a.bmp", 8, 6), Good("b.bmp", 8, 6)};
  view.choices.Prefix = "x_";
  view.onCompleted = [&](const TZuPicConverterThread&) {
    view.choices.Prefix = "y_";
    view.choices.OperationIndex = 2;  // half
  };
  RunToEnd();
  EXPECT_TRUE(Exists("x_a.bmp"));
  EXPECT_TRUE(Exists("y_b.bmp"));
  EXPECT_EQ(Load(dir.File("x_a.bmp")).Width(), 8);
  EXPECT_EQ(Load(dir.File("y_b.bmp")).Width(), 4);
}

TEST_F(RunTest, OlderWorkersContinueANewRun) {
  view.files = {Good("a.bmp"), Good("b.bmp"), Good("c.bmp")};
  run.Start();        // a.bmp's worker waits for its snapshot
  run.StopRun();      // controls idle at once, a.bmp still running
  view.files = {Good("x.bmp"), Good("y.bmp")};
  run.Start();        // x.bmp starts; a.bmp's completion will take y.bmp
  // Never, not even for a moment, does the new run's report hold a file of the old one.
  view.onCompleted = [this](const TZuPicConverterThread&) {
    for (const TReportEntry& entry : run.Report.Entries()) EXPECT_NE(entry.Source, dir.File("a.bmp"));
  };
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_TRUE(Exists("na.bmp"));
  EXPECT_TRUE(Exists("nx.bmp"));
  EXPECT_TRUE(Exists("ny.bmp"));
  EXPECT_FALSE(Exists("nb.bmp"));
  EXPECT_EQ(view.beeps, 2);  // both chains end in the new run
  // The report is the new run's: a.bmp's completion does not take x.bmp's entry.
  EXPECT_EQ(run.Report.Text(), dir.File("x.bmp") + " -> " + dir.File("nx.bmp") + "\n" + dir.File("y.bmp") + " -> " +
                                   dir.File("ny.bmp") + "\n");
}

// While "Прервать?" is open its modal loop keeps calling CheckSynchronize; the other workers'
// calls wait for it and then run in order. No worker is lost.
TEST_F(RunTest, QuestionOpenDefersOtherCalls) {
  for (int i = 0; i < 4; ++i) view.files.push_back(Good("f" + std::to_string(i) + ".bmp"));
  run.WorkerCount = 4;
  run.Start();
  run.StopButtonClick();
  bool nestedRanSomething = false;
  int waitingSeen = 0;
  view.answer = [&](const test::TBoxRecord& b) {
    if (b.text != kAbortQuestionText) return mbCancel;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (PendingSynchronizeCount() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waitingSeen = PendingSynchronizeCount();
    for (int i = 0; i < 20; ++i) nestedRanSomething |= CheckSynchronize(1);
    return mbNo;
  };
  ASSERT_TRUE(WaitForAllThreads(60000));
  EXPECT_GE(waitingSeen, 1);
  EXPECT_FALSE(nestedRanSomething);
  EXPECT_EQ(view.completedSources.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Exists("nf" + std::to_string(i) + ".bmp"));
}

// Many files, good and damaged, some sharing an output name; answers at random. Every started
// file is completed once, every saved output holds its own source's picture, and no two workers
// write the same name.
TEST_F(RunTest, StressMixedFilesRandomAnswers) {
  for (int round = 0; round < 6; ++round) {
    const int workers = round % 3 == 0 ? 1 : round % 3 == 1 ? 2 : 8;
    const unsigned escOdds = round < 3 ? 60 : 12;  // calm rounds reach the end, stormy ones stop
    SCOPED_TRACE(round);
    test::TempDir sub;
    std::vector<std::string> files;
    std::map<std::string, bool> good;
    for (int i = 0; i < 200; ++i) {
      std::string path;
      if (i % 5 == 3) {
        path = sub.File("d" + std::to_string(i) + ".bmp");
        test::WriteBytes(path, {'B', 'M', static_cast<uint8_t>(i)});
        good[path] = false;
      } else if (i % 5 == 4) {
        // Same output name as the file before it: "s<i-1>.bmp" and "s<i-1>.BMP" both become .bmp.
        path = sub.File("s" + std::to_string(i - 1) + ".BMP");
        SaveBmp(path, MakePattern(3 + i % 7, 2 + i % 3));
        good[path] = true;
      } else {
        path = sub.File("s" + std::to_string(i) + ".bmp");
        SaveBmp(path, MakePattern(2 + i % 5, 1 + i % 4));
        good[path] = true;
      }
      files.push_back(path);
    }
    TFakeView v;
    v.files = files;
    v.choices.FormatIndex = 0;
    std::mt19937 rng(1234 + round);
    v.answer = [&](const test::TBoxRecord& b) {
      if (b.text == kAbortQuestionText) return (rng() % 3 == 0) ? mbYes : mbNo;
      if (HasButton(b.buttons, mbAbort) && rng() % 100 == 0) return mbAbort;
      return HasButton(b.buttons, mbIgnore) ? mbIgnore : mbCancel;
    };
    TConversionRun r(v);
    r.WorkerCount = workers;
    v.onCompleted = [&](const TZuPicConverterThread&) {
      if (rng() % escOdds == 0) r.KeyDown(kEscapeKey);
    };
    r.Start();
    ASSERT_TRUE(WaitForAllThreads(120000));
    EXPECT_EQ(r.RunningWorkers, 0);
    EXPECT_EQ(PendingSynchronizeCount(), 0);
    // Started files are a prefix of the list and each completed exactly once.
    const size_t started = v.completedSources.size();
    std::set<std::string> seen(v.completedSources.begin(), v.completedSources.end());
    EXPECT_EQ(seen.size(), started);
    for (size_t i = 0; i < started; ++i) EXPECT_TRUE(seen.count(files[i])) << files[i];
    // A run that did not reach the end of the list was stopped by an answer.
    bool stopped = false;
    for (const auto& b : v.boxes) stopped |= b.answer == mbYes || b.answer == mbAbort;
    EXPECT_TRUE(started == files.size() || stopped) << started;
    EXPECT_GE(started, std::min<size_t>(files.size(), 10));
    std::set<std::string> outputs;
    for (const auto& [source, result] : v.results) {
      if (good[source]) {
        EXPECT_EQ(result, crSaved) << source;
        const std::string out = v.outputs[source];
        EXPECT_TRUE(outputs.insert(out).second) << "written twice: " << out;
        TBitmap a, b;
        ASSERT_TRUE(LoadPictureFile(out, a)) << out;
        ASSERT_TRUE(LoadPictureFile(source, b)) << source;
        EXPECT_TRUE(SamePicture(a, b)) << out;
      } else {
        EXPECT_EQ(result, crLoadFailed) << source;
      }
    }
  }
}

}  // namespace
}  // namespace kavlo
