// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photo extras of a conversion (TExtras): turning upright, sRGB, kept metadata and dates.
// The worker calls these around its own steps: LoadPhoto in place of the plain load, then the
// operation, then KeptMetadata for the save, then the date.
#include <string>

#include "convert/extras.h"
#include "picture/picture_metadata.h"
#include "platform/bitmap.h"

namespace kavlo {

// Said when a profile the output could carry is damaged, so the colours were converted instead.
inline constexpr const char* kProfileNotWrittenText =
    "Цветовой профиль повреждён и не записан: цвета переведены в sRGB.";

// What a file's load leaves for its save.
struct TPhotoState {
  TPictureMetadata Metadata;  // as the source held it (the ICC profile dropped once converted)
  bool Turned = false;        // turned upright from its EXIF orientation
  bool ConvertedToSrgb = false;
  std::string Note;           // for the report: what the load did that the user should know
};

// The profile a picture's colours are in: its own, or for a DCF camera file that says Adobe RGB
// by its EXIF without one, Adobe RGB (1998), as libvips and exiftool read such files.
void ImplyProfile(TPictureMetadata& metadata);

// True when the output keeps icc beside the pixels (the format carries profiles, metadata is
// kept, and the profile is an RGB one every writer takes), so they need no conversion.
bool KeepsProfile(const TExtras& extras, const std::string& icc, bool profileWritten);

// LoadPictureFile, then, as extras say: the picture turned upright (AutoOrient) and converted to
// sRGB from its embedded profile (ToSrgb; with ColourConvert, also whenever that profile will not
// be written beside the pixels). Reads only the metadata these and KeepMetadata need.
// rejection: as for LoadPictureFile (null: a rejected bitmap file's text is shown).
// profileWritten: the output's format carries an ICC profile (its record names mkIcc), so that with
// KeepMetadata the source's own RGB profile goes along and the pixels need no conversion.
// threads: how many threads the turn may use (the worker's share of the processors).
bool LoadPhoto(const std::string& fileName, TBitmap& bitmap, const TExtras& extras, TPhotoState& state,
               std::string* rejection = nullptr, bool profileWritten = false, int threads = 1);

// The metadata to write beside written, made true for it: the orientation says 1 after a turn,
// the pixel sizes say the written size, a thumbnail that no longer shows the picture
// (turned, transposed or converted) is dropped, a profile that does not fit RGB pixels is dropped.
// transposed: the operation mirrored the picture about its diagonal. dropLocation: the GPS
// directory and the XMP location properties are left out.
TPictureMetadata KeptMetadata(const TPhotoState& state, const TBitmap& written, bool transposed,
                              bool dropLocation = false);
// The same for a picture of width x height written without being held whole.
TPictureMetadata KeptMetadata(const TPhotoState& state, int width, int height, bool transposed,
                              bool dropLocation = false);

// Gives target the time source's photo was taken (TExtras::FileTimeTaken), or with keepDates
// and no such time, source's modification time.
void SetOutputTime(const TPhotoState& state, const std::string& source, const std::string& target, bool keepDates);

// True when the worker writes a JPEG XL output straight from a JPEG source's own DCT
// coefficients: the extra is on and the picture stands as read (pixelsAsRead: no operation or
// size rule changed it) and was neither turned nor colour-converted on the load.
bool RecompressesJpeg(const TExtras& extras, const TPhotoState& state, bool pixelsAsRead);

// Writes target (a JPEG XL name) from source's bytes when source is a JPEG by its content,
// recompressed losslessly; keepMetadata as for RecompressJPEGToJXLFile. False, with nothing
// written, when source is no JPEG or one libjxl cannot recompress (arithmetic-coded, CMYK...),
// so the caller writes the pixels instead; a failure to place the file throws as other writers do.
// memory not null: the file's bytes go there and nothing is written.
// Writes a 16-bit PNG source's own samples into the PNG target, with metadata (null: none); false
// without writing for a source the deep path does not take (see LoadDeepPNGFromBuffer) or a write
// libpng refused, so that the 8-bit path writes it. A failure to place the file throws.
bool WriteDeepPngAsRead(const std::string& source, const std::string& target, const TPictureMetadata* metadata);
bool WriteJpegAsJxl(const std::string& source, const std::string& target, bool keepMetadata,
                    std::string* memory = nullptr);

}  // namespace kavlo
