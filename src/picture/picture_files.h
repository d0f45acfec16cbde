// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The only way the rest of the program reads or writes picture files. The format is chosen by
// the extension of the file name (ASCII upper-cased): .BMP, .JPG/.JPEG, .TGA, .PNG, and today's
// .WEBP, .TIF/.TIFF, .GIF, .HEIC/.HEIF, .AVIF. A file with one of these extensions whose first
// bytes carry another readable format's signature is read as that format (pictures saved from a
// browser as .jpg are often WebP or PNG); Targa has no signature and goes by its extension.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture_metadata.h"
#include "platform/bitmap.h"

namespace kavlo {

// Values the save reads at the moment it runs, from any thread. The front end keeps them equal
// to its controls: the JPEG quality, the transliteration switch and the space rule
// (0 keep, 1 remove, 2 replace by "_", anything else: leave alone).
struct TSaveSettings {
  std::atomic<int> JpegQuality{100};
  std::atomic<bool> Transliterate{false};
  std::atomic<int> SpaceRule{0};
  // The quality control's value before the JPEG-only safe-saving cap; WebP and AVIF use it.
  std::atomic<int> Quality{100};
};

// Writer choices a caller passes with each picture (the worker takes them from its snapshot).
struct TSaveOptions {
  bool WebPLossless = false;  // WebP is written lossless; the quality is then not used
  int Threads = 1;            // threads the writer may use (the AVIF encoder takes at least 2)
};
TSaveSettings& SaveSettings();

enum class TPictureKind { None, Bitmap, Jpeg, Targa, Png, WebP, Tiff, Gif, Heif };
// The format a file name's extension names for reading (None for any other extension).
TPictureKind PictureKindOfName(const std::string& fileName);
// The format whose signature the first bytes of a file carry (None when no known one does).
TPictureKind PictureKindOfContent(const uint8_t* data, size_t size);

// True when a picture was read into bitmap. Never throws. A missing file or an unknown
// extension gives False and leaves the bitmap untouched; so does a reader's failure. A bitmap
// file the reader rejects shows the reader's text through ShowMessage first.
// True when the file name's extension is one LoadPictureFile reads; the one list of them, also
// used to pick pictures out of a folder.
bool IsReadablePictureName(const std::string& fileName);

bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap);
// The same without any message: the text of a rejected bitmap file goes to rejection instead
// (left as it was on every other path), for callers that must not wait on a box.
bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap, std::string& rejection);
// The same, also giving the file's metadata blocks where its reader finds them (JPEG, PNG);
// exifOnly asks for the EXIF block alone, which is all turning a picture upright needs.
bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap, TPictureMetadata* metadata,
                     bool exifOnly = false, std::string* rejection = nullptr);
// Why the last LoadPictureFile of this thread failed, in the reader's own (English) words, such
// as "TIFF: truncated"; empty after a success, a missing file or an unknown extension.
const std::string& LoadFailureReason();

// True when the writer that fileName's extension chooses puts an ICC profile in the file.
bool CarriesIccProfile(const std::string& fileName);

// The reader's warning about the picture this thread loaded last: empty when there was none,
// else a fixed text (such as kEndedEarlyText). The picture was read all the same.
const std::string& LastLoadWarning();
inline constexpr const char* kEndedEarlyText =
    "Файл обрывается раньше конца картинки; недостающая часть картинки заполнена.";

// Writes bitmap under fileName after the name rules (transliteration, then the space rule).
// True when written; False for an unknown extension (".JPEG" included) or a failed bitmap,
// JPEG, WebP (.WEBP), TIFF (.TIF/.TIFF) or AVIF (.AVIF) write. A failure of the Targa or PNG
// writer is thrown as Exception with its message. The bitmap is never modified.
bool SavePictureFile(const std::string& fileName, const TBitmap& bitmap, const TSaveOptions& options = {});
// The same for a name the rules were already applied to: writes exactly finalName.
bool SavePictureFileAs(const std::string& finalName, const TBitmap& bitmap);
// With metadata for the formats that carry it (JPEG, PNG, WebP, TIFF, AVIF); Bitmap and Targa
// write none. options
// choose among a format's own ways of writing (WebP lossless).
bool SavePictureFileAs(const std::string& finalName, const TBitmap& bitmap, const TPictureMetadata* metadata,
                       const TSaveOptions& options = {});

}  // namespace kavlo
