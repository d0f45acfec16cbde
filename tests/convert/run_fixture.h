// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures on disk and a scripted view for the run and worker tests (also used by tests/cli).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "convert/conversion_run.h"
#include "picture/picture_files.h"
#include "platform/bitmap.h"
#include "platform/message.h"
#include "platform/thread.h"

namespace kavlo::test {

inline void SaveBmp(const std::string& path, const TBitmap& bmp) {
  ASSERT_TRUE(SavePictureFile(path, bmp)) << path;
}

struct TBoxRecord {
  std::string file;  // empty for the run's own questions
  TMsgDlgType kind;
  std::string text;
  TMsgDlgButtons buttons;
  TMsgDlgBtn answer;
  int systemError = 0;  // the reason a worker's prompt was given with (errno), 0 for none
};

// Records what the run shows and answers its boxes by a script. Main thread only.
class TFakeView : public IRunView {
 public:
  std::vector<std::string> files;
  TConversionChoices choices;
  std::function<TMsgDlgBtn(const TBoxRecord&)> answer;  // default: Cancel, Ignore or No
  std::function<void(const TZuPicConverterThread&)> onCompleted;

  std::vector<int> progress;
  std::vector<bool> controls;  // each SetRunControls call
  bool running = false;
  int beeps = 0;
  std::map<int, std::vector<std::string>> panels;
  std::vector<std::string> status;
  std::vector<TBoxRecord> boxes;
  std::vector<std::string> completedSources;
  std::map<std::string, TConversionResult> results;  // source -> result
  std::map<std::string, std::string> outputs;        // source -> worker's FileName at the end

  int FileCount() override { return static_cast<int>(files.size()); }
  std::string FileAt(int index) override { return files.at(static_cast<size_t>(index)); }
  TConversionChoices ReadChoices() override { return choices; }
  void SetRunControls(bool run) override {
    controls.push_back(run);
    running = run;
  }
  void SetProgress(int position) override { progress.push_back(position); }
  void SetPanelText(int panel, const std::string& text) override { panels[panel].push_back(text); }
  void WriteFileNameToStatus(const std::string& path) override { status.push_back(path); }
  void Beep() override { ++beeps; }
  TMsgDlgBtn MessageBox(TMsgDlgType kind, const std::string& text, TMsgDlgButtons buttons) override {
    return Box("", kind, text, buttons);
  }
  TMsgDlgBtn WorkerPrompt(const std::string& file, TMsgDlgType kind, const std::string& text,
                          TMsgDlgButtons buttons, int systemError, const std::string& reason) override {
    (void)reason;
    return Box(file, kind, text, buttons, systemError);
  }
  void WorkerCompleted(const TZuPicConverterThread& worker) override {
    completedSources.push_back(worker.FileName);
    results[worker.FileName] = worker.Result();
    outputs[worker.FileName] = worker.StatusFileName();
    if (onCompleted) onCompleted(worker);
  }

  int CountBoxes(const std::string& text) const {
    int n = 0;
    for (const auto& b : boxes) n += b.text == text;
    return n;
  }

 private:
  TMsgDlgBtn Box(const std::string& file, TMsgDlgType kind, const std::string& text, TMsgDlgButtons buttons,
                 int systemError = 0) {
    TBoxRecord record{file, kind, text, buttons, mbCancel, systemError};
    if (answer) {
      record.answer = answer(record);
    } else {
      record.answer = HasButton(buttons, mbIgnore) ? mbIgnore : HasButton(buttons, mbNo) ? mbNo : mbCancel;
    }
    boxes.push_back(record);
    return record.answer;
  }
};

// Workers at normal priority, no stray messages, the rules off; pictures on disk.
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWorkerThreadPriority(tpNormal);
    IgnoreErrorsSwitch() = false;
    SaveSettings().Transliterate = false;
    SaveSettings().SpaceRule = 0;
    SetShowMessageHook([this](const std::string&) { ++shownMessages; });
    view.choices.FormatIndex = 0;  // BMP, so a copy keeps every pixel
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForAllThreads(60000));
    EXPECT_EQ(run.RunningWorkers, 0);
    SetShowMessageHook(nullptr);
    IgnoreErrorsSwitch() = false;
  }
  // A good picture file; returns its path.
  std::string Good(const std::string& name, int w = 5, int h = 3) {
    const std::string path = dir.File(name);
    SaveBmp(path, MakePattern(w, h));
    return path;
  }
  std::string Damaged(const std::string& name) {
    const std::string path = dir.File(name);
    WriteBytes(path, {'B', 'M', 0, 1, 2, 3});
    return path;
  }
  void RunToEnd() {
    run.Start();
    ASSERT_TRUE(WaitForAllThreads(60000));
  }
  TBitmap Load(const std::string& path) {
    TBitmap bmp;
    EXPECT_TRUE(LoadPictureFile(path, bmp)) << path;
    return bmp;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir.File(name)); }

  TempDir dir;
  TFakeView view;
  TConversionRun run{view};
  std::atomic<int> shownMessages{0};
};

}  // namespace kavlo::test
