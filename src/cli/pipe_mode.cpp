// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/pipe_mode.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/job_host.h"
#include "convert/output_place.h"
#include "convert/prompts.h"
#include "convert/run_report.h"
#include "convert/translations.h"
#include "picture/format_table.h"
#include "platform/file_io.h"
#include "platform/message.h"
#include "platform/thread.h"

namespace kavlo::cli {

// Converts one picture whose source, output or both are standard streams. CheckPipeOptions runs
// while the command line is read, records whether "-" is among the sources and refuses what cannot
// go with it; runs that use neither stream pass untouched. RunPipe then puts the source in a
// private folder if it came by pipe, lets a converter thread write its output there, and copies
// the result to standard output. The static path slots tell the signal handler what to remove, so
// each is filled before the thing it names is written.
bool CheckPipeOptions(TBatchOptions& options, const std::vector<std::string>& files, bool placed, bool listed,
                      std::string& error) {
  options.FromStdin = std::find(files.begin(), files.end(), "-") != files.end();
  if (!options.FromStdin && !options.ToStdout) return true;
  if (options.Worker) return error = "--worker reads its jobs from standard input: no '-' goes with it", false;
  if (options.FromStdin && files.size() != 1)
    return error = "'-' (a picture on standard input) is the only source of its run", false;
  // RunPipe takes Files.front() and nothing else: an empty list would have no front, and a second
  // file would be dropped silently.
  if (options.ToStdout && files.size() != 1)
    return error = "-O - writes the output of one source to standard output; give one file", false;
  if (placed) return error = "standard output is the output here: --subdir, -O DIR and --keep-tree do not apply", false;
  if (listed) return error = "--files-from and --watch do not go with standard input or output", false;
  if (options.Recursive || options.DryRun)
    return error = "-r and --dry-run do not go with standard input or output", false;
  return true;
}

namespace {

// What a signal has to remove: the copy of standard input and the output, by name (set before
// the worker starts, read in the handler).
char signalSource[4096];
char signalOutput[4096];
// In the order they are removed: the output folder first, then the private folder around it, as
// rmdir takes only empty folders.
char signalFolders[2][4096];

// Files go before folders for the same reason. Restoring the default action and raising the signal
// again lets the parent see a program ended by that signal, not an ordinary exit.
void OnPipeSignal(int signal) {
  RemoveTemporaryFiles();
  if (signalOutput[0] != '\0') unlink(signalOutput);
  if (signalSource[0] != '\0') unlink(signalSource);
  for (const char* folder : signalFolders)
    if (folder[0] != '\0') rmdir(folder);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Fixed slots keep the handler away from std::string and its allocations. At most 4095 bytes are
// copied, leaving room for the closing null.
void Remember(char (&slot)[4096], const std::string& path) {
  const size_t n = std::min(path.size(), sizeof slot - 1);
  std::memcpy(slot, path.data(), n);
  slot[n] = '\0';
}

// Reads standard input to its end, at most limit bytes; false when it cannot or there is more.
bool ReadStandardInput(std::string& bytes, size_t limit, int& systemError) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    // An interrupted read has taken no bytes, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError = errno, false;
    if (n == 0) return true;
    // Checked before appending, so bytes never grows past limit; input of exactly limit bytes is
    // still accepted.
    if (bytes.size() + static_cast<size_t>(n) > limit) return systemError = EFBIG, false;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// Messages go to stderr because standard output may be carrying the picture.
void Tell(const TBatchOptions& options, const std::string& line) {
  if (!options.Quiet) std::fprintf(stderr, "kavlo-batch: %s\n", line.c_str());
}

// The report line of the run, in the --report file when one was asked for.
bool WriteReport(const TBatchOptions& options, const TReportEntry& entry) {
  if (options.ReportFile.empty()) return true;
  FILE* file = std::fopen(options.ReportFile.c_str(), "wb");
  const std::string line = JsonLine(entry) + "\n";
  // The text may sit in stdio's buffer until fclose, so a full disk can show up only there; its
  // result counts as much as that of fputs.
  const bool ok = file != nullptr && std::fputs(line.c_str(), file) >= 0 && std::fclose(file) == 0;
  if (!ok) std::fprintf(stderr, "kavlo-batch: cannot write the report %s\n", options.ReportFile.c_str());
  return ok;
}

}  // namespace

int RunPipe(const TBatchOptions& options) {
  // More than this on standard input is no picture this program would read in one piece.
  constexpr size_t kMostBytes = size_t{1} << 30;
  const std::string shownSource = options.FromStdin ? "-" : options.Files.front();
  TReportEntry entry;
  entry.Source = shownSource;
  entry.Output = "-";
  // Failed until the converter's callback says otherwise, so the early returns below need not set
  // it.
  entry.Outcome = ocFailed;

  TPrivateFolder folder;
  if (!folder.Make("kavlo-pipe-")) {
    std::fprintf(stderr, "kavlo-batch: cannot make a temporary folder: %s\n", std::strerror(errno));
    return 1;
  }
  Remember(signalFolders[1], folder.Path());
  struct sigaction action {};
  action.sa_handler = OnPipeSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  // A reader gone away is told by write's EPIPE, so the folder is still removed.
  ::signal(SIGPIPE, SIG_IGN);

  std::string source = options.Files.front();
  if (options.FromStdin) {
    std::string bytes;
    int systemError = 0;
    const TPictureFormat* format = nullptr;
    if (ReadStandardInput(bytes, kMostBytes, systemError))
      format = PictureFormatOfContent(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Covers both a failed read and bytes no format recognises; systemError stays 0 in the second
    // case, and the reason then has no system text in brackets.
    if (format == nullptr) {
      entry.Code = rcFailedLoad;
      entry.Reason = UserText(kLoadFailedText) +
                     (systemError != 0 ? std::string(" (") + std::strerror(systemError) + ")" : std::string());
      Tell(options, "-: " + entry.Reason);
      WriteReport(options, entry);
      return 1;
    }
    // The copy is named by its format's first extension: that is how the readers are chosen.
    std::string extension = RecordWords(format->Extensions).front();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    source = folder.Path() + "/stdin" + extension;
    // Noted before the file exists, so a signal during the write still finds its name.
    Remember(signalSource, source);
    try {
      TSafeFileWriter writer(source);
      if (!writer.Write(bytes.data(), bytes.size())) throw std::runtime_error("Stream write error");
      writer.Commit();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kavlo-batch: -: %s\n", e.what());
      return 1;
    }
  }

  TConversionChoices choices = options.Choices;
  // The output is forced into the private folder whatever the options say. Existing files and kept
  // dates mean nothing there, since only the bytes leave it.
  choices.Extras.OutputPlace = olFolder;
  choices.Extras.OutputFolder = folder.Path() + "/out";
  choices.Extras.SkipExisting = false;
  choices.Extras.KeepDates = false;
  Remember(signalFolders[0], choices.Extras.OutputFolder);
  // The path is worked out with the same choices the converter gets; changing them after this line
  // would leave the handler with the wrong name.
  Remember(signalOutput, OutputPathFor(source, choices.FormatIndex, choices.Extras));

  // The hook refers to locals of this call, so it is taken off again before the function returns.
  SetShowMessageHook([&options, &shownSource](const std::string& text) {
    if (!options.IgnoreErrors) Tell(options, shownSource + ": " + UserText(text));
  });
  TJobHost host(choices, shownSource, [&options](const std::string& line) { Tell(options, line); });
  {
    TZuPicConverterThread worker(true, host);
    // The worker lives on the stack and must not delete itself when it ends.
    worker.FreeOnTerminate = false;
    worker.FileName = source;
    worker.OnTerminate = [&](TThread*) {
      // Fields are copied one by one so that Source and Output keep the names shown to the user,
      // not the paths in the private folder.
      const TReportEntry done = EntryOf(worker);
      entry.Code = done.Code;
      entry.Reason = done.Reason;
      entry.Milliseconds = done.Milliseconds;
      entry.Outcome = done.Outcome;
      if (worker.Result() == crSaved) {
        // A conversion counts only once its bytes are out: a closed pipe turns a saved picture
        // into a failed run.
        if (!CopyToDescriptor(worker.WrittenFileName, STDOUT_FILENO)) {
          entry.Outcome = ocFailed;
          entry.Code = rcFailedSave;
          entry.Reason = std::string("standard output: ") + std::strerror(errno);
          Tell(options, "-: " + entry.Reason);
        } else if (!worker.Warning.empty()) {
          Tell(options, shownSource + ": " + UserText(worker.Warning));
        }
      }
    };
    worker.Start();
    while (!worker.Finished()) CheckSynchronize(100);
  }
  SetShowMessageHook(nullptr);
  if (options.Verbose && !options.Quiet) std::fprintf(stderr, "%s\n", ReportLine(entry).c_str());
  const bool reported = WriteReport(options, entry);
  // Any outcome but converted gives 1, and so does a report that could not be written after a good
  // conversion.
  return entry.Outcome == ocConverted && reported ? 0 : 1;
}

}  // namespace kavlo::cli
