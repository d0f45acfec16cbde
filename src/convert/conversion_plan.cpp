// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/conversion_plan.h"

#include <algorithm>
#include <exception>

#include "convert/choices.h"
#include "convert/picture_steps.h"
#include "convert/size_rules.h"
#include "convert/translations.h"
#include "picture/format_table.h"
#include "picture/raw_files.h"
#include "picture/tiff_files.h"
#include "picture/zujpg.h"
#include "platform/file_io.h"

namespace kavlo {

// Decides what becomes of each part of a source and which files come out of it. The surveys read a
// file's bytes and collect facts; PlanConversion combines those facts with the operation, the
// target format and the extras into parts with a fate each, flags for alpha and XMP, and a list of
// outputs. The predicates on animation and alpha depend only on their arguments, so they give the
// same answer wherever they are asked. The remaining plan methods only read the finished plan
// back, and PlannedXmp applies its two drop flags to a packet.
const TSourcePart* TConversionPlan::Part(TPartKind kind) const {
  for (const TSourcePart& part : Parts)
    if (part.Kind == kind) return &part;
  return nullptr;
}

bool TConversionPlan::LeftOut() const {
  for (const TSourcePart& part : Parts)
    if (part.Fate == fdLeftOut) return true;
  return false;
}

std::string TConversionPlan::LeftOutText() const {
  std::string text;
  for (const TSourcePart& part : Parts) {
    // A part left out without a reason adds no text, though LeftOut still returns true for it.
    if (part.Fate != fdLeftOut || part.Reason.empty()) continue;
    if (!text.empty()) text += "; ";
    // Raw data is described by the preview's size, such as 1620×1080; other parts give their
    // count, such as 12 for an animation of 12 frames.
    const std::string count = part.Kind == pkRawData ? std::to_string(part.Width) + "×" + std::to_string(part.Height)
                                                     : std::to_string(part.Count);
    text += UserText(part.Reason.c_str(), {count});
  }
  return text;
}

bool TConversionPlan::KeepsVideo() const {
  const TSourcePart* video = Part(pkMotionVideo);
  // The part is missing altogether when the source has no video, hence the null test.
  return video != nullptr && video->Fate == fdKeptAsBytes;
}

bool WritesAnimation(int32_t formatIndex, const TExtras& extras) {
  const TFormatEntry* target = FormatEntry(formatIndex);
  // A request for the first frame wins over everything else, and an unknown format index counts as
  // a target that cannot animate.
  if (extras.FirstFrame || target == nullptr || target->Record->NewAnimationWriter == nullptr) return false;
  return !target->Record->AnimationOnRequest || extras.ApngAnimation;
}

// Asks whether a step that runs will carry alpha. With no resize, rotation or size rule the answer
// is false although the alpha may still reach the output; OutputHoldsAlpha answers that question.
bool StepsKeepAlpha(int32_t operationIndex, int32_t formatIndex, const TExtras& extras) {
  const TFormatEntry* target = FormatEntry(formatIndex);
  if (target == nullptr || !target->Record->Alpha) return false;
  // The depth operations make pictures of 15, 16 or 24 bits: no alpha to keep.
  if (operationIndex == opTo16Bit || operationIndex == opTo15Bit || operationIndex == opTo24Bit) return false;
  const bool ownOperation = IsResizeOperation(operationIndex) || operationIndex == opRotate;
  // Into the first four formats the operations go through 24 bits as they always did.
  if (ownOperation && formatIndex <= fmtTga) return false;
  return ownOperation || HasSizeRule(extras);
}

// Differs from StepsKeepAlpha in needing no step: a plain conversion to a format with alpha gives
// true. A resize into fmtTga gives false, while a size rule alone into it gives true.
bool OutputHoldsAlpha(int32_t operationIndex, int32_t formatIndex) {
  const TFormatEntry* target = FormatEntry(formatIndex);
  if (target == nullptr || !target->Record->Alpha) return false;
  if (operationIndex == opTo16Bit || operationIndex == opTo15Bit || operationIndex == opTo24Bit) return false;
  const bool ownOperation = IsResizeOperation(operationIndex) || operationIndex == opRotate;
  return !(ownOperation && formatIndex <= fmtTga);
}

TConversionPlan PlanConversion(const TSourceSurvey& source, int32_t operationIndex, int32_t formatIndex,
                               const TExtras& extras, const std::string& outputPath) {
  TConversionPlan plan;
  const TFormatEntry* target = FormatEntry(formatIndex);
  // Formats are recognised by the address of their record, so the table has to point at this very
  // object.
  const bool jpegTarget = target != nullptr && target->Record == &kJpegFormat;

  TSourcePart picture;
  picture.Kind = pkPicture;
  picture.Width = source.Width;
  picture.Height = source.Height;
  picture.Alpha = source.Alpha;
  picture.Colour = source.Profile ? "ICC" : "sRGB";
  plan.Parts.push_back(picture);
  const bool keepable = StepsKeepAlpha(operationIndex, formatIndex, extras);
  // An animation is treated as having alpha even if the survey did not say so; padding with
  // transparency needs the alpha path for an opaque picture too.
  plan.KeepAlpha = (source.Alpha || source.Frames > 0 || PadsWithTransparency(extras, keepable)) && keepable;
  // ParseBackground stands last so that it is asked only when there is alpha to lose; its result
  // also decides whether flattening happens at all.
  plan.Flatten = (source.Alpha || source.Frames > 0) && !OutputHoldsAlpha(operationIndex, formatIndex) &&
                 ParseBackground(extras.Background, plan.Background);

  const bool animated = source.Frames > 0 && WritesAnimation(formatIndex, extras);
  if (source.Frames > 0) {
    TSourcePart frames;
    frames.Kind = pkFrames;
    frames.Count = source.Frames;
    frames.Alpha = true;
    if (!animated) {
      frames.Fate = fdLeftOut;
      frames.Reason = kFirstFrameOfText;
    }
    plan.Parts.push_back(frames);
  }
  int pageFiles = 0;
  // A count of 0 or 1 adds no pages part, so ordinary pictures never get a "page 1 of" reason.
  if (source.Parts.Pages > 1) {
    TSourcePart pages;
    pages.Kind = pkPages;
    pages.Count = source.Parts.Pages;
    // Tested before AllPages: a TIFF target takes the pages into one file even when a file per
    // page was asked for.
    if (target != nullptr && target->Record == &kTiffFormat) {
      plan.PagesInOne = true;
    } else if (extras.AllPages) {
      pageFiles = source.Parts.Pages;
    } else {
      pages.Fate = fdLeftOut;
      pages.Reason = kPageOneOfText;
    }
    plan.Parts.push_back(pages);
  }
  if (source.Parts.GainMap) {
    // Carrying a gain map through needs writers that place it beside the picture: not yet.
    TSourcePart gainMap;
    gainMap.Kind = pkGainMap;
    gainMap.Fate = fdLeftOut;
    gainMap.Reason = kWithoutGainMapText;
    plan.Parts.push_back(gainMap);
    // Set together with the fate, so that the XMP does not go on describing a gain map the output
    // lacks.
    plan.DropGainMapXmp = true;
  }
  if (source.Parts.VideoBytes > 0) {
    TSourcePart video;
    video.Kind = pkMotionVideo;
    video.Bytes = source.Parts.VideoBytes;
    // The video's fields count from the end of the file, so they stay true for the same bytes
    // appended to a new JPEG; without the fields nothing would find the video, so it goes too.
    if (source.Parts.Jpeg && jpegTarget && KeepsMetadata(extras)) {
      video.Fate = fdKeptAsBytes;
    } else {
      video.Fate = fdLeftOut;
      video.Reason = kWithoutMotionVideoText;
      plan.DropMotionPhotoXmp = true;
    }
    plan.Parts.push_back(video);
  }
  if (source.PreviewWidth > 0) {
    TSourcePart raw;
    raw.Kind = pkRawData;
    raw.Width = source.PreviewWidth;
    raw.Height = source.PreviewHeight;
    raw.Fate = fdLeftOut;
    raw.Reason = kRawPreviewText;
    plan.Parts.push_back(raw);
  }
  if (KeepsMetadata(extras)) {
    TSourcePart metadata;
    metadata.Kind = pkMetadata;
    plan.Parts.push_back(metadata);
  }
  // Serves as a template: the loops below change its path, page or long edge and push a copy each
  // time.
  TPlannedOutput output;
  output.Path = outputPath;
  output.FormatIndex = formatIndex;
  output.Animated = animated;
  const std::vector<int32_t> sizes = SizeList(extras.Sizes);
  // Sizes are passed over for animations, for separate page files and for many pages in one TIFF;
  // those go on to the code after this block.
  if (pageFiles == 0 && !sizes.empty() && !animated && !plan.PagesInOne) {
    // One output per size; shrink only drops those above the source's own long edge (known
    // once the picture is read), keeping the smallest if it drops them all.
    const int longEdge = std::max(source.Width, source.Height);
    for (const int32_t size : sizes) {
      // With a 1000x600 source, sizes 800 and 1600 and shrink on, 800 becomes an output and 1600
      // is noted as dropped. A long edge of 0 means the size is unknown, and nothing is dropped.
      if (extras.ShrinkOnly && longEdge > 0 && size > longEdge) {
        plan.DroppedSizes.push_back(size);
        continue;
      }
      output.Path = PageFileName(outputPath, size);
      output.LongEdge = size;
      plan.Outputs.push_back(output);
    }
    if (plan.Outputs.empty()) {
      const int32_t smallest = *std::min_element(sizes.begin(), sizes.end());
      // Reached only when every size was dropped, so find is sure to hit and erase gets a valid
      // position. For sizes 1600 and 3200 on a 1000-pixel source, 1600 is taken back.
      plan.DroppedSizes.erase(std::find(plan.DroppedSizes.begin(), plan.DroppedSizes.end(), smallest));
      output.Path = PageFileName(outputPath, smallest);
      output.LongEdge = smallest;
      plan.Outputs.push_back(output);
    }
    return plan;
  }
  if (pageFiles == 0) plan.Outputs.push_back(output);
  // Runs only for separate page files: three pages of "scan.png" give "scan-1.png" to
  // "scan-3.png", with Page from 1 to 3.
  for (int page = 1; page <= pageFiles; ++page) {
    output.Path = PageFileName(outputPath, page);
    output.Page = page;
    plan.Outputs.push_back(output);
  }
  return plan;
}

TSourceParts SurveyFile(const std::string& fileName) {
  try {
    // A mapping: only the pages of the file the survey looks at are read.
    const TFileBytes bytes = ReadWholeFile(fileName);
    return SurveySourceParts(bytes.data(), bytes.size());
  } catch (const std::exception&) {
    // A file that cannot be read gives empty parts rather than an error.
    return {};
  }
}

TSourceSurvey SurveyWithoutDecoding(const std::string& fileName) {
  TSourceSurvey survey;
  try {
    const TFileBytes bytes = ReadWholeFile(fileName);
    // Stored before the frames are opened, so an exception there still leaves the parts in the
    // survey that is returned.
    survey.Parts = SurveySourceParts(bytes.data(), bytes.size());
    const TPictureFormat* format = PictureFormatOfContent(bytes.data(), bytes.size());
    // Content decides first; the name is consulted only when the bytes match no known format.
    if (format == nullptr) format = PictureFormatOfName(fileName);
    if (format != nullptr && format->OpenFrames != nullptr) {
      // As the worker counts them for a target that takes the first frame.
      const std::unique_ptr<TFrameSequence> frames = format->OpenFrames(
          bytes.data(), bytes.size(), kMaxPicturePixels * kFramesHeldAtOnce, kMaxAnimationFrames);
      if (frames) survey.Frames = frames->FrameCount;
    }
  } catch (const std::exception&) {
  }
  return survey;
}

std::string PageFileName(const std::string& path, int page) {
  const size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // Without an extension the number goes at the very end, and a dot in a folder name is not
  // mistaken for one: "a.b/scan" with 2 gives "a.b/scan-2".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(page) + path.substr(dot);
}

std::string PlannedXmp(const TConversionPlan& plan, const std::string& xmp) {
  if (xmp.empty()) return xmp;
  // The two edits are chained, so a packet that needs both loses both sets of properties.
  std::string out = plan.DropMotionPhotoXmp ? XmpWithoutMotionPhoto(xmp) : xmp;
  return plan.DropGainMapXmp ? XmpWithoutGainMap(out) : out;
}

}  // namespace kavlo
