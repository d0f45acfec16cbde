// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picture_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "picture/bitmap_files.h"
#include "picture/gif_files.h"
#include "picture/heif_files.h"
#include "picture/name_rules.h"
#include "picture/tiff_files.h"
#include "picture/webp_files.h"
#include "picture/zujpg.h"
#include "picture/zupng.h"
#include "picture/zutga.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/message.h"
#include "platform/paths.h"

namespace kavlo {

TSaveSettings& SaveSettings() {
  static TSaveSettings settings;
  return settings;
}

namespace {

void Reject(const std::string& text, std::string* rejection) {
  if (rejection != nullptr) {
    *rejection = text;
  } else {
    ShowMessage(text);
  }
}

bool StartsWith(const uint8_t* data, size_t size, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  return size >= at + n && std::memcmp(data + at, text, n) == 0;
}

// The brands of an ISO base media file ("ftyp" box) that libheif reads: HEIF stills and
// sequences with HEVC, AV1 or any coding (mif1/msf1).
bool IsHeifBrand(const uint8_t* brand) {
  static const char* const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                        "mif1", "msf1", "avif", "avis"};
  for (const char* b : kBrands)
    if (std::memcmp(brand, b, 4) == 0) return true;
  return false;
}

bool IsHeif(const uint8_t* data, size_t size) {
  if (!StartsWith(data, size, 4, "ftyp") || size < 16) return false;
  const uint32_t boxSize = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
  if (IsHeifBrand(data + 8)) return true;
  // Compatible brands follow the major brand and its version, up to the end of the box.
  const size_t end = boxSize < size ? boxSize : size;
  for (size_t at = 16; at + 4 <= end; at += 4)
    if (IsHeifBrand(data + at)) return true;
  return false;
}

}  // namespace

TPictureKind PictureKindOfName(const std::string& fileName) {
  const std::string ext = UpperCaseAscii(ExtractFileExt(fileName));
  if (ext == ".BMP") return TPictureKind::Bitmap;
  if (ext == ".JPG" || ext == ".JPEG") return TPictureKind::Jpeg;
  if (ext == ".TGA") return TPictureKind::Targa;
  if (ext == ".PNG") return TPictureKind::Png;
  if (ext == ".WEBP") return TPictureKind::WebP;
  if (ext == ".TIF" || ext == ".TIFF") return TPictureKind::Tiff;
  if (ext == ".GIF") return TPictureKind::Gif;
  if (ext == ".HEIC" || ext == ".HEIF" || ext == ".AVIF") return TPictureKind::Heif;
  return TPictureKind::None;
}

TPictureKind PictureKindOfContent(const uint8_t* data, size_t size) {
  if (StartsWith(data, size, 0, "\xFF\xD8\xFF")) return TPictureKind::Jpeg;
  if (StartsWith(data, size, 0, "\x89PNG\r\n\x1A\n")) return TPictureKind::Png;
  if (StartsWith(data, size, 0, "BM")) return TPictureKind::Bitmap;
  if (StartsWith(data, size, 0, "RIFF") && StartsWith(data, size, 8, "WEBP")) return TPictureKind::WebP;
  if (StartsWith(data, size, 0, "GIF87a") || StartsWith(data, size, 0, "GIF89a")) return TPictureKind::Gif;
  // Classic and big TIFF, either byte order (the "\0" of a literal ends it, so compare bytes).
  static const uint8_t kTiff[4][4] = {{'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
  for (const auto& t : kTiff)
    if (size >= 4 && std::memcmp(data, t, 4) == 0) return TPictureKind::Tiff;
  if (IsHeif(data, size)) return TPictureKind::Heif;
  return TPictureKind::None;
}

namespace {

thread_local std::string lastLoadFailure;
thread_local std::string lastLoadWarning;

// rejection null: the bitmap reader's text is shown; otherwise it is stored there instead.
// metadata null: no metadata blocks are read.
bool LoadPicture(const std::string& fileName, TBitmap& bitmap, std::string* rejection,
                 TPictureMetadata* metadata, bool exifOnly) {
  lastLoadFailure.clear();
  lastLoadWarning.clear();
  if (!FileExists(fileName)) {
    // Why it cannot be read: gone, out of reach, or not a file.
    struct stat st {};
    SetLastFileError(::stat(fileName.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0);
    return false;
  }
  TPictureKind kind = PictureKindOfName(fileName);
  if (kind == TPictureKind::None) return false;
  TFileBytes file;
  try {
    file = ReadWholeFile(fileName);
  } catch (const Exception& e) {
    lastLoadFailure = e.Message();
    // A bitmap file that cannot be read is the one failure the user is told about here.
    if (kind == TPictureKind::Bitmap) Reject(e.Message(), rejection);
    return false;
  }
  if (const TPictureKind content = PictureKindOfContent(file.data(), file.size()); content != TPictureKind::None)
    kind = content;
  const uint8_t* data = file.data();
  const size_t size = file.size();
  if (kind == TPictureKind::Bitmap) {
    try {
      LoadBitmapFromBuffer(data, size, bitmap);
      return true;
    } catch (const Exception& e) {
      lastLoadFailure = e.Message();
      Reject(e.Message(), rejection);
      return false;
    } catch (const std::exception&) {
      lastLoadFailure = "out of memory";
      return false;
    }
  }
  // Every other reader reads into an object of its own; the caller's bitmap takes over its
  // pixels only after a successful read, so a failure leaves it untouched. The picture no
  // longer comes from an OS/2 bitmap file, so the bitmap loses that mark.
  try {
    TBitmap picture;
    switch (kind) {
      case TPictureKind::Jpeg: {
        TJPGImage image;
        image.LoadJPGFromBuffer(data, size, metadata);
        if (image.EndedEarly) lastLoadWarning = kEndedEarlyText;
        picture.TakeOver(image);
        break;
      }
      case TPictureKind::Targa: {
        TTGAImage image;
        image.LoadTGAFromBuffer(data, size, fileName);
        picture.TakeOver(image);
        break;
      }
      case TPictureKind::Png: {
        TPNGImage image;
        image.LoadPNGFromBuffer(data, size, metadata, exifOnly);
        picture.TakeOver(image);
        break;
      }
      case TPictureKind::WebP: LoadWebPFromBuffer(data, size, picture, metadata); break;
      case TPictureKind::Tiff: LoadTIFFFromBuffer(data, size, picture, metadata); break;
      case TPictureKind::Gif: LoadGIFFromBuffer(data, size, picture); break;
      case TPictureKind::Heif:
        LoadHEIFFromBuffer(data, size, picture, metadata);
        // libheif has already turned the picture as its own boxes say; EXIF must not turn it again.
        if (metadata != nullptr) metadata->Oriented = true;
        break;
      default: return false;
    }
    bitmap.TakeOver(picture);
    bitmap.SetOS2Format(false);
    return true;
  } catch (const Exception& e) {
    lastLoadFailure = e.Message();
    return false;
  } catch (const std::exception&) {
    lastLoadFailure = "out of memory";
    return false;
  }
}

}  // namespace

const std::string& LoadFailureReason() { return lastLoadFailure; }
const std::string& LastLoadWarning() { return lastLoadWarning; }

bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap) {
  return LoadPicture(fileName, bitmap, nullptr, nullptr, false);
}

bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap, std::string& rejection) {
  return LoadPicture(fileName, bitmap, &rejection, nullptr, false);
}

bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap, TPictureMetadata* metadata, bool exifOnly,
                     std::string* rejection) {
  return LoadPicture(fileName, bitmap, rejection, metadata, exifOnly);
}

bool SavePictureFile(const std::string& fileName, const TBitmap& bitmap, const TSaveOptions& options) {
  const TSaveSettings& settings = SaveSettings();
  return SavePictureFileAs(ApplyNameRules(fileName, settings.Transliterate.load(), settings.SpaceRule.load()), bitmap, nullptr,
                           options);
}

bool CarriesIccProfile(const std::string& fileName) {
  const std::string ext = UpperCaseAscii(ExtractFileExt(fileName));
  return ext == ".JPG" || ext == ".PNG" || ext == ".WEBP" || ext == ".TIF" || ext == ".TIFF" || ext == ".AVIF";
}

bool SavePictureFileAs(const std::string& target, const TBitmap& bitmap) {
  return SavePictureFileAs(target, bitmap, nullptr);
}

bool SavePictureFileAs(const std::string& target, const TBitmap& bitmap, const TPictureMetadata* metadata,
                       const TSaveOptions& options) {
  const TSaveSettings& settings = SaveSettings();
  const std::string ext = UpperCaseAscii(ExtractFileExt(target));
  // Targa and PNG writer failures reach the caller with the writer's message.
  if (ext == ".TGA") {
    TTGAImage::WriteTGA(bitmap, target);
    return true;
  }
  if (ext == ".PNG") {
    TPNGImage::WritePNG(bitmap, target, metadata);
    return true;
  }
  try {
    if (ext == ".BMP") {
      SaveBitmapFile(target, bitmap);
    } else if (ext == ".JPG") {
      TJPGImage::WriteJPG(bitmap, target, settings.JpegQuality.load(), metadata);
    } else if (ext == ".WEBP") {
      SaveWebPFile(bitmap, target, settings.Quality.load(), options.WebPLossless, metadata);
    } else if (ext == ".TIF" || ext == ".TIFF") {
      SaveTIFFFile(bitmap, target, metadata);
    } else if (ext == ".AVIF") {
      SaveAVIFFile(bitmap, target, settings.Quality.load(), metadata, options.Threads);
    } else {
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsReadablePictureName(const std::string& fileName) { return PictureKindOfName(fileName) != TPictureKind::None; }

}  // namespace kavlo
