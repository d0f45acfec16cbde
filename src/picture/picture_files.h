// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The only way the rest of the program reads or writes picture files. A file is read by the
// format its extension names (ASCII upper-cased) in the table of picture/format_table.h, unless
// its first bytes carry another readable format's signature (pictures saved from a browser as
// .jpg are often WebP or PNG); Targa has no signature and goes by its extension.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/format_table.h"
#include "picture/picture_format.h"
#include "picture/picture_metadata.h"
#include "platform/bitmap.h"

namespace kavlo {

// The name rules the save applies at the moment it runs, read from any thread. The front end
// keeps them equal to its controls: the transliteration switch and the space rule
// (0 keep, 1 remove, 2 replace by "_", anything else: leave alone). The output naming in
// convert/ reads them too, to know the name a save will give.
struct TSaveSettings {
  std::atomic<bool> Transliterate{false};
  std::atomic<int> SpaceRule{0};
};
TSaveSettings& SaveSettings();

// True when the file name's extension is one LoadPictureFile reads (a format of the table has
// it), also used to pick pictures out of a folder.
bool IsReadablePictureName(const std::string& fileName);

// True when a picture was read into bitmap. Never throws. A missing file or an unknown
// extension gives False and leaves the bitmap untouched; so does a reader's failure. A bitmap
// file the reader rejects shows the reader's text through ShowMessage first.
bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap);
// The same without any message: the text of a rejected bitmap file goes to rejection instead
// (left as it was on every other path), for callers that must not wait on a box.
bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap, std::string& rejection);
// The same, also giving the file's metadata blocks where its reader finds them;
// exifOnly asks for the EXIF block alone, which is all turning a picture upright needs.
bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap, TPictureMetadata* metadata,
                     bool exifOnly = false, std::string* rejection = nullptr);
// Why the last LoadPictureFile of this thread failed, in the reader's own (English) words, such
// as "TIFF: truncated"; empty after a success, a missing file or an unknown extension.
const std::string& LoadFailureReason();

// The reader's warning about the picture this thread loaded last: empty when there was none,
// else a fixed text (such as kEndedEarlyText). The picture was read all the same.
const std::string& LastLoadWarning();
// The picture this thread loaded last is a camera raw file's embedded preview, given in place of
// raw data LibRaw could not develop: true with the preview's size.
bool LastLoadWasPreview(int& width, int& height);

// What this thread's loads ask of the readers besides the file, set by the worker from its choices.
struct TReadChoices {
  bool RawPreview = false;  // camera raw files are read as their embedded previews
};
TReadChoices& ThreadReadChoices();

// Writes bitmap under fileName after the name rules (transliteration, then the space rule), in
// the format whose SaveExtensions hold the name's extension. True when written; False for an
// extension no format writes (".JPEG" included) or a failed write, except that a format marked
// SaveThrows (Targa, PNG) lets its writer's Exception through. The bitmap is never modified.
bool SavePictureFile(const std::string& fileName, const TBitmap& bitmap, const TSaveRequest& request = {});
// The same for a name the rules were already applied to: writes exactly finalName.
bool SavePictureFileAs(const std::string& finalName, const TBitmap& bitmap, const TSaveRequest& request = {});
// The same in a format chosen by the caller, whatever finalName's extension.
bool SavePictureFileAs(const TPictureFormat& format, const std::string& finalName, const TBitmap& bitmap,
                       const TSaveRequest& request);

}  // namespace kavlo
