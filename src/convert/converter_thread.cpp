// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/converter_thread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>

#include "convert/conversion_plan.h"
#include "convert/done_journal.h"
#include "convert/output_names.h"
#include "convert/output_place.h"
#include "convert/size_rules.h"
#include "convert/size_target.h"
#include "convert/photo_extras.h"
#include "convert/picture_steps.h"
#include "convert/translations.h"
#include "imaging/colour_profile.h"
#include "imaging/alpha_resample.h"
#include "imaging/pixel_formats.h"
#include "imaging/resample.h"
#include "picture/format_table.h"
#include "picture/jpeg_turn.h"
#include "picture/jxl_files.h"
#include "picture/metadata_blocks.h"
#include "picture/picture_files.h"
#include "picture/tiff_files.h"
#include "picture/zujpg.h"
#include "picture/zupng.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/file_times.h"
#include "platform/message.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"

namespace kavlo {

namespace {
std::atomic<int> workerPriority{tpIdle};

// Failures inside the frame loop, told for what they are: the source's or the target's.
struct TFrameReadFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct TFrameWriteFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace

std::atomic<bool>& IgnoreErrorsSwitch() {
  static std::atomic<bool> ignoreErrors{false};
  return ignoreErrors;
}

TQualitySwitches& QualitySwitches() {
  static TQualitySwitches switches;
  return switches;
}

TSaveRequest SaveRequestFor(const TPictureFormat& format, const TExtras& extras, const TPictureMetadata* metadata) {
  TSaveRequest request;
  request.Quality = format.SafeQuality ? QualitySwitches().JpegQuality.load() : QualitySwitches().Quality.load();
  request.Lossless = extras.WebPLossless;
  request.Metadata = metadata;
  request.JpegOptimize = extras.JpegOptimize;
  request.JpegProgressive = extras.JpegProgressive;
  request.JpegChroma = extras.JpegChroma;
  request.PngOptimise = extras.PngOptimise;
  return request;
}

const char* SaveFailedTextFor(int32_t formatIndex) { return formatIndex > fmtTga ? kCannotSaveText : kSaveFailedText; }

void SetWorkerThreadPriority(TThreadPriority priority) { workerPriority.store(priority); }
TThreadPriority WorkerThreadPriority() { return static_cast<TThreadPriority>(workerPriority.load()); }

namespace {

// One side from the other through the ratio, which is held in single precision on purpose: the
// results (1024x768 to height 9 gives width 11) depend on that rounding.
int32_t OtherSide(int side, int otherSide, int32_t givenOther) {
  if (givenOther == 0) return 0;
  const float ratio = static_cast<float>(static_cast<double>(otherSide) / givenOther);
  if (!(ratio > 0.0f)) return 0;
  const double value = std::trunc(static_cast<double>(side) / static_cast<double>(ratio));
  if (!(value < 2147483647.0)) return INT32_MAX;  // too large (or infinite): the resize fails cleanly
  return static_cast<int32_t>(value);
}

}  // namespace

bool CompleteSize(int width, int height, int32_t& newWidth, int32_t& newHeight) {
  const bool widthGiven = newWidth >= 0;
  const bool heightGiven = newHeight >= 0;
  if (widthGiven && heightGiven) return true;
  if (heightGiven) {
    newWidth = OtherSide(width, height, newHeight);
    return true;
  }
  if (widthGiven) {
    newHeight = OtherSide(height, width, newWidth);
    return true;
  }
  return false;
}

TResampleKind ResamplerFor(int32_t smoothIndex, int width, int height, int32_t newWidth,
                           int32_t newHeight) {
  switch (smoothIndex) {
    case smRough: return rkRough;
    case smSmooth: return rkSmooth;
    case smSuper: return width > newWidth || height > newHeight ? rkSuper : rkSmooth;
    default: return rkNone;
  }
}

TZuPicConverterThread::TZuPicConverterThread(bool createSuspended, IConverterHost& host)
    : TThread(createSuspended),
      SourceBitmap(std::make_unique<TBitmap>()),
      TargetBitmap(std::make_unique<TBitmap>()),
      host_(host) {
  Priority = WorkerThreadPriority();
  FreeOnTerminate = true;
}

TZuPicConverterThread::~TZuPicConverterThread() = default;

void TZuPicConverterThread::ReadChoices() {
  const auto read = [this] {
    const TConversionChoices choices = host_.ReadChoices();
    OperationIndex = choices.OperationIndex;
    SmoothIndex = choices.SmoothIndex;
    FormatIndex = choices.FormatIndex;
    Prefix = choices.Prefix;
    Extras = choices.Extras;
    NewWidth = StrToIntDef(choices.WidthText, -1);
    NewHeight = StrToIntDef(choices.HeightText, -1);
    // A cut, a gravity, a flip or a turn means the picture as shown: it is turned upright first.
    if (HasGeometricSteps(Extras)) Extras.AutoOrient = true;
  };
  // A conversion into memory may run on any thread, its host answering there.
  if (InMemoryOnly) {
    read();
  } else {
    Synchronize(read);
  }
}

TMsgDlgBtn TZuPicConverterThread::Prompt(TMsgDlgType kind, const std::string& text,
                                         TMsgDlgButtons buttons, int systemError, const std::string& reason) {
  TMsgDlgBtn answer = mbCancel;
  // Nothing is asked about a conversion into memory: Result() and FailureReason tell the caller.
  if (InMemoryOnly) return HasButton(buttons, mbIgnore) ? mbIgnore : mbCancel;
  Synchronize([&] {
    host_.Beep();
    // The source first, as a failed load names it; then the output it was being written to.
    const std::string named = OutputFileName.empty() || OutputFileName == FileName ? FileName : FileName + ": " + OutputFileName;
    answer = host_.WorkerPrompt(named, kind, text, buttons, systemError, reason);
    // Abort ends the run before the worker goes on, so no further file starts.
    if (answer == mbAbort && HasButton(buttons, mbAbort)) host_.StopRun();
  });
  return answer;
}

void TZuPicConverterThread::Execute() {
  const uint32_t startTick = GetTickCount();
  auto outcome = [&](TConversionResult result) {
    result_ = result;
    Milliseconds = GetTickCount() - startTick;
  };
  OutputFileName.clear();
  WrittenFileName.clear();
  FailureReason.clear();
  Warning.clear();
  ChosenQuality = -1;
  OverSize = false;
  WrittenBytes = 0;
  FramesInSource = 0;
  FirstFrameOnly = false;
  Plan = {};
  PageFiles.clear();
  SizeFiles.clear();
  page_ = 0;
  sizeOutput_ = 0;
  parts_ = {};
  readyFile_.clear();
  ErrorIgnored = false;
  struct TReleaseReserved {
    std::unique_ptr<TNameClaim>& claim;
    ~TReleaseReserved() { claim.reset(); }
  } releaseReserved{ReservedName};
  FolderFailed = false;
  doneElsewhere_ = false;
  // Messages from inside the readers name the file they belong to.
  const TMessageFileScope messageFile(FileName);
  ReadChoices();
  nameFacts_ = TNameFacts{};
  nameFacts_.Position = FileIndex + 1;
  if (!Extras.NamePattern.empty()) nameFacts_ = WithCaptureTime(nameFacts_, Extras.NamePattern, FileName);
  ThreadReadChoices().RawPreview = Extras.RawMode == 1;
  if (Extras.SkipExisting && !InMemoryOnly) {
    std::string existing;
    if (ConvertedEarlier(FileName, OutputPath(), Prefix, existing)) {
      OutputFileName = existing;
      outcome(crSkipped);
      return;
    }
  }
  SetLastFileError(0);
  // The survey, the load, the frames and the later steps that look at the source share one read.
  THeldFile heldSource(FileName);
  // What the file holds besides its picture is known before any step: the plan names it.
  parts_ = SurveyFile(FileName);
  // A run that ignores errors never waits on a box: the bitmap reader's text is kept, not shown.
  ErrorIgnored = IgnoreErrorsSwitch().load();
  const TFormatEntry* target = FormatEntry(FormatIndex);
  const bool profileWritten = target != nullptr && (target->Record->Metadata & mkIcc) != 0;
  // A picture that can go through in strips is never held whole; one whose read fails part way
  // goes the whole way after all, so that its failure is told as ever.
  for (bool strips = PlanStrips(profileWritten);; strips = false) {
    if (strips) {
      CurrentBitmap = SourceBitmap.get();
      MakePlan(nullptr, strips_->Width(), strips_->Height());
    } else {
      strips_.reset();
      if (!LoadPhoto(FileName, *SourceBitmap, Extras, photo_, ErrorIgnored || InMemoryOnly ? &loadFailureText_ : nullptr,
                     profileWritten, host_.ThreadShare())) {
        const int error = LastFileError();
        FailureReason = error != 0                  ? SystemErrorText(error)
                        : !loadFailureText_.empty() ? loadFailureText_
                                                    : LoadFailureReason();
        outcome(crLoadFailed);
        if (!ErrorIgnored) Prompt(mtError, kLoadFailedText, MsgButtons({mbAbort, mbIgnore}), error, FailureReason);
        return;
      }
      Warning = LastLoadWarning();
      if (!photo_.Note.empty()) Warning += (Warning.empty() ? "" : " ") + photo_.Note;
      CurrentBitmap = SourceBitmap.get();
      TFileBytes animationBytes;
      std::unique_ptr<TFrameSequence> frames;
      try {
        frames = OpenAnimation(animationBytes);
      } catch (const std::exception& e) {
        // The first frame was read, but the animation as a whole is damaged: the file fails as
        // unreadable rather than coming out shorter than its source.
        FailureReason = e.what();
        outcome(crLoadFailed);
        if (!ErrorIgnored) Prompt(mtError, kLoadFailedText, MsgButtons({mbAbort, mbIgnore}), 0, FailureReason);
        return;
      }
      MakePlan(SourceBitmap.get(), 0, 0);
      // The source's bytes are not kept beside the decoded picture through the encode unless a
      // later step reads them: frames, pages, a motion photo's video, a comparison of sizes, a
      // lossless turn, a JPEG recompressed into JPEG XL, a 16-bit PNG kept as read.
      if (!frames) {
        animationBytes = TFileBytes();
        const std::string_view id = target != nullptr ? std::string_view(target->Record->Id) : std::string_view();
        if (Plan.Outputs.size() <= 1 && !Plan.PagesInOne && parts_.VideoBytes == 0 && !Extras.OnlyIfSmaller &&
            !Extras.JpegLosslessTurn && id != "jxl" && id != "png")
          heldSource.Release();
      }
      try {
        if (frames) {
          ConvertFrames(*frames);
        } else {
          Convert();
          if (Plan.PagesInOne && result_ != crNoSize) ConvertOtherPages(*CurrentBitmap);
        }
      } catch (const TFrameReadFailure& e) {
        // A later frame is damaged: the file is unreadable, as a damaged first frame makes it.
        FailureReason = e.what();
        outcome(crLoadFailed);
        if (!ErrorIgnored) Prompt(mtError, kLoadFailedText, MsgButtons({mbAbort, mbIgnore}), 0, FailureReason);
        return;
      } catch (const TFrameWriteFailure& e) {
        // The target refused a frame (a size it cannot hold): the save failed, and why.
        FailureReason = e.what();
        OutputFileName = OutputPath();
        outcome(crSaveFailed);
        Prompt(mtError, SaveFailedTextFor(FormatIndex), MsgButtons({mbCancel, mbAbort}), 0, FailureReason);
        return;
      } catch (const std::exception&) {
        // Out of memory, or a result beyond the picture-size limit: this file only.
        result_ = crFailed;
      }
      if (result_ == crFailed) {
        outcome(crFailed);
        Prompt(mtError, kOutOfMemoryText, MsgButtons({mbCancel, mbAbort}));
        return;
      }
      if (result_ == crNoSize) {
        outcome(crNoSize);
        Prompt(mtWarning, kNoSizesText, MsgButtons({mbCancel}));
        return;
      }
    }
    SetLastFileError(0);
    const bool sizes = !Plan.Outputs.empty() && Plan.Outputs.front().LongEdge > 0;
    if (Plan.Outputs.size() > 1 && !sizes) page_ = 1;
    if (SaveResult()) {
      strips_.reset();
      if (sizes && !SaveOtherSizes()) {
        // The sizes written stay: each is a whole file. The one that failed is told.
        if (result_ == crNoSize) {
          outcome(crNoSize);
          Prompt(mtWarning, kNoSizesText, MsgButtons({mbCancel}));
        } else if (result_ == crFailed) {
          outcome(crFailed);
          Prompt(mtError, kOutOfMemoryText, MsgButtons({mbCancel, mbAbort}));
        } else {
          outcome(crSaveFailed);
          Prompt(mtError, SaveFailedTextFor(FormatIndex), MsgButtons({mbCancel, mbAbort}), LastFileError(),
                 FormatIndex > fmtTga ? FailureReason : std::string());
        }
        return;
      }
      if (!sizes && Plan.Outputs.size() > 1 && !SaveOtherPages()) {
        // The pages written stay: each is a whole file. The page that failed is told.
        outcome(result_ == crNoSize ? crNoSize : crLoadFailed);
        if (result_ == crNoSize) {
          Prompt(mtWarning, kNoSizesText, MsgButtons({mbCancel}));
        } else if (!ErrorIgnored) {
          Prompt(mtError, kLoadFailedText, MsgButtons({mbAbort, mbIgnore}), 0, FailureReason);
        }
        return;
      }
      outcome(crSaved);
      return;
    }
    if (doneElsewhere_) {
      strips_.reset();
      outcome(crSkipped);
      return;
    }
    if (strips && stripsReadFailed_) {
      OutputFileName.clear();
      FailureReason.clear();
      SetLastFileError(0);
      continue;
    }
    strips_.reset();
    const int error = LastFileError();
    // The system's reason where there is one, as stderr tells it, not a writer's fixed text.
    if (error != 0 && !FolderFailed) FailureReason = SystemErrorText(error);
    outcome(crSaveFailed);
    if (FolderFailed) {
      Prompt(mtError, FailureReason, MsgButtons({mbCancel, mbAbort}));
    } else {
      Prompt(mtError, SaveFailedTextFor(FormatIndex), MsgButtons({mbCancel, mbAbort}), error,
             FormatIndex > fmtTga ? FailureReason : std::string());
    }
    return;
  }
}

std::unique_ptr<TFrameSequence> TZuPicConverterThread::OpenAnimation(TFileBytes& bytes) {
  const TPictureFormat* named = PictureFormatOfName(FileName);
  if (named == nullptr || named->OpenFrames == nullptr) return nullptr;
  bytes = ReadWholeFile(FileName);
  const TPictureFormat* read = PictureFormatOfContent(bytes.data(), bytes.size());
  if (read == nullptr) read = named;
  if (read->OpenFrames == nullptr) return nullptr;
  const bool animatedTarget = WritesAnimation(FormatIndex, Extras);
  if (!animatedTarget) {
    // Only the count is wanted: the first frame is written as before, whatever the frames after
    // it hold, and the cap is the one picture's.
    try {
      std::unique_ptr<TFrameSequence> frames = read->OpenFrames(
          bytes.data(), bytes.size(), kMaxPicturePixels * kFramesHeldAtOnce, kMaxAnimationFrames);
      if (frames) {
        FramesInSource = frames->FrameCount;
        FirstFrameOnly = true;
      }
    } catch (const std::exception&) {
    }
    return nullptr;
  }
  std::unique_ptr<TFrameSequence> frames = read->OpenFrames(bytes.data(), bytes.size(), kMaxPicturePixels,
                                                            kMaxAnimationFrames);
  if (frames) FramesInSource = frames->FrameCount;
  return frames;
}

bool TZuPicConverterThread::ConvertFrames(TFrameSequence& frames) {
  const TPictureFormat& format = *FormatEntry(FormatIndex)->Record;
  TSaveRequest request = SaveRequestFor(format, Extras, nullptr);
  request.Threads = host_.ThreadShare();
  // Each frame starts from the sizes as chosen: the operation fills them in per picture.
  const int32_t givenWidth = NewWidth, givenHeight = NewHeight;
  const bool turn = photo_.Turned && !photo_.Metadata.Oriented;
  const int orientation = ExifOrientation(photo_.Metadata.Exif);
  std::unique_ptr<TAnimationWriter> writer;
  TPictureMetadata kept;
  // Frames in a colour profile are converted as the still picture was.
  const bool toSrgb = photo_.ConvertedToSrgb && !frames.Icc.empty();
  TBitmap frame;
  int duration = 0;
  const auto next = [&] {
    try {
      return frames.Next(frame, duration);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      throw TFrameReadFailure(e.what());
    }
  };
  while (next()) {
    if (toSrgb) ConvertToSrgb(frame, frames.Icc);
    if (turn) OrientPicture(frame, orientation, host_.ThreadShare());
    SourceBitmap->TakeOver(frame);
    CurrentBitmap = SourceBitmap.get();
    Source24Bitmap.reset();
    NewWidth = givenWidth;
    NewHeight = givenHeight;
    Convert();
    if (result_ == crNoSize) return false;
    try {
      if (!writer) {
        if (KeepsMetadata(Extras)) {
          kept = KeptMetadata(photo_, *CurrentBitmap, OperationIndex == opRotate, Extras.StripLocation);
          request.Metadata = &kept;
        }
        writer = format.NewAnimationWriter(CurrentBitmap->Width(), CurrentBitmap->Height(), frames.LoopCount, request);
      }
      writer->Add(*CurrentBitmap, duration);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      throw TFrameWriteFailure(e.what());
    }
  }
  if (!writer) throw Exception("no frames");
  try {
    readyFile_ = writer->Finish();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw TFrameWriteFailure(e.what());
  }
  return true;
}

void TZuPicConverterThread::MakePlan(const TBitmap* loaded, int width, int height) {
  TSourceSurvey survey;
  survey.Width = loaded != nullptr ? loaded->Width() : width;
  survey.Height = loaded != nullptr ? loaded->Height() : height;
  survey.Alpha = loaded != nullptr && HasTransparency(*loaded);
  survey.Profile = !photo_.Metadata.Icc.empty();
  survey.Frames = FramesInSource;
  survey.Parts = parts_;
  if (loaded != nullptr) LastLoadWasPreview(survey.PreviewWidth, survey.PreviewHeight);
  Plan = PlanConversion(survey, OperationIndex, FormatIndex, Extras, OutputPath());
  if (const std::vector<int32_t> sizes = SizeList(Extras.Sizes); !sizes.empty()) {
    // Each size is the long-edge rule at that size, in place of the rule chosen; a file the plan
    // writes once (an animation, pages) takes the first size.
    Extras.SizeRule = srLongEdge;
    Extras.LongEdge = !Plan.Outputs.empty() && Plan.Outputs.front().LongEdge > 0 ? Plan.Outputs.front().LongEdge : sizes.front();
  }
  givenWidth_ = NewWidth;
  givenHeight_ = NewHeight;
}

std::string TZuPicConverterThread::OutputPath(bool converted) const {
  TNameFacts facts = nameFacts_;
  if (converted && strips_) {
    facts.Width = stripWork_.NewWidth;
    facts.Height = stripWork_.NewHeight;
  } else if (converted && CurrentBitmap != nullptr) {
    facts.Width = CurrentBitmap->Width();
    facts.Height = CurrentBitmap->Height();
  }
  return OutputPathFor(FileName, FormatIndex, Extras, facts);
}

std::string TZuPicConverterThread::TargetPath() const {
  const bool sized = sizeOutput_ < Plan.Outputs.size() && Plan.Outputs[sizeOutput_].LongEdge > 0;
  // The plan names the sizes before the picture is converted; a name of its size is made now.
  if (sized && !PatternUsesSize(Extras.NamePattern)) return Plan.Outputs[sizeOutput_].Path;
  const std::string path = OutputPath(true);
  if (sized) return PageFileName(path, Plan.Outputs[sizeOutput_].LongEdge);
  return page_ > 0 ? PageFileName(path, page_) : path;
}

void TZuPicConverterThread::ConvertPage(int page) {
  const TFileBytes bytes = ReadWholeFile(FileName);
  TBitmap picture;
  try {
    const TPictureFormat* format = PictureFormatOfContent(bytes.data(), bytes.size());
    if (!format || !format->LoadPage) throw Exception("no page " + std::to_string(page + 1));
    format->LoadPage(bytes.data(), bytes.size(), page, picture);
  } catch (const std::exception& e) {
    throw TFrameReadFailure(e.what());
  }
  SourceBitmap->TakeOver(picture);
  CurrentBitmap = SourceBitmap.get();
  Source24Bitmap.reset();
  NewWidth = givenWidth_;
  NewHeight = givenHeight_;
  Convert();
}

void TZuPicConverterThread::ConvertOtherPages(const TBitmap& first) {
  std::vector<std::unique_ptr<TBitmap>> pages;
  pages.push_back(std::make_unique<TBitmap>());
  pages.back()->Assign(first);
  int64_t pixels = int64_t{first.Width()} * first.Height();
  for (int page = 1; page < parts_.Pages; ++page) {
    ConvertPage(page);
    if (result_ == crNoSize) return;
    // Every page is held until the file is made: together they stay within one picture's cap.
    pixels += int64_t{CurrentBitmap->Width()} * CurrentBitmap->Height();
    if (pixels > kMaxPicturePixels) throw Exception("TIFF: the pages together are too large");
    pages.push_back(std::make_unique<TBitmap>());
    pages.back()->Assign(*CurrentBitmap);
  }
  std::vector<const TBitmap*> list;
  for (const auto& page : pages) list.push_back(page.get());
  TPictureMetadata kept;
  if (KeepsMetadata(Extras)) kept = KeptMetadata(photo_, first, OperationIndex == opRotate, Extras.StripLocation);
  readyFile_ = TIFFPagesFile(list, KeepsMetadata(Extras) ? &kept : nullptr);
}

bool TZuPicConverterThread::SaveOtherSizes() {
  SizeFiles = {WrittenFileName};
  for (size_t k = 1; k < Plan.Outputs.size(); ++k) {
    // From the picture as loaded, which the steps of the sizes before left as it was.
    sizeOutput_ = k;
    Extras.LongEdge = Plan.Outputs[k].LongEdge;
    CurrentBitmap = SourceBitmap.get();
    NewWidth = givenWidth_;
    NewHeight = givenHeight_;
    try {
      Convert();
    } catch (const std::exception&) {
      result_ = crFailed;
      return false;
    }
    if (result_ == crNoSize) return false;
    if (!SaveResult()) return false;
    SizeFiles.push_back(WrittenFileName);
  }
  WrittenFileName = SizeFiles.front();
  return true;
}

bool TZuPicConverterThread::SaveOtherPages() {
  PageFiles = {WrittenFileName};
  for (int page = 1; page < static_cast<int>(Plan.Outputs.size()); ++page) {
    try {
      ConvertPage(page);
    } catch (const std::exception& e) {
      FailureReason = e.what();
      return false;
    }
    if (result_ == crNoSize) return false;
    page_ = page + 1;
    if (!SaveResult()) return false;
    PageFiles.push_back(WrittenFileName);
  }
  WrittenFileName = PageFiles.front();
  return true;
}

void TZuPicConverterThread::AppendVideo(std::string& bytes, const std::string& turnedJpeg, const std::string& target,
                                        const TPictureMetadata* kept) {
  if (!Plan.KeepsVideo()) return;
  const TFileBytes source = ReadWholeFile(FileName);
  const TSourcePart* video = Plan.Part(pkMotionVideo);
  if (video->Bytes == 0 || video->Bytes >= source.size()) return;
  if (bytes.empty()) bytes = turnedJpeg;
  if (bytes.empty()) {
    const TPictureFormat& record = *FormatEntry(FormatIndex)->Record;
    TSaveRequest request = SaveRequestFor(record, Extras, kept);
    request.Threads = host_.ThreadShare();
    request.Memory = &bytes;
    record.Save(*CurrentBitmap, target, request);
  }
  bytes.append(reinterpret_cast<const char*>(source.data()) + source.size() - video->Bytes, video->Bytes);
}

bool TZuPicConverterThread::PlanStrips(bool profileWritten) {
  strips_.reset();
  stripsReadFailed_ = false;
  // Outputs decided in memory (a target size, --only-if-smaller, the estimate) go the whole way.
  if (InMemoryOnly || Extras.MaxSize > 0 || Extras.OnlyIfSmaller) return false;
  // A motion photo's video is appended to the output's bytes, made whole in memory; a
  // background is laid on the whole picture.
  if (parts_.VideoBytes > 0 || !Extras.Background.empty() || !Extras.Sizes.empty()) return false;
  const TFormatEntry* format = FormatEntry(FormatIndex);
  if (format == nullptr || format->Record->NewRowWriter == nullptr || HasSizeRule(Extras) || HasPictureSteps(Extras))
    return false;
  const bool resize = IsResizeOperation(OperationIndex);
  if (!resize && OperationIndex != opCopy && OperationIndex != opTo16Bit && OperationIndex != opTo15Bit &&
      OperationIndex != opTo24Bit)
    return false;
  std::unique_ptr<TStripSource> source = OpenStripSource(FileName, Extras, profileWritten, photo_);
  if (!source) return false;
  const int width = source->Width();
  const int height = source->Height();
  TStripWork work;
  work.NewWidth = width;
  work.NewHeight = height;
  if (resize) {
    // The sizes as Convert finds them; one it would refuse goes the whole way to be refused there.
    int32_t newWidth = NewWidth, newHeight = NewHeight;
    switch (OperationIndex) {
      case opResize:
        if (!CompleteSize(width, height, newWidth, newHeight)) return false;
        break;
      case opHalf: newWidth = width / 2; newHeight = height / 2; break;
      case opQuarter: newWidth = width / 4; newHeight = height / 4; break;
      case opDouble: newWidth = width * 2; newHeight = height * 2; break;
      case opQuadruple: newWidth = width * 4; newHeight = height * 4; break;
      default: return false;
    }
    const TResampleKind kind = ResamplerFor(SmoothIndex, width, height, newWidth, newHeight);
    if (kind != rkNone) {
      if (newWidth < 1 || newHeight < 1 || int64_t{newWidth} * newHeight > kMaxPicturePixels) return false;
      work.Resize = true;
      work.Kind = kind == rkRough ? skRough : kind == rkSmooth ? skSmooth : skSuper;
      work.NewWidth = newWidth;
      work.NewHeight = newHeight;
    }
  } else if (OperationIndex == opTo16Bit) {
    work.Depth = pf16bit;
  } else if (OperationIndex == opTo15Bit) {
    work.Depth = pf15bit;
  }
  stripWork_ = work;
  strips_ = std::move(source);
  return true;
}

void TZuPicConverterThread::MakeCurrent24Bit() {
  if (CurrentBitmap->PixelFormat() == pf24bit) return;
  // Into a target that holds alpha the steps work on the 32-bit picture itself.
  if (Plan.KeepAlpha && CurrentBitmap->PixelFormat() == pf32bit) return;
  auto copy = std::make_unique<TBitmap>();
  copy->SetPixelFormat(pf24bit);
  CopyPixels(*CurrentBitmap, *copy);
  Source24Bitmap = std::move(copy);
  CurrentBitmap = Source24Bitmap.get();
}

bool TZuPicConverterThread::ResizeByRule() {
  int32_t width = 0, height = 0;
  if (!RuleSize(Extras, CurrentBitmap->Width(), CurrentBitmap->Height(), width, height)) {
    result_ = crNoSize;
    return false;
  }
  // At its own size the picture is left exactly as loaded: nothing to resample.
  if (width != CurrentBitmap->Width() || height != CurrentBitmap->Height()) {
    MakeCurrent24Bit();
    NewWidth = width;
    NewHeight = height;
    ResizeBySmoothing();
    if (result_ == crNoSize) return false;
  }
  if (FillsBox(Extras)) {
    uint8_t fill[4];
    PadColour(Extras, Plan.KeepAlpha, fill);
    if (PadsWithTransparency(Extras, Plan.KeepAlpha) && CurrentBitmap->PixelFormat() != pf32bit) {
      // The padding is transparent: the picture takes an opaque alpha beside it.
      auto alpha = std::make_unique<TBitmap>();
      alpha->SetPixelFormat(pf32bit);
      CopyPixels(*CurrentBitmap, *alpha);
      for (int y = 0; y < alpha->Height(); ++y) {
        uint8_t* p = alpha->ScanLine(y);
        for (int x = 0; x < alpha->Width(); ++x) p[4 * x + 3] = 255;
      }
      Source24Bitmap = std::move(alpha);
      CurrentBitmap = Source24Bitmap.get();
    }
    OwnCurrentBitmap();
    SetIntoBox(*CurrentBitmap, Extras, fill);
  }
  if (CurrentBitmap == TargetBitmap.get()) {
    // The operation that follows writes into TargetBitmap: the resized picture moves out of it.
    Source24Bitmap = std::move(TargetBitmap);
    TargetBitmap = std::make_unique<TBitmap>();
    CurrentBitmap = Source24Bitmap.get();
  }
  return true;
}

void TZuPicConverterThread::Convert() {
  if (Plan.Flatten && CurrentBitmap->PixelFormat() == pf32bit) {
    // Laid onto the background before the operation, which would drop the alpha as it stands.
    auto flat = std::make_unique<TBitmap>();
    flat->Assign(*CurrentBitmap);
    FlattenOnColour(*flat, Plan.Background[0], Plan.Background[1], Plan.Background[2]);
    Source24Bitmap = std::move(flat);
    CurrentBitmap = Source24Bitmap.get();
  }
  if (HasPictureSteps(Extras)) {
    OwnCurrentBitmap();
    if (!CutBeforeSizing(*CurrentBitmap, Extras)) {
      result_ = crNoSize;
      return;
    }
  }
  ConvertByOperation();
  if (result_ == crNoSize) return;
  if (HasPictureSteps(Extras)) {
    OwnCurrentBitmap();
    StepsAfterOperation(*CurrentBitmap, Extras, host_.ThreadShare());
  }
}

void TZuPicConverterThread::OwnCurrentBitmap() {
  // The steps change the picture in place: the source stays as loaded.
  if (CurrentBitmap != SourceBitmap.get()) return;
  auto own = std::make_unique<TBitmap>();
  own->Assign(*CurrentBitmap);
  Source24Bitmap = std::move(own);
  CurrentBitmap = Source24Bitmap.get();
}

void TZuPicConverterThread::ConvertByOperation() {
  if (HasSizeRule(Extras)) {
    // The rule's size takes the place of the operation's; any other operation follows it.
    if (!ResizeByRule()) return;
    if (OperationIndex == opCopy || IsResizeOperation(OperationIndex)) return;
  }
  if (IsResizeOperation(OperationIndex) || OperationIndex == opRotate) MakeCurrent24Bit();
  const int width = CurrentBitmap->Width();
  const int height = CurrentBitmap->Height();
  switch (OperationIndex) {
    case opResize:
      if (!CompleteSize(width, height, NewWidth, NewHeight)) {
        result_ = crNoSize;
        return;
      }
      ResizeBySmoothing();
      break;
    case opHalf:
      NewWidth = width / 2;
      NewHeight = height / 2;
      ResizeBySmoothing();
      break;
    case opQuarter:
      NewWidth = width / 4;
      NewHeight = height / 4;
      ResizeBySmoothing();
      break;
    case opDouble:
      NewWidth = width * 2;
      NewHeight = height * 2;
      ResizeBySmoothing();
      break;
    case opQuadruple:
      NewWidth = width * 4;
      NewHeight = height * 4;
      ResizeBySmoothing();
      break;
    case opRotate:
      TransposePicture(*CurrentBitmap, *TargetBitmap, host_.ThreadShare());
      CurrentBitmap = TargetBitmap.get();
      break;
    case opTo16Bit:
    case opTo15Bit:
    case opTo24Bit:
      TargetBitmap->SetPixelFormat(OperationIndex == opTo16Bit   ? pf16bit
                                   : OperationIndex == opTo15Bit ? pf15bit
                                                                 : pf24bit);
      CopyPixels(*CurrentBitmap, *TargetBitmap);
      CurrentBitmap = TargetBitmap.get();
      break;
    default:
      break;
  }
}

void TZuPicConverterThread::ResizeBySmoothing() {
  const TResampleKind kind =
      ResamplerFor(SmoothIndex, CurrentBitmap->Width(), CurrentBitmap->Height(), NewWidth, NewHeight);
  if (kind == rkNone) return;
  // A side below 1 (typed, completed, halved away or loaded so) never reaches a resampler.
  if (NewWidth < 1 || NewHeight < 1 || CurrentBitmap->Width() < 1 || CurrentBitmap->Height() < 1) {
    result_ = crNoSize;
    return;
  }
  if (Plan.KeepAlpha && CurrentBitmap->PixelFormat() == pf32bit && kind != rkRough) {
    ResampleWithAlpha(kind == rkSmooth ? arSmooth : arSuper, NewWidth, NewHeight, *CurrentBitmap, *TargetBitmap,
                      host_.ThreadShare());
    CurrentBitmap = TargetBitmap.get();
    return;
  }
  switch (kind) {
    case rkRough: ResampleRough(NewWidth, NewHeight, *CurrentBitmap, *TargetBitmap); break;
    case rkSmooth:
      ResampleSmoothOnThreads(NewWidth, NewHeight, *CurrentBitmap, *TargetBitmap, host_.ThreadShare());
      break;
    case rkSuper:
      ResampleSuperOnThreads(NewWidth, NewHeight, *CurrentBitmap, *TargetBitmap, host_.ThreadShare());
      break;
    case rkNone: break;
  }
  CurrentBitmap = TargetBitmap.get();
}

std::string TZuPicConverterThread::LosslessTurn(const TPictureMetadata* kept) {
  if (!Extras.JpegLosslessTurn || HasSizeRule(Extras) || HasPictureSteps(Extras) || photo_.ConvertedToSrgb) return {};
  const TFormatEntry* format = FormatEntry(FormatIndex);
  if (format == nullptr || format->Record != &kJpegFormat) return {};
  if (OperationIndex != opCopy && OperationIndex != opRotate) return {};
  TJpegTurn turn = photo_.Turned ? TurnForOrientation(ExifOrientation(photo_.Metadata.Exif)) : jtNone;
  if (OperationIndex == opRotate) turn = CombinedTurn(turn, jtTranspose);
  if (turn == jtNone) return {};
  std::string source;
  try {
    const TFileBytes bytes = ReadWholeFile(FileName);
    if (!kJpegFormat.IsContent(bytes.data(), bytes.size())) return {};
    source.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const std::exception&) {
    return {};
  }
  std::string turned;
  switch (TurnJpeg(source, turn, kept, turned)) {
    case jrTurned: return turned;
    case jrEdges:
      // Trimming the edges would lose part of the picture: it is decoded and encoded instead.
      if (!Warning.empty()) Warning += " ";
      Warning += kTurnedByReencodingText;
      return {};
    case jrNotApplicable: return {};
  }
  return {};
}

std::string TZuPicConverterThread::EncodeInMemory(const TFormatEntry& format, const std::string& target,
                                                  const TPictureMetadata* kept, const std::string& turnedJpeg) {
  const TPictureFormat& record = *format.Record;
  const bool sized = Extras.MaxSize > 0 && record.InMemory;
  if (!sized && !(Extras.OnlyIfSmaller && record.InMemory)) return {};
  std::string source;
  if (Extras.OnlyIfSmaller) {
    try {
      const TFileBytes file = ReadWholeFile(FileName);
      const TPictureFormat* read = PictureFormatOfContent(file.data(), file.size());
      if (read == nullptr) read = PictureFormatOfName(FileName);
      if (read == &record) source.assign(reinterpret_cast<const char*>(file.data()), file.size());
    } catch (const std::exception&) {
      // Unreadable now: there is no copy to fall back on, the output stands.
    }
    // Another format: nothing to compare with, and a JPEG going into JPEG XL may be recompressed.
    if (source.empty() && !sized) return {};
  }
  const auto limit = static_cast<size_t>(Extras.MaxSize);
  std::string bytes;
  // A JPEG going into JPEG XL: its lossless recompression, when it fits, is the best answer of
  // all, so it is tried before any quality is.
  std::string recompressed;
  if (sized && turnedJpeg.empty() && std::string_view(record.Id) == "jxl" &&
      RecompressesJpeg(Extras, photo_, OperationIndex == opCopy && !HasSizeRule(Extras) &&
                                           CurrentBitmap == SourceBitmap.get() && Warning.empty()))
    WriteJpegAsJxl(FileName, target, KeepsMetadata(Extras), &recompressed);
  const std::string& ready = turnedJpeg.empty() ? recompressed : turnedJpeg;
  if (!ready.empty() && (!sized || ready.size() <= limit)) {
    bytes = ready;
    OverSize = false;
  } else {
    TSaveRequest request = SaveRequestFor(record, Extras, kept);
    request.Threads = host_.ThreadShare();
    // Asked for a size, a JPEG takes optimised Huffman tables: the same pixels in fewer bytes, so
    // a higher quality fits. At the lowest qualities the standard tables waste most (a 13-megapixel
    // photo is 230 KB at quality 1 with them, 189 KB at quality 10 without).
    if (sized && &record == &kJpegFormat) request.JpegOptimize = true;
    auto encode = [&](int quality) {
      std::string out;
      request.Quality = quality;
      request.Memory = &out;
      record.Save(*CurrentBitmap, target, request);
      return out;
    };
    if (sized && record.Quality && !(record.Lossless && request.Lossless)) {
      TSizeSearch found = FitQuality(Extras.MaxSize, kLowestSearchQuality, request.Quality, encode);
      ChosenQuality = found.Quality;
      OverSize = !found.Fits;
      bytes = std::move(found.Bytes);
    } else {
      // Lossless: there is no quality to give up, the file only gets checked.
      bytes = encode(request.Quality);
      OverSize = sized && bytes.size() > limit;
    }
  }
  if (!source.empty() && bytes.size() > source.size()) {
    // The source's bytes stand in for the output only when they show the same picture with the
    // metadata the output would have had.
    const bool pixelsAsRead = OperationIndex == opCopy && !HasSizeRule(Extras) && !HasPictureSteps(Extras) &&
                              CurrentBitmap == SourceBitmap.get() &&
                              Warning.empty() && !photo_.Turned && !photo_.ConvertedToSrgb && turnedJpeg.empty();
    std::string copy;
    if (pixelsAsRead && KeepsMetadata(Extras) && !Extras.StripLocation) {
      copy = source;
    } else if (pixelsAsRead && !KeepsMetadata(Extras) && &record == &kJpegFormat) {
      copy = JPEGWithoutMetadata(reinterpret_cast<const uint8_t*>(source.data()), source.size());
    }
    if (!copy.empty() && copy.size() < bytes.size()) {
      bytes = std::move(copy);
      ChosenQuality = -1;
      OverSize = sized && bytes.size() > limit;
    } else {
      if (!Warning.empty()) Warning += " ";
      Warning += kKeptLargerText;
    }
  }
  return bytes;
}

std::string TZuPicConverterThread::TakeAnimation() {
  std::string file = std::move(readyFile_);
  readyFile_.clear();
  // Formats whose stills get no size search (GIF) ignore the size for animations too.
  const TFormatEntry* format = FormatEntry(FormatIndex);
  const bool sized = Extras.MaxSize > 0 && format != nullptr && format->Record->InMemory;
  if (!file.empty() && sized && file.size() > static_cast<size_t>(Extras.MaxSize)) OverSize = true;
  return file;
}

void TZuPicConverterThread::PreferSmallerAnimation(std::string& bytes) {
  if (!Extras.OnlyIfSmaller || bytes.empty()) return;
  const TFormatEntry* format = FormatEntry(FormatIndex);
  if (format == nullptr) return;
  std::string source;
  try {
    const TFileBytes file = ReadWholeFile(FileName);
    const TPictureFormat* read = PictureFormatOfContent(file.data(), file.size());
    if (read == nullptr) read = PictureFormatOfName(FileName);
    if (read == format->Record) source.assign(reinterpret_cast<const char*>(file.data()), file.size());
  } catch (const std::exception&) {
  }
  if (source.empty() || bytes.size() <= source.size()) return;
  // The same frames as read, and the metadata the user asked to keep: the source says it all.
  const bool framesAsRead = OperationIndex == opCopy && !HasSizeRule(Extras) && !HasPictureSteps(Extras) &&
                            !photo_.Turned && Warning.empty() &&
                            Extras.Background.empty();
  if (framesAsRead && KeepsMetadata(Extras) && !Extras.StripLocation) {
    bytes = std::move(source);
    OverSize = Extras.MaxSize > 0 && format->Record->InMemory && bytes.size() > static_cast<size_t>(Extras.MaxSize);
    return;
  }
  if (!Warning.empty()) Warning += " ";
  Warning += kKeptLargerText;
}

bool TZuPicConverterThread::RecompressesHere(const TFormatEntry& format) const {
  // A target size is reached by the quality of an encode, which recompression has none of.
  const bool pixelsAsRead = OperationIndex == opCopy && !HasSizeRule(Extras) && !HasPictureSteps(Extras) &&
                            Extras.MaxSize == 0 &&
                            CurrentBitmap == SourceBitmap.get() && Warning.empty();
  return std::string_view(format.Record->Id) == "jxl" && RecompressesJpeg(Extras, photo_, pixelsAsRead);
}

bool TZuPicConverterThread::KeepsDepthHere(const TFormatEntry& format) const {
  return format.Record == &kPngFormat && OperationIndex == opCopy && !HasSizeRule(Extras) && !strips_ &&
         CurrentBitmap == SourceBitmap.get() && Warning.empty() && !photo_.Turned && !photo_.ConvertedToSrgb &&
         !Plan.Flatten;
}

void TZuPicConverterThread::ConvertInMemory() {
  InMemoryOnly = true;
  Execute();
}

bool TZuPicConverterThread::EncodeResult() {
  const std::string target = TargetPath();
  OutputFileName = target;
  const TFormatEntry* format = FormatEntry(FormatIndex);
  if (format == nullptr) return false;
  OutputWidth = CurrentBitmap->Width();
  OutputHeight = CurrentBitmap->Height();
  if (PictureOnly) {
    ResultPicture.Assign(*CurrentBitmap);
    return true;
  }
  TPictureMetadata kept;
  if (KeepsMetadata(Extras))
    kept = KeptMetadata(photo_, *CurrentBitmap, OperationIndex == opRotate, Extras.StripLocation);
  kept.Xmp = PlannedXmp(Plan, kept.Xmp);
  const TPictureMetadata* keptOrNone = KeepsMetadata(Extras) ? &kept : nullptr;
  try {
    const std::string turnedJpeg = readyFile_.empty() ? LosslessTurn(keptOrNone) : std::string();
    std::string bytes = TakeAnimation();
    PreferSmallerAnimation(bytes);
    if (bytes.empty()) bytes = EncodeInMemory(*format, target, keptOrNone, turnedJpeg);
    AppendVideo(bytes, turnedJpeg, target, keptOrNone);
    if (bytes.empty()) bytes = turnedJpeg;
    if (bytes.empty() && RecompressesHere(*format)) WriteJpegAsJxl(FileName, target, KeepsMetadata(Extras), &bytes);
    if (bytes.empty()) {
      TSaveRequest request = SaveRequestFor(*format->Record, Extras, keptOrNone);
      request.Threads = host_.ThreadShare();
      if (format->Record->InMemory) {
        request.Memory = &bytes;
        if (!SavePictureFileAs(*format->Record, target, *CurrentBitmap, request)) return false;
      } else {
        // A writer that only writes files writes into a folder of its own, removed at once.
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavlo-estimate-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) return false;
        const std::string file = folder + "/" + ExtractFileName(target);
        // Removed however the writer ends, a thrown failure included.
        const struct TRemove {
          const std::string& File;
          const std::string& Folder;
          ~TRemove() {
            ::unlink(File.c_str());
            ::rmdir(Folder.c_str());
          }
        } remove{file, folder};
        if (!SavePictureFileAs(*format->Record, file, *CurrentBitmap, request)) return false;
        const TFileBytes written = ReadWholeFile(file);
        bytes.assign(reinterpret_cast<const char*>(written.data()), written.size());
      }
    }
    MemoryBytes = std::move(bytes);
    WrittenBytes = static_cast<int64_t>(MemoryBytes.size());
    return true;
  } catch (const std::exception& e) {
    FailureReason = e.what();
    return false;
  }
}

bool TZuPicConverterThread::SaveResult() {
  if (InMemoryOnly) return EncodeResult();
  const std::string target = TargetPath();
  const std::string folder = ExtractFilePath(target);
  if (const int error = MakeFolders(folder); error != 0) {
    OutputFileName = target;
    FailureReason = UserText(kFolderFailedText, {folder, SystemErrorText(error)});
    FolderFailed = true;
    SetLastFileError(error);
    return false;
  }
  TOutputRecorder recorder(FileName, target, Prefix, Extras.SkipExisting);
  TPictureMetadata kept;
  if (KeepsMetadata(Extras))
    kept = strips_ ? KeptMetadata(photo_, stripWork_.NewWidth, stripWork_.NewHeight, false, Extras.StripLocation)
                   : KeptMetadata(photo_, *CurrentBitmap, OperationIndex == opRotate, Extras.StripLocation);
  kept.Xmp = PlannedXmp(Plan, kept.Xmp);
  // An animation is whole before its name is claimed; a JPEG may be turned without decoding.
  const std::string turnedJpeg = readyFile_.empty() ? LosslessTurn(KeepsMetadata(Extras) ? &kept : nullptr) : std::string();
  std::string encoded = TakeAnimation();  // the output's bytes when they were decided in memory
  PreferSmallerAnimation(encoded);
  if (const TFormatEntry* format = FormatEntry(FormatIndex); format != nullptr && encoded.empty()) {
    try {
      encoded = EncodeInMemory(*format, target, KeepsMetadata(Extras) ? &kept : nullptr, turnedJpeg);
      AppendVideo(encoded, turnedJpeg, target, KeepsMetadata(Extras) ? &kept : nullptr);
    } catch (const std::exception& e) {
      OutputFileName = target;
      FailureReason = e.what();
      return false;
    }
  }
  auto claim = std::make_unique<TNameClaim>();
  bool reserved = ReservedName && ReservedName->Held() && ReservedTarget == target && ReservedPrefix == Prefix &&
                  (Prefix.empty() || !NameTaken(ReservedName->Name()));
  if (reserved) claim = std::move(ReservedName);
  ReservedName.reset();  // one not taken would stand in the way of the name chosen now
  // A name that appears between the choice and the link (another program, a second run into
  // this folder) sends the file on to the next name of the prefix rule; only an empty prefix,
  // which asks to replace, replaces.
  for (int attempt = 0;; ++attempt) {
    if (reserved) {
      OutputFileName = ReservedOutput;
      reserved = false;
    } else {
      OutputFileName = MakeUniqueName(target, Prefix, *claim);
    }
    if (!claim->Held()) {
      FailureReason = UserText(kNameBusyText);
      return false;
    }
    // The record is on the file before it has its name, so an output never lacks it.
    const TPlacePolicy policy(!Prefix.empty(), [&](int fd, const struct stat& st) {
      return recorder.BeforePlace(claim->Name(), fd, st);
    });
    SetLastFileError(0);
    bool saved = false;
    try {
      // The claimed name already has the rules applied: writing exactly it means a rule changed
      // in the meantime cannot send the file to a name nobody holds.
      const std::string& ready = !encoded.empty() ? encoded : turnedJpeg;
      if (!ready.empty()) {
        TSafeFileWriter out(claim->Name());
        saved = out.Write(ready.data(), ready.size());
        if (saved) out.Commit();
        WrittenBytes = static_cast<int64_t>(ready.size());
      } else if (const TFormatEntry* format = FormatEntry(FormatIndex); format != nullptr) {
        // A JPEG whose pixels the run leaves alone goes into JPEG XL as its own coefficients.
        if (RecompressesHere(*format))
          saved = WriteJpegAsJxl(FileName, claim->Name(), KeepsMetadata(Extras));
        // A 16-bit PNG whose pixels the run leaves alone keeps its 16 bits into PNG.
        if (!saved && KeepsDepthHere(*format) &&
            WriteDeepPngAsRead(FileName, claim->Name(), KeepsMetadata(Extras) ? &kept : nullptr)) {
          saved = true;
          if (!Plan.Parts.empty()) Plan.Parts[0].Depth = 16;
        }
        if (!saved) {
          TSaveRequest request = SaveRequestFor(*format->Record, Extras, KeepsMetadata(Extras) ? &kept : nullptr);
          request.Threads = host_.ThreadShare();
          if (strips_) {
            bool endedEarly = false;
            std::string failure;
            switch (ConvertInStrips(*strips_, stripWork_, *format->Record, claim->Name(), request, host_.ThreadShare(),
                                    endedEarly, failure)) {
              case soWritten:
                saved = true;
                if (endedEarly) Warning = kEndedEarlyText;
                break;
              case soWriteFailed:
                // A writer whose failures reach the user (PNG) tells them as the whole save does.
                if (format->Record->SaveThrows) FailureReason = failure;
                break;
              case soReadFailed: stripsReadFailed_ = true; return false;
            }
          } else if (format->Format > fmtTga && format->Record->Save != nullptr && !format->Record->SaveThrows) {
            // The formats added later tell why they failed (a picture too large for WebP).
            try {
              format->Record->Save(*CurrentBitmap, claim->Name(), request);
              saved = true;
            } catch (const std::exception& e) {
              FailureReason = e.what();
            }
          } else {
            saved = SavePictureFileAs(*format->Record, claim->Name(), *CurrentBitmap, request);
          }
        }
      }
    } catch (const std::exception& e) {
      FailureReason = e.what();  // a Targa or PNG writer's failure is a failed save like any other
    }
    recorder.Unlock();
    if (saved) break;
    if (!recorder.Elsewhere().empty()) {
      // Another process finished this source while this one worked on it.
      OutputFileName = recorder.Elsewhere();
      FailureReason.clear();
      doneElsewhere_ = true;
      return false;
    }
    if (Prefix.empty() || LastFileError() != EEXIST || attempt >= 1000) return false;
    FailureReason.clear();
  }
  // Noted while the claim still holds the name, so no other worker sees it as older.
  NoteWrittenName(claim->Name());
  WrittenFileName = claim->Name();
  // The file is written either way; a date that cannot be set is no reason to fail it.
  if (Extras.FileTimeTaken) SetOutputTime(photo_, FileName, WrittenFileName, Extras.KeepDates);
  else if (Extras.KeepDates) CopyModificationTime(FileName, WrittenFileName);
  return true;
}

}  // namespace kavlo
