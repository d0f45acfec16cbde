// Placeholder until the codec lands; replaced by the real reader and writer.
#include "picture/zutga.h"
#include "platform/exception.h"
namespace kavlo {
void TTGAImage::LoadTGA(const std::string&) { throw Exception("Targa files are not built yet"); }
void TTGAImage::SaveTGA(const std::string& f) const { WriteTGA(*this, f); }
void TTGAImage::LoadTGAFromBuffer(const uint8_t*, size_t, const std::string&) { throw Exception("Targa files are not built yet"); }
void TTGAImage::WriteTGA(const TBitmap&, const std::string&) { throw Exception("Targa files are not built yet"); }
}  // namespace kavlo
