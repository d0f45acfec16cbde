// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Camera raw files (DNG, CR2, CR3, NEF, ARW, RAF, ORF, RW2, PEF and the rest LibRaw 0.20 knows)
// through LibRaw; read only.
//
//  - Developed by default: LibRaw's processing with the camera's white balance, turned as the
//    camera says (the metadata's Oriented set), to 8-bit sRGB. With RawPreview asked, the camera's
//    largest embedded preview is read instead, as stored: the photo path turns it by the EXIF
//    orientation, the raw file's, or the preview's own where the raw file has no EXIF.
//  - A camera LibRaw holds no colour data for would come out in the sensor's own colours (the
//    magenta pictures of new bodies): such a file, and one whose developing fails, gives its
//    embedded preview, and the request's PreviewWidth/PreviewHeight say so.
//  - Recognised by content where the format has a signature (DNG's DNGVersion tag, CR2, CR3, CRW,
//    RAF, ORF, RW2, MRW, X3F), by extension otherwise; the TIFF-based ones under their own names
//    are read here, not as TIFF (the record's Container).
//  - EXIF: the TIFF-based files' IFD0 and EXIF directory, as the TIFF reader gives them.
//  - Sizes are checked against the picture cap before LibRaw allocates, and LibRaw's own memory
//    limit is set from the same cap.
#include <cstddef>
#include <cstdint>

#include "picture/picture_format.h"

namespace kavlo {

// What the report says of a raw file given as its preview; "%s" is the preview's "W×H".
inline constexpr const char* kRawPreviewText = "встроенное превью камеры (%s), не данные RAW";

// The bytes carry a camera raw signature (a DNG or CR2 among them, though they are TIFFs).
bool IsCameraRawContent(const uint8_t* data, size_t size);

void LoadCameraRawFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request);

extern const TPictureFormat kCameraRawFormat;

}  // namespace kavlo
