#pragma once
// The only way the rest of the program reads or writes picture files. The format is chosen by
// the extension of the file name (ASCII upper-cased): .BMP, .JPG/.JPEG, .TGA, .PNG.
#include <atomic>
#include <string>

#include "platform/bitmap.h"

namespace kavlo {

// Values the save reads at the moment it runs, from any thread. The front end keeps them equal
// to its controls: the JPEG quality, the transliteration switch and the space rule
// (0 keep, 1 remove, 2 replace by "_", anything else: leave alone).
struct TSaveSettings {
  std::atomic<int> JpegQuality{100};
  std::atomic<bool> Transliterate{false};
  std::atomic<int> SpaceRule{0};
};
TSaveSettings& SaveSettings();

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

// Writes bitmap under fileName after the name rules (transliteration, then the space rule).
// True when written; False for an unknown extension (".JPEG" included) or a failed bitmap or
// JPEG write. A failure of the Targa or PNG writer is thrown as Exception with its message.
// The bitmap is never modified.
bool SavePictureFile(const std::string& fileName, const TBitmap& bitmap);
// The same for a name the rules were already applied to: writes exactly finalName.
bool SavePictureFileAs(const std::string& finalName, const TBitmap& bitmap);

}  // namespace kavlo
