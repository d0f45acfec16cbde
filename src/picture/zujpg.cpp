// Placeholder until the codec lands; replaced by the real reader and writer.
#include "picture/zujpg.h"
#include "platform/exception.h"
namespace kavlo {
void TJPGImage::LoadJPG(const std::string&) { throw Exception("JPEG files are not built yet"); }
bool TJPGImage::SaveJPG(const std::string& f) { WriteJPG(*this, f, Quality); return true; }
void TJPGImage::LoadJPGFromBuffer(const uint8_t*, size_t) { throw Exception("JPEG files are not built yet"); }
void TJPGImage::WriteJPG(const TBitmap&, const std::string&, int32_t) { throw Exception("JPEG files are not built yet"); }
}  // namespace kavlo
