// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/photo_extras.h"

#include <cstring>

#include "imaging/colour_profile.h"
#include "imaging/pixel_formats.h"
#include "picture/jxl_files.h"
#include "picture/metadata_blocks.h"
#include "picture/picture_files.h"
#include "picture/zupng.h"
#include "picture/svg_files.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/file_times.h"

namespace kavlo {

bool LoadPhoto(const std::string& fileName, TBitmap& bitmap, const TExtras& extras, TPhotoState& state,
               std::string* rejection, bool profileWritten, int threads) {
  state = TPhotoState{};
  // Drawings are rendered at the resolution in force; their reader finds it on this thread.
  SetRenderDpi(extras.Dpi > 0 && extras.Dpi <= kMaxRenderDpi ? extras.Dpi : 0);
  const bool allBlocks = KeepsMetadata(extras) || extras.ToSrgb || extras.ColourConvert;
  if (!extras.AutoOrient && !allBlocks && !extras.FileTimeTaken)
    return rejection != nullptr ? LoadPictureFile(fileName, bitmap, *rejection) : LoadPictureFile(fileName, bitmap);
  if (!LoadPictureFile(fileName, bitmap, &state.Metadata, !allBlocks, rejection)) return false;
  if (state.Metadata.Oriented) {
    // Already upright from the reader: what is kept must not ask for another turn.
    state.Turned = ExifOrientation(state.Metadata.Exif) > 1;
  } else if (extras.AutoOrient) {
    state.Turned = OrientPicture(bitmap, ExifOrientation(state.Metadata.Exif), threads);
  }
  ImplyProfile(state.Metadata);
  const std::string& icc = state.Metadata.Icc;
  // A profile the output carries beside the pixels keeps their colours true as they are; any
  // other (dropped, or unfit for the written RGB pixels) must be applied to them instead.
  const bool profileKept = KeepsProfile(extras, icc, profileWritten);
  const bool convert = extras.ToSrgb || (extras.ColourConvert && !profileKept);
  const bool refused = !profileKept && profileWritten && KeepsMetadata(extras) && IsRgbProfile(icc);
  if (convert && !icc.empty() && ConvertToSrgb(bitmap, icc)) {
    // Written without the foreign profile: a picture without one is sRGB to every reader.
    state.ConvertedToSrgb = true;
    state.Metadata.Icc.clear();
    if (refused && !extras.ToSrgb) state.Note = kProfileNotWrittenText;
  }
  return true;
}

void SetOutputTime(const TPhotoState& state, const std::string& source, const std::string& target, bool keepDates) {
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
  if (ExifTakenTime(state.Metadata.Exif, seconds, nanoseconds)) SetModificationTime(target, seconds, nanoseconds);
  else if (keepDates) CopyModificationTime(source, target);
}

void ImplyProfile(TPictureMetadata& metadata) {
  if (metadata.Icc.empty() && ExifSaysAdobeRgb(metadata.Exif)) metadata.Icc = AdobeRgbProfile();
}

bool KeepsProfile(const TExtras& extras, const std::string& icc, bool profileWritten) {
  return profileWritten && KeepsMetadata(extras) && IsKeepableProfile(icc);
}

TPictureMetadata KeptMetadata(const TPhotoState& state, const TBitmap& written, bool transposed, bool dropLocation) {
  return KeptMetadata(state, written.Width(), written.Height(), transposed, dropLocation);
}

TPictureMetadata KeptMetadata(const TPhotoState& state, int width, int height, bool transposed, bool dropLocation) {
  TExifChanges changes;
  changes.DropLocation = dropLocation;
  changes.Width = width;
  changes.Height = height;
  // After a turn the pixels are upright; a transpose of unturned pixels keeps the picture shown
  // as the transpose of the source as shown.
  if (state.Turned) changes.Orientation = 1;
  else if (transposed) changes.Orientation = TransposedOrientation(ExifOrientation(state.Metadata.Exif));
  changes.DropThumbnail = state.Turned || transposed || state.ConvertedToSrgb;
  changes.Srgb = state.ConvertedToSrgb;
  TPictureMetadata kept;
  kept.Exif = ExifForOutput(state.Metadata.Exif, changes);
  if (IsKeepableProfile(state.Metadata.Icc)) {
    kept.Icc = state.Metadata.Icc;
    kept.IccIsSrgb = IsSrgbProfile(kept.Icc);
  }
  kept.Xmp = XmpForOutput(state.Metadata.Xmp, changes);
  kept.Photoshop = PhotoshopForOutput(state.Metadata.Photoshop, changes);
  return kept;
}

bool RecompressesJpeg(const TExtras& extras, const TPhotoState& state, bool pixelsAsRead) {
  // Recompression keeps the JPEG's own segments whole, so a location to be removed rules it out.
  return extras.JpegRecompress && pixelsAsRead && !state.Turned && !state.ConvertedToSrgb && !extras.StripLocation;
}

bool WriteJpegAsJxl(const std::string& source, const std::string& target, bool keepMetadata, std::string* memory) {
  TFileBytes jpeg;
  try {
    jpeg = ReadWholeFile(source);
  } catch (const Exception&) {
    return false;
  }
  if (jpeg.size() < 3 || jpeg.data()[0] != 0xFF || jpeg.data()[1] != 0xD8 || jpeg.data()[2] != 0xFF) return false;
  SetLastFileError(0);
  try {
    RecompressJPEGToJXLFile(jpeg.data(), jpeg.size(), target, keepMetadata, memory);
    return true;
  } catch (const Exception&) {
    // libjxl's refusals come before any file is placed; a failure to place it is the save's own.
    if (LastFileError() != 0) throw;
    return false;
  }
}

bool WriteDeepPngAsRead(const std::string& source, const std::string& target, const TPictureMetadata* metadata) {
  TDeepBitmap deep;
  try {
    const TFileBytes png = ReadWholeFile(source);
    if (png.size() < 8 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    if (!LoadDeepPNGFromBuffer(png.data(), png.size(), deep)) return false;
  } catch (const std::exception&) {
    return false;  // the 8-bit path reads it again and tells its own failure
  }
  SetLastFileError(0);
  try {
    WriteDeepPNG(deep, target, metadata);
    return true;
  } catch (const Exception&) {
    // A failure to place the file is the save's own; any other leaves the 8-bit path to try.
    if (LastFileError() != 0) throw;
    return false;
  }
}

}  // namespace kavlo
