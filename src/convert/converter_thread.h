// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker: converts one file from load to save on a thread of its own.
//
// The worker reaches its front end only through IConverterHost, and only on the main thread
// (through Synchronize, while it waits): the snapshot of the choices, beeps with prompts, and
// StopRun; the one exception is ThreadShare, an atomic read from the worker's own thread. The
// run (convert/conversion_run.h) is the host of every worker it starts and forwards these calls
// to its view, so a front end normally implements only the view.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "convert/choices.h"
#include "convert/conversion_plan.h"
#include "convert/extras.h"
#include "convert/name_pattern.h"
#include "convert/output_names.h"
#include "convert/photo_extras.h"
#include "convert/prompts.h"
#include "convert/strip_conversion.h"
#include "picture/picture_format.h"
#include "platform/file_io.h"
#include "platform/bitmap.h"
#include "platform/thread.h"

namespace kavlo {

// A JPEG the lossless turn could not take without trimming its edges.
inline constexpr const char* kTurnedByReencodingText =
    "Повёрнут с перекодированием: края картинки не кратны блоку JPEG, без перекодирования они были бы обрезаны.";

// A save into one of the formats after the first four failed: the writer's reason follows it
// (the first four keep their own text, with its advice on JPEG quality).
inline constexpr const char* kCannotSaveText = "Файл не удаётся сохранить.";
// The text a failed save is told with for the format at formatIndex.
const char* SaveFailedTextFor(int32_t formatIndex);

// The output was larger than its source and is kept: a copy of the source would not show the same.
inline constexpr const char* kKeptLargerText =
    "Результат больше исходного файла, но оставлен: копия исходного не совпала бы с ним по картинке или метаданным.";

// ---- the choices and the host ------------------------------------------------------------

// The window's conversion choices as the controls hold them (list indices -1 when no entry is
// selected; texts as typed).
struct TConversionChoices {
  int32_t OperationIndex = opCopy;  // OperationCombo (TOperation)
  int32_t SmoothIndex = smRough;    // SmoothCombo (TSmoothing)
  int32_t FormatIndex = fmtJpg;     // FormatCombo (TTargetFormat)
  std::string Prefix = "n";         // AddEdit
  std::string WidthText;            // OperationResizeWidthEdit
  std::string HeightText;           // OperationResizeHeightEdit
  TExtras Extras;                   // the added choices
};

// How a worker's file ended; read in the completion.
enum TConversionResult {
  crPending,     // not finished yet
  crSaved,       // the output file was written
  crLoadFailed,  // the source could not be read (kLoadFailedText, or silently with IgnoreErrors)
  crNoSize,      // no usable size (kNoSizesText): nothing saved
  crSaveFailed,  // the save failed or the name was taken (kSaveFailedText)
  crFailed,      // the conversion itself failed (out of memory, picture too large)
  crSkipped,     // "skip existing": the output exists already; nothing read or written
};

// What a worker needs of its front end. Every method runs on the main thread.
class IConverterHost {
 public:
  virtual ~IConverterHost() = default;
  // The current choices of the window (the worker's snapshot).
  virtual TConversionChoices ReadChoices() = 0;
  // The system's default beep.
  virtual void Beep() = 0;
  // A modal box about fileName (the source, then ": " and the output once it is formed); returns the
  // button pressed, one of buttons. systemError is the system's reason for the failure (an
  // errno value, 0 when none was given), for a front end that shows it beside the fixed text;
  // reason is the reader's own when a picture could not be read (empty otherwise).
  virtual TMsgDlgBtn WorkerPrompt(const std::string& fileName, TMsgDlgType kind,
                                  const std::string& text, TMsgDlgButtons buttons,
                                  int systemError, const std::string& reason) = 0;
  // Ends the run: no further file is started (Abort answered to a prompt).
  virtual void StopRun() = 0;
  // Threads one picture may use now, from any thread: 1 while every worker has a file, more
  // when fewer files remain than workers (the idle workers' share). Read when a step begins.
  virtual int ThreadShare() const { return 1; }
};

// A host with fixed choices that shows no prompt: a failure is its file's report entry alone
// (Ignore where offered, else Cancel). The dry run's estimates and the combined document use it.
class TQuietHost : public IConverterHost {
 public:
  explicit TQuietHost(const TConversionChoices& choices) : choices_(choices) {}
  TConversionChoices ReadChoices() override { return choices_; }
  void Beep() override {}
  TMsgDlgBtn WorkerPrompt(const std::string&, TMsgDlgType, const std::string&, TMsgDlgButtons buttons, int,
                          const std::string&) override {
    return HasButton(buttons, mbIgnore) ? mbIgnore : mbCancel;
  }
  void StopRun() override {}

 private:
  TConversionChoices choices_;
};

// ---- values workers read outside their snapshot ------------------------------------------

// IgnoreErrors as the workers read it when a load fails; the front end stores the check box's
// state here whenever it changes (the save-time name rules live in picture/picture_files.h).
std::atomic<bool>& IgnoreErrorsSwitch();
// The quality controls as workers read them when a file is saved, kept equal to the controls by
// the front end: JpegQuality (after the safe-saving cap) for formats that take the JPEG quality
// setting, Quality (the control's value) for the other formats with a quality.
struct TQualitySwitches {
  std::atomic<int> JpegQuality{100};
  std::atomic<int> Quality{100};
};
TQualitySwitches& QualitySwitches();
// What the writer of format is given for a picture saved now: the quality in force, the
// lossless switch of the extras, and metadata (null: none).
TSaveRequest SaveRequestFor(const TPictureFormat& format, const TExtras& extras, const TPictureMetadata* metadata);
// Scheduling class of new workers: tpIdle normally (the window stays responsive); tests use
// tpNormal so that a loaded machine does not starve them.
void SetWorkerThreadPriority(TThreadPriority priority);
TThreadPriority WorkerThreadPriority();

// ---- pure rules of the worker, exposed for reuse and tests --------------------------------

// Completes the size for "Resize ???x???": a side is given when it is 0 or more. Both given:
// kept. One given: the other from the aspect ratio, the ratio held as a single-precision float,
// the result truncated. Returns false when neither is given. A given side of 0 with the other
// missing leaves the other at 0 (no division by zero).
bool CompleteSize(int width, int height, int32_t& newWidth, int32_t& newHeight);

enum TResampleKind { rkNone, rkRough, rkSmooth, rkSuper };
// The resampler a smoothing index selects for the given sizes.
TResampleKind ResamplerFor(int32_t smoothIndex, int width, int height, int32_t newWidth,
                           int32_t newHeight);

// ---- the worker ----------------------------------------------------------------------------

class TZuPicConverterThread : public TThread {
 public:
  // Created suspended with two empty bitmaps, at WorkerThreadPriority(), freeing itself after
  // its completion. host must outlive the worker.
  TZuPicConverterThread(bool createSuspended, IConverterHost& host);
  ~TZuPicConverterThread() override;

  // The source path, set before Start().
  std::string FileName;
  // The output path once it is formed (before the save-time name rules); empty before that.
  std::string OutputFileName;
  // The path actually written (after the name rules); empty unless the file was saved.
  std::string WrittenFileName;
  // Why the file failed, when more is known than the prompt's fixed text (a folder that could
  // not be made, a writer's message, the reader's reason for refusing it); empty otherwise.
  std::string FailureReason;
  // The file converted, but its reader warned (a fixed text, such as kEndedEarlyText); empty
  // otherwise.
  std::string Warning;
  // The source is an animation of this many frames (0: a still picture).
  int FramesInSource = 0;
  // ... of which only the first was written (the target holds no animation, or the extra asks).
  bool FirstFrameOnly = false;
  // The plan the file was converted by (convert/conversion_plan.h): its parts, their fates and
  // the outputs; empty until the source has been surveyed.
  TConversionPlan Plan;
  // With --pages all: every file written, page by page (WrittenFileName is the first).
  std::vector<std::string> PageFiles;
  // With --sizes: every output written, the first size's first (WrittenFileName).
  std::vector<std::string> SizeFiles;
  // The load failed while errors were ignored: the file was skipped without a prompt.
  bool ErrorIgnored = false;
  // The save failed because the output's folder could not be made; FailureReason then holds
  // the whole message (folder and system reason) in the user's language.
  bool FolderFailed = false;
  // With a target file size: the quality the search chose (-1: none searched), and whether even
  // the lowest quality left the file over the size (it is written all the same).
  int32_t ChosenQuality = -1;
  bool OverSize = false;
  // The size of the file written, in bytes (0 when unknown).
  int64_t WrittenBytes = 0;
  // Milliseconds from the start of Execute to the file's outcome (prompts not counted).
  uint32_t Milliseconds = 0;
  // The file's index in the run's list and the run that started it (set by the run).
  int32_t FileIndex = -1;
  uint32_t RunNumber = 0;
  // The output name the run reserved for this file as it started it, so that the prefix hands
  // out names in list order however the workers' files finish (the dry run's order). Used when
  // the worker's snapshot gives the same output path and prefix; released when Execute ends.
  std::unique_ptr<TNameClaim> ReservedName;
  std::string ReservedTarget;  // the output path before the prefix, as reserved
  std::string ReservedPrefix;
  std::string ReservedOutput;  // MakeUniqueName's answer for them
  // The extras of the snapshot.
  TExtras Extras;
  std::string Prefix;
  int32_t NewWidth = -1;
  int32_t NewHeight = -1;
  int32_t OperationIndex = 0;
  int32_t FormatIndex = 0;
  int32_t SmoothIndex = 0;
  std::unique_ptr<TBitmap> SourceBitmap;
  std::unique_ptr<TBitmap> TargetBitmap;
  TBitmap* CurrentBitmap = nullptr;
  std::unique_ptr<TBitmap> Source24Bitmap;

  // Converts the file on the calling thread with every choice of the snapshot, into memory only
  // (the dry run's estimate, the window's result preview): nothing is written and no name is
  // claimed. Afterwards Result() is crSaved when the output was made; MemoryBytes holds its
  // bytes, OutputWidth x OutputHeight its size. It may run on any thread: the host's ReadChoices
  // is called on that thread, and nothing is prompted or shown (failures are in FailureReason).
  void ConvertInMemory();
  bool InMemoryOnly = false;
  std::string MemoryBytes;
  // Set before ConvertInMemory: the picture the target's writer would get is kept in
  // ResultPicture and nothing is encoded (the pages of a combined document).
  bool PictureOnly = false;
  TBitmap ResultPicture;
  int32_t OutputWidth = 0;
  int32_t OutputHeight = 0;

  // What the status bar shows at the completion: the output path once formed, else the source.
  const std::string& StatusFileName() const { return OutputFileName.empty() ? FileName : OutputFileName; }
  // How the file ended; crPending until Execute() has returned.
  TConversionResult Result() const { return result_; }
  // The bitmap reader's text for a file it rejected while errors were ignored (not shown then);
  // empty otherwise.
  const std::string& LoadFailureText() const { return loadFailureText_; }

 protected:
  void Execute() override;

 private:
  void ReadChoices();
  void ResizeBySmoothing();
  // Beep and box on the main thread; Abort performs StopRun there before returning.
  TMsgDlgBtn Prompt(TMsgDlgType kind, const std::string& text, TMsgDlgButtons buttons, int systemError = 0,
                    const std::string& reason = {});
  // Steps to 24 bits and the operation; sets result_ to crNoSize when no usable size exists.
  void Convert();
  void ConvertByOperation();
  bool SaveOtherSizes();  // the outputs of the sizes after the first  // the size rule and the operation, the heart of Convert
  void OwnCurrentBitmap();    // CurrentBitmap no longer the loaded source itself
  // The size rule of the extras; false (result_ crNoSize) when it gives no usable size.
  bool ResizeByRule();
  // The source's frames when it is an animation the target writes as one (else null); sets
  // FramesInSource and FirstFrameOnly. bytes keeps the file the frames are read from.
  std::unique_ptr<TFrameSequence> OpenAnimation(TFileBytes& bytes);
  // Every frame through the same steps as a still picture, into the target's animation writer;
  // the file made goes to readyFile_. False when the steps give no usable size.
  bool ConvertFrames(TFrameSequence& frames);
  // CurrentBitmap as a 24-bit copy when it is not one already.
  void MakeCurrent24Bit();
  // Output name, claim and save; true when the file was written.
  bool SaveResult();
  // The output file made by turning the source JPEG's blocks, when that is all the conversion
  // does and the extra asks for it; empty when the picture is to be encoded (a refusal because
  // of the edges is noted in Warning). kept: the metadata to write, or null.
  std::string LosslessTurn(const TPictureMetadata* kept);
  // The output's bytes made in memory, when a target size or --only-if-smaller needs them before
  // the file is written; empty when the writer is to write the file itself. target: for the
  // writers' messages. Throws the writer's Exception.
  std::string EncodeInMemory(const TFormatEntry& format, const std::string& target, const TPictureMetadata* kept,
                             const std::string& turnedJpeg);
  // The animation made by ConvertFrames, taken out of the worker (empty for a still picture). An
  // animation gets no quality search: over a target size it is only reported as such.
  std::string TakeAnimation();
  // --only-if-smaller for an animation made whole (bytes): the source's own bytes when they are
  // smaller, of the same format, and show the same frames; else a note that the output stays.
  void PreferSmallerAnimation(std::string& bytes);
  // A JPEG source goes into a JPEG XL output as its own coefficients.
  bool RecompressesHere(const TFormatEntry& format) const;
  // The output is a PNG of the source's own 16-bit samples: a PNG target, and nothing changes them.
  bool KeepsDepthHere(const TFormatEntry& format) const;
  // SaveResult of ConvertInMemory: the output made into MemoryBytes.
  bool EncodeResult();
  // Opens the file for a conversion in strips (convert/strip_conversion.h) when the target,
  // the operation and the file allow it; false leaves the whole-picture path.
  bool PlanStrips(bool profileWritten);
  // Makes Plan from the picture as loaded (or of width x height, going through in strips).
  void MakePlan(const TBitmap* loaded, int width, int height);
  // The output path of the file (or of the page being written, with --pages all).
  std::string TargetPath() const;
  // The output path before the prefix rule; with the output's size for a pattern's {w} {h}
  // once the picture is converted.
  std::string OutputPath(bool converted = false) const;
  // Reads page (0 the first) of the source into SourceBitmap and makes CurrentBitmap of it by
  // the same steps; a page that cannot be read throws TFrameReadFailure.
  void ConvertPage(int page);
  // TIFF into TIFF: the pages after the first through the same steps, the whole file into
  // readyFile_. first: the first page as converted.
  void ConvertOtherPages(const TBitmap& first);
  // --pages all: the pages after the first each converted and saved as a file of its own.
  bool SaveOtherPages();
  // A kept motion video appended to an output made in memory (encoded in memory first when it
  // was to be written by its writer).
  void AppendVideo(std::string& bytes, const std::string& turnedJpeg, const std::string& target,
                   const TPictureMetadata* kept);

  IConverterHost& host_;
  TConversionResult result_ = crPending;
  std::string loadFailureText_;
  TPhotoState photo_;  // the load's metadata and turns, for the save
  std::string readyFile_;  // a whole output file made before the save (an animation)
  std::unique_ptr<TStripSource> strips_;  // set while the file goes through in strips
  TStripWork stripWork_;
  bool stripsReadFailed_ = false;  // the source failed part way: the file goes the whole way
  TSourceParts parts_;  // what the file holds beside its picture (pages, gain map, motion video)
  int32_t givenWidth_ = -1, givenHeight_ = -1;  // the sizes as chosen, before an operation fills them in
  TNameFacts nameFacts_;  // the position and capture time a name pattern takes
  size_t sizeOutput_ = 0;  // the output of Plan.Outputs being written when they are sizes
  int page_ = 0;  // the page being written as a file of its own (0: not so)
  bool doneElsewhere_ = false;    // another process placed an output of this source meanwhile
};

}  // namespace kavlo
