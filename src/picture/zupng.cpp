// Placeholder until the codec lands; replaced by the real reader and writer.
#include "picture/zupng.h"
#include "platform/exception.h"
namespace kavlo {
TPNGImage::TPNGImage() = default;
TPNGImage::~TPNGImage() = default;
void TPNGImage::LoadPNG(const std::string&) { throw Exception("PNG files are not built yet"); }
void TPNGImage::SavePNG(const std::string& f) const { WritePNG(*this, f); }
void TPNGImage::LoadPNGFromBuffer(const uint8_t*, size_t) { throw Exception("PNG files are not built yet"); }
void TPNGImage::WritePNG(const TBitmap&, const std::string&) { throw Exception("PNG files are not built yet"); }
void TPNGImage::SwapRedBlue(uint8_t*, int, int, int) {}
}  // namespace kavlo
