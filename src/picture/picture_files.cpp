#include "picture/picture_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "picture/bitmap_files.h"
#include "picture/name_rules.h"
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

// rejection null: the bitmap reader's text is shown; otherwise it is stored there instead.
bool LoadPicture(const std::string& fileName, TBitmap& bitmap, std::string* rejection) {
  if (!FileExists(fileName)) {
    // Why it cannot be read: gone, out of reach, or not a file.
    struct stat st {};
    SetLastFileError(::stat(fileName.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0);
    return false;
  }
  const std::string ext = UpperCaseAscii(ExtractFileExt(fileName));
  try {
    if (ext == ".BMP") {
      try {
        LoadBitmapFile(fileName, bitmap);
        return true;
      } catch (const Exception& e) {
        // A rejected bitmap file is the one failure the user is told about here.
        if (rejection != nullptr) {
          *rejection = e.Message();
        } else {
          ShowMessage(e.Message());
        }
        return false;
      }
    }
    // The picture classes read into an object of their own; the caller's bitmap takes over its
    // pixels only after a successful read, so a failure leaves it untouched. The picture no
    // longer comes from an OS/2 bitmap file, so the bitmap loses that mark.
    if (ext == ".JPG" || ext == ".JPEG") {
      TJPGImage image;
      image.LoadJPG(fileName);
      bitmap.TakeOver(image);
      bitmap.SetOS2Format(false);
      return true;
    }
    if (ext == ".TGA") {
      TTGAImage image;
      image.LoadTGA(fileName);
      bitmap.TakeOver(image);
      bitmap.SetOS2Format(false);
      return true;
    }
    if (ext == ".PNG") {
      TPNGImage image;
      image.LoadPNG(fileName);
      bitmap.TakeOver(image);
      bitmap.SetOS2Format(false);
      return true;
    }
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

}  // namespace

bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap) {
  return LoadPicture(fileName, bitmap, nullptr);
}

bool LoadPictureFile(const std::string& fileName, TBitmap& bitmap, std::string& rejection) {
  return LoadPicture(fileName, bitmap, &rejection);
}

bool SavePictureFile(const std::string& fileName, const TBitmap& bitmap) {
  const TSaveSettings& settings = SaveSettings();
  return SavePictureFileAs(ApplyNameRules(fileName, settings.Transliterate.load(), settings.SpaceRule.load()), bitmap);
}

bool SavePictureFileAs(const std::string& target, const TBitmap& bitmap) {
  const TSaveSettings& settings = SaveSettings();
  const std::string ext = UpperCaseAscii(ExtractFileExt(target));
  if (ext == ".BMP") {
    try {
      SaveBitmapFile(target, bitmap);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  if (ext == ".JPG") {
    try {
      TJPGImage::WriteJPG(bitmap, target, settings.JpegQuality.load());
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // Targa and PNG writer failures reach the caller with the writer's message.
  if (ext == ".TGA") {
    TTGAImage::WriteTGA(bitmap, target);
    return true;
  }
  if (ext == ".PNG") {
    TPNGImage::WritePNG(bitmap, target);
    return true;
  }
  return false;
}

bool IsReadablePictureName(const std::string& fileName) {
  const std::string ext = UpperCaseAscii(ExtractFileExt(fileName));
  return ext == ".BMP" || ext == ".JPG" || ext == ".JPEG" || ext == ".TGA" || ext == ".PNG";
}

}  // namespace kavlo
