// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan of one file's conversion: made from what the source holds and the choices in force
// before any step changes a pixel, then carried out by the worker (convert/converter_thread.h).
// The report, the --verbose line and the estimate read the same plan the worker ran.
//
//   TConversionPlan
//   ├─ Parts            what the source holds, one TSourcePart per kind, in this order:
//   │    pkPicture        the main picture: Width x Height, Depth bits a sample, Alpha, Colour
//   │    pkFrames         an animation's frames (Count)
//   │    pkPages          a many-page file's pages (Count)
//   │    pkGainMap        an HDR gain map beside the picture
//   │    pkMotionVideo    a motion photo's video after the picture's data (Bytes)
//   │    pkMetadata       the XMP packet, when the output keeps metadata
//   │    pkRawData        a camera raw file's raw data, left out when the picture is the
//   │                     camera's embedded preview (Width x Height: the preview's)
//   │  each with its Fate: fdConverted (through the steps below), fdKeptAsBytes (copied
//   │  unchanged into the output), fdLeftOut (with Reason, in the report's words)
//   ├─ Steps, in their one order: orientation, the background (Flatten: alpha laid onto a
//   │    colour where the output holds none), the size rule (in place of a resize; any other
//   │    operation follows it), the operation (KeepAlpha: the steps carry the alpha, resampled
//   │    premultiplied), then the target's colour rules
//   ├─ Xmp edits        properties that point at a part left out go with it
//   └─ Outputs          the files written: Path (before the prefix rule), Format, Animated,
//                        Page (1, 2...: one output per page with --pages all; 0: one output)
//
// Rules:
//  - A part is left out only with a reason; any part left out makes the file "converted-partly".
//  - The converter's own operations into its first four formats give what they always gave (24
//    bits where they convert to 24): alpha is kept by the added steps (the size rules) wherever
//    the target holds it, and through the operations only into the formats appended later.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/extras.h"
#include "picture/source_parts.h"

namespace kavlo {

// What the report says of a part left out; "%s" is the count of the source's pages or frames.
inline constexpr const char* kFirstFrameOfText = "первый кадр из %s";
inline constexpr const char* kPageOneOfText = "страница 1 из %s";
inline constexpr const char* kWithoutMotionVideoText = "без видео движущегося фото";
inline constexpr const char* kWithoutGainMapText = "без карты усиления HDR";
// The reason of a file whose pages became files of their own; "%s" is the count.
inline constexpr const char* kPageFilesText = "страниц: %s, каждая в своём файле";
// The reason of a file written at several sizes; "%s" is the count.
inline constexpr const char* kSizeFilesText = "размеров: %s, каждый в своём файле";
// Sizes --shrink-only left out, "%s" the list: above the source's own long edge.
inline constexpr const char* kSizesDroppedText = "без размеров больше исходного: %s";

enum TPartKind { pkPicture, pkFrames, pkPages, pkGainMap, pkMotionVideo, pkMetadata, pkRawData };
enum TPartFate { fdConverted, fdKeptAsBytes, fdLeftOut };

struct TSourcePart {
  TPartKind Kind = pkPicture;
  int Count = 1;
  int Width = 0;
  int Height = 0;
  int Depth = 8;
  bool Alpha = false;
  std::string Colour;  // "sRGB", "ICC" (an embedded profile), "" (none said)
  size_t Bytes = 0;
  TPartFate Fate = fdConverted;
  std::string Reason;  // a part left out: the report's words, in the source language
};

// What the source holds, as the worker found it on the load.
struct TSourceSurvey {
  int Width = 0;
  int Height = 0;
  bool Alpha = false;     // the picture has transparent or partly transparent pixels
  bool Profile = false;   // it carries an ICC profile
  int Frames = 0;         // an animation's frame count (0: a still picture)
  TSourceParts Parts;     // pages, gain map, motion video
  // The picture is a camera raw file's embedded preview of this size, given in place of raw
  // data that could not be developed (0: not so).
  int PreviewWidth = 0;
  int PreviewHeight = 0;
};

struct TPlannedOutput {
  std::string Path;  // before the prefix rule
  int32_t FormatIndex = 0;
  bool Animated = false;
  int Page = 0;
  int32_t LongEdge = 0;  // one of --sizes: the output's long edge, its name "-800" (0: not so)
};

struct TConversionPlan {
  std::vector<TSourcePart> Parts;
  bool KeepAlpha = false;          // the steps keep the alpha the picture has
  // The output holds no alpha and --background gives a colour: the picture is laid onto it
  // before the steps (Background: blue, green, red).
  bool Flatten = false;
  uint8_t Background[3] = {0, 0, 0};
  bool PagesInOne = false;  // every page into the one output (TIFF into TIFF)
  bool DropMotionPhotoXmp = false;  // the XMP loses GCamera:MicroVideo* and Container:Directory
  bool DropGainMapXmp = false;      // ... and its hdrgm: properties
  std::vector<TPlannedOutput> Outputs;
  std::vector<int32_t> DroppedSizes;  // sizes above the source's long edge, with shrink only

  const TSourcePart* Part(TPartKind kind) const;
  // A part of the source is not in the output.
  bool LeftOut() const;
  // The reasons of the parts left out, "; " between them, in the user's language; "" if none.
  std::string LeftOutText() const;
  // The video at the end of the source is appended to the output.
  bool KeepsVideo() const;
};

// The output is an animation: the target writes them (PNG only when the extras ask for APNG)
// and the extras do not ask for the first frame.
bool WritesAnimation(int32_t formatIndex, const TExtras& extras);

// The steps carry alpha into this target (the rules of the header).
bool StepsKeepAlpha(int32_t operationIndex, int32_t formatIndex, const TExtras& extras);
// The output keeps a picture's alpha: the target holds it and no step drops it.
bool OutputHoldsAlpha(int32_t operationIndex, int32_t formatIndex);

TConversionPlan PlanConversion(const TSourceSurvey& source, int32_t operationIndex, int32_t formatIndex,
                               const TExtras& extras, const std::string& outputPath);

// The survey's parts of a file (pages, gain map, motion video); none when it cannot be read.
TSourceParts SurveyFile(const std::string& fileName);
// What the dry run knows of a file without decoding its picture: its parts and, for an
// animation, its frame count (no size, no alpha).
TSourceSurvey SurveyWithoutDecoding(const std::string& fileName);

// path with "-page" before its extension: "a/scan.png", 2 -> "a/scan-2.png".
std::string PageFileName(const std::string& path, int page);

// The kept XMP with the properties the plan takes out.
std::string PlannedXmp(const TConversionPlan& plan, const std::string& xmp);

}  // namespace kavlo
