// Placeholder until the bitmap-file reader and writer land.
#include "picture/bitmap_files.h"
#include "platform/exception.h"
#include "platform/file_io.h"
namespace kavlo {
void LoadBitmapFromBuffer(const uint8_t*, size_t, TBitmap&) { throw Exception("Bitmap image is not valid"); }
void LoadBitmapFile(const std::string& fileName, TBitmap& bitmap) {
  auto bytes = ReadWholeFile(fileName);
  LoadBitmapFromBuffer(bytes.data(), bytes.size(), bitmap);
}
void SaveBitmapFile(const std::string& fileName, const TBitmap&) { throw Exception("Cannot create file " + fileName); }
}  // namespace kavlo
