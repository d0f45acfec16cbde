// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picture_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "picture/name_rules.h"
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

thread_local std::string lastLoadFailure;
thread_local std::string lastLoadWarning;
thread_local int lastPreviewWidth = 0;
thread_local int lastPreviewHeight = 0;

// rejection null: the text of a format that tells its failures is shown; otherwise it is stored
// there instead. metadata null: no metadata blocks are read.
bool LoadPicture(const std::string& fileName, TBitmap& bitmap, std::string* rejection,
                 TPictureMetadata* metadata, bool exifOnly) {
  lastLoadFailure.clear();
  lastLoadWarning.clear();
  lastPreviewWidth = lastPreviewHeight = 0;
  if (!FileExists(fileName)) {
    // Why it cannot be read: gone, out of reach, or not a file.
    struct stat st {};
    SetLastFileError(::stat(fileName.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0);
    return false;
  }
  const TPictureFormat* format = PictureFormatOfName(fileName);
  if (format == nullptr) return false;
  TFileBytes file;
  try {
    file = ReadWholeFile(fileName);
  } catch (const Exception& e) {
    lastLoadFailure = e.Message();
    if (format->TellsRejection) Reject(e.Message(), rejection);
    return false;
  }
  format = ReadingFormat(format, PictureFormatOfContent(file.data(), file.size()));
  // The reader reads into an object of its own; the caller's bitmap takes over its pixels only
  // after a successful read, so a failure leaves it untouched. The OS/2 mark goes with the
  // picture: only a bitmap file read as OS/2 sets it.
  try {
    TBitmap picture;
    TLoadRequest request;
    request.Metadata = metadata;
    request.ExifOnly = exifOnly;
    request.FileName = fileName;
    request.RawPreview = ThreadReadChoices().RawPreview;
    format->Load(file.data(), file.size(), picture, request);
    // The reader has turned the picture as its own boxes say; EXIF must not turn it again.
    if (format->Orients && metadata != nullptr) metadata->Oriented = true;
    lastLoadWarning = request.Warning;
    lastPreviewWidth = request.PreviewWidth;
    lastPreviewHeight = request.PreviewHeight;
    const bool os2 = picture.OS2Format();
    bitmap.TakeOver(picture);
    bitmap.SetOS2Format(os2);
    return true;
  } catch (const Exception& e) {
    lastLoadFailure = e.Message();
    if (format->TellsRejection) Reject(e.Message(), rejection);
    return false;
  } catch (const std::exception&) {
    lastLoadFailure = "out of memory";
    return false;
  }
}

}  // namespace

const std::string& LoadFailureReason() { return lastLoadFailure; }
const std::string& LastLoadWarning() { return lastLoadWarning; }

bool LastLoadWasPreview(int& width, int& height) {
  width = lastPreviewWidth;
  height = lastPreviewHeight;
  return width > 0;
}

TReadChoices& ThreadReadChoices() {
  thread_local TReadChoices choices;
  return choices;
}

bool IsReadablePictureName(const std::string& fileName) { return PictureFormatOfName(fileName) != nullptr; }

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

bool SavePictureFile(const std::string& fileName, const TBitmap& bitmap, const TSaveRequest& request) {
  const TSaveSettings& settings = SaveSettings();
  return SavePictureFileAs(ApplyNameRules(fileName, settings.Transliterate.load(), settings.SpaceRule.load()), bitmap,
                           request);
}

bool SavePictureFileAs(const std::string& target, const TBitmap& bitmap, const TSaveRequest& request) {
  const TPictureFormat* format = WritableFormatOfName(target);
  return format != nullptr && SavePictureFileAs(*format, target, bitmap, request);
}

bool SavePictureFileAs(const TPictureFormat& format, const std::string& target, const TBitmap& bitmap,
                       const TSaveRequest& request) {
  if (format.Save == nullptr) return false;
  // Targa and PNG writer failures reach the caller with the writer's message.
  if (format.SaveThrows) {
    format.Save(bitmap, target, request);
    return true;
  }
  try {
    format.Save(bitmap, target, request);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kavlo
