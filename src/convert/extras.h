// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The choices added on top of the converter's own: one struct with a default for each, carried
// to every worker in its snapshot beside the window's choices.
//
//  - The defaults reproduce the converter's plain behaviour, except where a field says why not.
//  - Stored in section "Extras" of the settings file and of a profile, beside the sections that
//    hold the converter's own keys; a file without the section (or without a key) reads as the
//    defaults. Each field has one key, listed once in ForEachExtra.
//  - Front ends: the window edits them in its extras dialog, kavlo-batch through long options.
#include <cstdint>
#include <string>

namespace kavlo {

struct TExtras {
  // Turn photos upright from their EXIF orientation right after reading. On by default: a
  // picture every viewer shows upright must not come out on its side.
  bool AutoOrient = true;
  // Carry EXIF, the ICC profile and XMP over to JPEG and PNG outputs.
  bool KeepMetadata = false;
  // Convert pictures with an embedded ICC profile to sRGB.
  bool ToSrgb = false;
  // Convert a picture whose profile is not sRGB to sRGB whenever the output will not carry that
  // profile. On by default: writing the pixels without their profile shifts every colour.
  bool ColourConvert = true;
  // Give each output its source's modification time.
  bool KeepDates = false;
  // Give each output the time its photo was taken (EXIF DateTimeOriginal, with its offset and
  // fraction where the file has them), over KeepDates; files without one are left to KeepDates.
  bool FileTimeTaken = false;
  // Write WebP lossless instead of at the quality control's value.
  bool WebPLossless = false;
  // A JPEG source whose pixels the run leaves as they are goes into a JPEG XL output as its own
  // DCT coefficients, losslessly and smaller, and can be given back byte for byte. On by
  // default: decoding and re-encoding would only lose quality and grow the file.
  bool JpegRecompress = true;
  // With KeepMetadata: leave out the GPS directory and the XMP exif:GPS* properties.
  bool StripLocation = false;
  // A JPEG only turned (the transpose, its EXIF orientation or both) and written as JPEG is
  // turned by moving its compressed blocks, without decoding and encoding again.
  bool JpegLosslessTurn = false;
  // JPEG encoder settings; off by default so that outputs stay byte for byte as before.
  bool JpegOptimize = false;     // optimised Huffman tables
  bool JpegProgressive = false;  // progressive scans
  int32_t JpegChroma = 0;        // 444, 422 or 420; 0: the encoder's own (420)
  // A file size in bytes the JPEG, WebP, AVIF and JPEG XL outputs are to keep under, by the
  // largest quality that fits (convert/size_target.h); 0: none.
  int32_t MaxSize = 0;
  // An output larger than its source of the same format becomes a copy of the source, when the
  // copy shows the same picture with the same metadata.
  bool OnlyIfSmaller = false;

  // Where outputs go (TOutputPlace, convert/output_place.h): beside the source by default.
  int32_t OutputPlace = 0;
  std::string OutputSubfolder;  // olSubfolder: the subfolder's name
  std::string OutputFolder;     // olFolder, olTree: the one folder
  std::string TreeBase;         // olTree: the folder mirrored below OutputFolder ("": the deepest
                                // folder common to every source of the run)
  // A file whose output name (before the prefix rule) exists already is not converted.
  bool SkipExisting = false;
  // The size rule (TSizeRule, convert/size_rules.h) and its values; no rule by default. The
  // values a rule starts from are sizes people pick (a full-HD box, a web-sized long side, half).
  int32_t SizeRule = 0;
  int32_t FitWidth = 1920;
  int32_t FitHeight = 1080;
  int32_t LongEdge = 1600;
  int32_t ScalePercent = 50;
  // With a size rule: a picture already inside the rule's size keeps its own size.
  bool ShrinkOnly = false;
  // An animation is written as its first frame only, even into a format that holds animations.
  bool FirstFrame = false;
  // An animation into PNG is written as an APNG (off: a plain PNG of its first frame).
  bool ApngAnimation = false;
  // The window sends one desktop notification with the summary when a run longer than 10 s
  // ends while it is not the active window. kavlo-batch has no window and ignores it.
  bool NotifyWhenDone = true;
  // "#rrggbb": transparent areas laid onto this colour where the output holds no alpha (JPEG,
  // 24-bit bitmap and Targa, the depth operations); "": as before (the stored colours show).
  std::string Background;
  // Every page of a many-page source (TIFF) written as a file of its own, the page number
  // before the extension; off: the first page (TIFF into TIFF keeps every page either way).
  bool AllPages = false;
  // Camera raw files: developed from their raw data (0), or read as the camera's embedded
  // preview (1), which is faster and shows the camera's own rendering.
  int32_t RawMode = 0;
  // The picture steps after the operation (convert/picture_steps.h). With the fit rule, Fill
  // (TFill) says what meets the box exactly: fill it and cut the rest, or keep all and pad the
  // rest; Gravity (TGravity, imaging/extent.h) says where the cut or the padding goes.
  int32_t Fill = 0;
  int32_t Gravity = 0;
  int32_t AspectWidth = 0;  // with AspectHeight above 0: cut to this ratio, no resize
  int32_t AspectHeight = 0;
  int32_t CropX = 0;  // with CropWidth and CropHeight above 0: this rectangle cut out first
  int32_t CropY = 0;
  int32_t CropWidth = 0;
  int32_t CropHeight = 0;
  int32_t Flip = 0;  // TFlip (imaging/flip.h)
  int32_t Turn = 0;  // 90, 180, 270: clockwise; 0: none
  bool Grey = false;
  // The unsharp mask after every other step (imaging/sharpen.h's amount).
  bool Sharpen = false;
  // Long edges, "400,800,1200": one output per size from one decode, "photo-800.jpg"...; each
  // output takes the long-edge rule with its size in place of the size rule; "": one output.
  std::string Sizes;
  // PNG written in the smallest layout that holds the same pixels, deflated harder.
  bool PngOptimise = false;
  // The resolution drawings and documents are rendered at, in dots per inch; 0: each format's
  // own (SVG 96, PDF 150).
  int32_t Dpi = 0;
  // The output's base name made from tokens, "trip-{n:03}" (convert/name_pattern.h); "": the
  // source's own name.
  std::string NamePattern;

  bool operator==(const TExtras&) const = default;
};

inline constexpr const char* kExtrasSection = "Extras";
inline constexpr int32_t kMaxRenderDpi = 2400;

// Metadata goes along: asked for, or implied by leaving only the location out.
inline bool KeepsMetadata(const TExtras& extras) { return extras.KeepMetadata || extras.StripLocation; }

// Calls visit(key, field) for every stored field, in the order the section lists them. Works on
// a const or non-const TExtras; a field is a bool, an int32_t or a std::string.
template <class Extras, class Visit>
void ForEachExtra(Extras& extras, Visit&& visit) {
  visit("AutoOrient", extras.AutoOrient);
  visit("KeepMetadata", extras.KeepMetadata);
  visit("ToSrgb", extras.ToSrgb);
  visit("ColourConvert", extras.ColourConvert);
  visit("KeepDates", extras.KeepDates);
  visit("FileTimeTaken", extras.FileTimeTaken);
  visit("WebPLossless", extras.WebPLossless);
  visit("JpegRecompress", extras.JpegRecompress);
  visit("StripLocation", extras.StripLocation);
  visit("JpegLosslessTurn", extras.JpegLosslessTurn);
  visit("JpegOptimize", extras.JpegOptimize);
  visit("JpegProgressive", extras.JpegProgressive);
  visit("JpegChroma", extras.JpegChroma);
  visit("MaxSize", extras.MaxSize);
  visit("OnlyIfSmaller", extras.OnlyIfSmaller);
  visit("OutputPlace", extras.OutputPlace);
  visit("OutputSubfolder", extras.OutputSubfolder);
  visit("OutputFolder", extras.OutputFolder);
  visit("TreeBase", extras.TreeBase);
  visit("SkipExisting", extras.SkipExisting);
  visit("SizeRule", extras.SizeRule);
  visit("FitWidth", extras.FitWidth);
  visit("FitHeight", extras.FitHeight);
  visit("LongEdge", extras.LongEdge);
  visit("ScalePercent", extras.ScalePercent);
  visit("ShrinkOnly", extras.ShrinkOnly);
  visit("FirstFrame", extras.FirstFrame);
  visit("ApngAnimation", extras.ApngAnimation);
  visit("NotifyWhenDone", extras.NotifyWhenDone);
  visit("Background", extras.Background);
  visit("AllPages", extras.AllPages);
  visit("RawMode", extras.RawMode);
  visit("Fill", extras.Fill);
  visit("Gravity", extras.Gravity);
  visit("AspectWidth", extras.AspectWidth);
  visit("AspectHeight", extras.AspectHeight);
  visit("CropX", extras.CropX);
  visit("CropY", extras.CropY);
  visit("CropWidth", extras.CropWidth);
  visit("CropHeight", extras.CropHeight);
  visit("Flip", extras.Flip);
  visit("Turn", extras.Turn);
  visit("Grey", extras.Grey);
  visit("Sizes", extras.Sizes);
  visit("PngOptimise", extras.PngOptimise);
  visit("Dpi", extras.Dpi);
  visit("NamePattern", extras.NamePattern);
  visit("Sharpen", extras.Sharpen);
}

// The colour of "#rrggbb" (hex digits in either case) as blue, green, red; false for any other text.
bool ParseBackground(const std::string& text, uint8_t bgr[3]);

// Reads section "Extras" of fileName; every missing key takes the field of defaults.
TExtras ReadExtras(const std::string& fileName, const TExtras& defaults = {});
// Writes every key of section "Extras", keeping every other line of the file. Throws
// Exception("Unable to write to <fileName>") when the file cannot be written.
void WriteExtras(const std::string& fileName, const TExtras& extras);
// WriteExtras, but only when there is something to keep: extras other than the defaults, or a
// section the file already has. A user who never changes an extra keeps files without it.
void StoreExtras(const std::string& fileName, const TExtras& extras);

}  // namespace kavlo
