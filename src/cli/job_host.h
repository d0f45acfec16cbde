// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One file converted by a worker of its own, outside a run (a picture from a pipe, a job of
// --worker):
//  - the worker's host answers from fixed choices and tells each prompt through Tell, on the
//    main thread, naming the file as the caller shows it; a prompt is answered Ignore (or Cancel),
//    never Abort: one file's failure ends nothing else;
//  - the output goes into a private folder (TPrivateFolder) when the caller puts it in place
//    itself (standard output, a name the job gives).
#include <functional>
#include <string>

#include "convert/converter_thread.h"

namespace kavlo::cli {

class TJobHost : public IConverterHost {
 public:
  TJobHost(TConversionChoices choices, std::string shownName, std::function<void(const std::string&)> tell)
      : choices_(std::move(choices)), shownName_(std::move(shownName)), tell_(std::move(tell)) {}
  TConversionChoices ReadChoices() override { return choices_; }
  void Beep() override {}
  TMsgDlgBtn WorkerPrompt(const std::string& fileName, TMsgDlgType kind, const std::string& text,
                          TMsgDlgButtons buttons, int systemError, const std::string& reason) override;
  void StopRun() override {}

 private:
  TConversionChoices choices_;
  std::string shownName_;
  std::function<void(const std::string&)> tell_;
};

// A folder of our own under $TMPDIR (else /tmp), removed with everything in it at destruction.
class TPrivateFolder {
 public:
  TPrivateFolder() = default;
  ~TPrivateFolder() { Remove(); }
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  // False (errno set) when no folder could be made.
  bool Make(const std::string& prefix);
  void Remove();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Copies the file at from into a new file at target through the crash-safe writer (nothing is
// left on failure); replace: an existing target is replaced, else the copy fails with EEXIST.
// False with the system's reason in error.
bool CopyIntoPlace(const std::string& from, const std::string& target, bool replace, std::string& error);

// Writes every byte of the file at from to fd; false with errno set when it cannot.
bool CopyToDescriptor(const std::string& from, int fd);

}  // namespace kavlo::cli
