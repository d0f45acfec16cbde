// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The metadata paths a reader's blocks go through in a conversion: the orientation read, the
// EXIF and XMP rewritten for a written picture, and the colour conversion from the ICC profile.
// Shared by the JPEG and PNG targets; the caller has read the blocks from the fuzzer's input.
#include "imaging/colour_profile.h"
#include "picture/metadata_blocks.h"
#include "picture/picture_metadata.h"
#include "platform/bitmap.h"

inline void FuzzMetadataPaths(const kavlo::TPictureMetadata& metadata) {
  const int orientation = kavlo::ExifOrientation(metadata.Exif);
  if (orientation < 1 || orientation > 8) __builtin_trap();
  kavlo::TExifChanges changes;
  changes.Width = 70000;  // beyond a SHORT, so the pixel-size tags change type
  changes.Height = 3;
  changes.Orientation = 1;
  changes.DropThumbnail = orientation % 2 == 0;
  changes.Srgb = true;
  const std::string exif = kavlo::ExifForOutput(metadata.Exif, changes);
  if (exif.size() > metadata.Exif.size()) __builtin_trap();  // edited in place, never grown
  (void)kavlo::XmpForOutput(metadata.Xmp, changes);
  if (!metadata.Icc.empty()) {
    kavlo::TBitmap picture;
    picture.SetSize(4, 4);
    kavlo::ConvertToSrgb(picture, metadata.Icc);
  }
}
