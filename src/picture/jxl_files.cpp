// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/jxl_files.h"

#include <jxl/decode.h>
#include <jxl/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/library_messages.h"
#include "picture/library_support.h"
#include "picture/metadata_blocks.h"
#include "platform/exception.h"
#include "platform/file_io.h"

namespace kavlo {

namespace {

// Stages of a read: basic info (size cap) -> colour encoding of the decoded pixels -> boxes
// (Exif, XMP; Brotli-compressed ones unpacked by libjxl) -> the first frame into a buffer of
// RGB(A), grey(+alpha), or floats for deeper samples -> its rows copied into the picture.
// libjxl runs on the calling thread: pictures are decoded one per worker already.

[[noreturn]] void FailJxl(const std::string& what) { throw Exception("JPEG XL: " + what); }

struct TJxlDeleter {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
  void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};
template <typename T>
using TJxlPtr = std::unique_ptr<T, TJxlDeleter>;

// A metadata box larger than this is passed over: no real EXIF or XMP comes near it, and a small
// Brotli-compressed box must not unpack into all the memory there is.
constexpr size_t kMaxBoxBytes = size_t{64} << 20;

bool IsPlainSrgb(const JxlColorEncoding& c) {
  // A gamma of the display's own (what cjxl makes of a PNG's gAMA 0.45455) reads as the PNG
  // reader reads that PNG: as sRGB.
  const bool srgbTransfer = c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB ||
                            (c.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA && IsDisplayGamma(c.gamma));
  const bool d65 = c.white_point == JXL_WHITE_POINT_D65;
  if (c.color_space == JXL_COLOR_SPACE_GRAY) return srgbTransfer && d65;
  return c.color_space == JXL_COLOR_SPACE_RGB && srgbTransfer && d65 && c.primaries == JXL_PRIMARIES_SRGB;
}

// The profile of the pixels the decoder gives; empty for plain sRGB, which every reader assumes.
std::string DataProfile(const JxlDecoder* dec) {
  JxlColorEncoding encoding;
  if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS &&
      IsPlainSrgb(encoding))
    return {};
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0)
    return {};
  std::string icc(size, '\0');
  if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, reinterpret_cast<uint8_t*>(icc.data()),
                                     size) != JXL_DEC_SUCCESS)
    return {};
  return icc;
}

// Collects the contents of the first Exif and the first "xml " box.
class TBoxReader {
 public:
  explicit TBoxReader(JxlDecoder* dec) : dec_(dec) {}

  void Start(TPictureMetadata& metadata) {
    Finish(metadata);
    JxlBoxType type;
    if (JxlDecoderGetBoxType(dec_, type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
    target_ = nullptr;
    if (std::memcmp(type, "Exif", 4) == 0 && metadata.Exif.empty() && !exifSeen_) {
      exifSeen_ = true;
      target_ = &exif_;
    } else if (std::memcmp(type, "xml ", 4) == 0 && metadata.Xmp.empty()) {
      target_ = &metadata.Xmp;
    }
    if (!target_) return;
    bytes_.assign(4096, '\0');
    used_ = 0;
    SetBuffer();
  }

  void More() {
    if (!target_) return;
    used_ = bytes_.size() - JxlDecoderReleaseBoxBuffer(dec_);
    if (bytes_.size() >= kMaxBoxBytes) {
      target_ = nullptr;  // not given a buffer again, the decoder passes over the rest
      bytes_.clear();
      return;
    }
    bytes_.resize(std::min(kMaxBoxBytes, bytes_.size() * 2));
    SetBuffer();
  }

  // Ends the box being collected (at the next box or at the end of the file).
  void Finish(TPictureMetadata& metadata) {
    if (target_) {
      bytes_.resize(bytes_.size() - JxlDecoderReleaseBoxBuffer(dec_));
      *target_ = std::move(bytes_);
      target_ = nullptr;
    }
    // An Exif box starts with the 32-bit offset of the TIFF header within the rest.
    if (!exif_.empty() && metadata.Exif.empty()) {
      if (exif_.size() >= 4) {
        const uint32_t offset = (uint32_t(uint8_t(exif_[0])) << 24) | (uint32_t(uint8_t(exif_[1])) << 16) |
                                (uint32_t(uint8_t(exif_[2])) << 8) | uint8_t(exif_[3]);
        if (offset <= exif_.size() - 4) metadata.Exif = exif_.substr(4 + offset);
      }
      exif_.clear();
    }
    bytes_.clear();
  }

 private:
  void SetBuffer() {
    if (JxlDecoderSetBoxBuffer(dec_, reinterpret_cast<uint8_t*>(bytes_.data()) + used_, bytes_.size() - used_) !=
        JXL_DEC_SUCCESS) {
      target_ = nullptr;
      bytes_.clear();
    }
  }

  JxlDecoder* dec_;
  std::string* target_ = nullptr;
  std::string bytes_;
  std::string exif_;
  size_t used_ = 0;
  bool exifSeen_ = false;
};

uint8_t FloatLevel(float v) {
  if (!(v > 0.0f)) return 0;  // NaN included
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// One row of the decoded buffer (channels samples a pixel, grey or RGB, then alpha) as B,G,R(,A).
void CopyRow(const uint8_t* source, bool deep, int channels, bool grey, uint8_t* target, int width, bool alpha) {
  const int bytesPerPixel = alpha ? 4 : 3;
  for (int x = 0; x < width; ++x, target += bytesPerPixel) {
    uint8_t s[4];
    for (int c = 0; c < channels; ++c) {
      if (deep) {
        float f;
        std::memcpy(&f, source + (size_t{static_cast<size_t>(x)} * channels + c) * 4, 4);
        s[c] = FloatLevel(f);
      } else {
        s[c] = source[size_t{static_cast<size_t>(x)} * channels + c];
      }
    }
    if (grey) {
      target[0] = target[1] = target[2] = s[0];
      if (alpha) target[3] = s[1];
    } else {
      target[0] = s[2];
      target[1] = s[1];
      target[2] = s[0];
      if (alpha) target[3] = s[3];
    }
  }
}

}  // namespace

bool IsJXLContent(const uint8_t* data, size_t size) {
  const JxlSignature signature = JxlSignatureCheck(data, size);
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

float JXLDistanceOfQuality(int quality) {
  if (quality >= 100) return 0.0f;
  if (quality >= 30) return 0.1f + static_cast<float>(100 - quality) * 0.09f;
  const double q = quality;
  return static_cast<float>(53.0 / 3000.0 * q * q - 23.0 / 20.0 * q + 25.0);
}

namespace {

// One read. closeInput tells libjxl the data is all there is: a file that ends early is then
// damaged to it, where with the input left open it asks for more.
void DecodeJxl(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata, int64_t maxPixels,
               bool closeInput) {
  TJxlPtr<JxlDecoder> dec(JxlDecoderCreate(nullptr));
  if (!dec) FailJxl("out of memory");
  int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;
  if (metadata) events |= JXL_DEC_BOX;
  if (JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetUnpremultiplyAlpha(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      (metadata && JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS))
    FailJxl("library refused the settings");
  if (JxlDecoderSetInput(dec.get(), data, size) != JXL_DEC_SUCCESS) FailJxl("library refused the input");
  if (closeInput) JxlDecoderCloseInput(dec.get());

  TPictureMetadata found;
  TBoxReader boxes(dec.get());
  JxlBasicInfo info{};
  JxlPixelFormat format{};
  bool grey = false, alpha = false, deep = false, haveInfo = false, haveImage = false;
  int channels = 0;
  std::vector<uint8_t> pixels;
  for (bool done = false; !done;) {
    switch (JxlDecoderProcessInput(dec.get())) {
      case JXL_DEC_ERROR: FailJxl("damaged data");
      case JXL_DEC_NEED_MORE_INPUT: FailJxl("file cut short");
      case JXL_DEC_BASIC_INFO:
        if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) FailJxl("damaged header");
        CheckPictureSize(info.xsize, info.ysize, maxPixels);
        grey = info.num_color_channels == 1;
        alpha = info.alpha_bits > 0;
        deep = info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0;
        channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
        format = {static_cast<uint32_t>(channels), deep ? JXL_TYPE_FLOAT : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        haveInfo = true;
        break;
      case JXL_DEC_COLOR_ENCODING: {
        // A lossy file made from pixels with an ICC profile would come out as linear sRGB, which
        // 8 bits a sample cannot hold without banding: plain sRGB is asked for instead.
        JxlColorEncoding original;
        if (!info.uses_original_profile &&
            JxlDecoderGetColorAsEncodedProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) !=
                JXL_DEC_SUCCESS) {
          JxlColorEncoding srgb;
          JxlColorEncodingSetToSRGB(&srgb, grey ? JXL_TRUE : JXL_FALSE);
          JxlDecoderSetPreferredColorProfile(dec.get(), &srgb);
        }
        if (metadata) found.Icc = DataProfile(dec.get());
        break;
      }
      case JXL_DEC_BOX: boxes.Start(found); break;
      case JXL_DEC_BOX_NEED_MORE_OUTPUT: boxes.More(); break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        if (!haveInfo) FailJxl("damaged header");
        size_t bytes = 0;
        if (JxlDecoderImageOutBufferSize(dec.get(), &format, &bytes) != JXL_DEC_SUCCESS) FailJxl("damaged header");
        pixels.resize(bytes);
        if (JxlDecoderSetImageOutBuffer(dec.get(), &format, pixels.data(), pixels.size()) != JXL_DEC_SUCCESS)
          FailJxl("damaged header");
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        haveImage = true;
        // Later frames of an animation are not read; nor are boxes after them.
        if (info.have_animation) done = true;
        break;
      case JXL_DEC_SUCCESS: done = true; break;
      default: break;
    }
  }
  if (!haveImage) FailJxl("no picture in the file");
  boxes.Finish(found);

  // The sizes in the header are before the turn the decoder has applied.
  const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
  const int width = static_cast<int>(turned ? info.ysize : info.xsize);
  const int height = static_cast<int>(turned ? info.xsize : info.ysize);
  const size_t rowBytes = static_cast<size_t>(width) * channels * (deep ? 4 : 1);
  if (pixels.size() < rowBytes * static_cast<size_t>(height)) FailJxl("no picture decoded");
  TBitmap result;
  result.SetPixelFormat(alpha ? pf32bit : pf24bit);
  result.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    CopyRow(pixels.data() + rowBytes * static_cast<size_t>(y), deep, channels, grey, result.ScanLine(y), width, alpha);
  if (metadata) {
    found.Oriented = true;
    *metadata = std::move(found);
  }
  picture.TakeOver(result);
}

// libjxl's own trace line ("./lib/jxl/decode.cc:2143: missing input") without its source place.
std::string LibraryReason(const TLibraryMessages& messages) {
  std::string line = messages.LastLine();
  const size_t place = line.find(": ");
  if (place != std::string::npos && line.compare(0, 2, "./") == 0) line.erase(0, place + 2);
  return line;
}

}  // namespace

void LoadJXLFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata,
                       int64_t maxPixels) {
  TLibraryMessages messages;
  try {
    DecodeJxl(data, size, picture, metadata, maxPixels, true);
  } catch (const Exception& e) {
    if (std::strcmp(e.what(), "JPEG XL: damaged data") != 0) throw;
    const std::string reason = LibraryReason(messages);
    // Damaged, or only cut short? The same read with the input left open tells: libjxl then
    // asks for the bytes the file lacks.
    try {
      TBitmap scratch;
      DecodeJxl(data, size, scratch, nullptr, maxPixels, false);
    } catch (const Exception& probe) {
      if (std::strcmp(probe.what(), "JPEG XL: file cut short") == 0) throw;
    }
    FailJxl(reason.empty() ? "damaged data" : "damaged data: " + reason);
  }
}

void LoadJXLFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata) {
  const TFileBytes file = ReadPictureBytes(fileName);
  LoadJXLFromBuffer(file.data(), file.size(), picture, metadata);
}

namespace {

void Check(JxlEncoderStatus status, JxlEncoder* enc, const char* what) {
  if (status == JXL_ENC_SUCCESS) return;
  const JxlEncoderError error = JxlEncoderGetError(enc);
  FailJxl(std::string(what) + (error == JXL_ENC_ERR_NOT_SUPPORTED ? " (not supported)"
                               : error == JXL_ENC_ERR_BAD_INPUT   ? " (bad input)"
                               : error == JXL_ENC_ERR_OOM         ? " (out of memory)"
                                                                  : ""));
}

// Runs the encoder to its end, handing every piece to the safe writer, and puts the file in place.
void WriteOutput(JxlEncoder* enc, const std::string& fileName, std::string* memory = nullptr) {
  TSafeFileWriter file(fileName, memory);
  std::vector<uint8_t> chunk(size_t{1} << 16);
  for (;;) {
    uint8_t* next = chunk.data();
    size_t avail = chunk.size();
    const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
    if (status == JXL_ENC_ERROR) Check(status, enc, "encoder failed");
    const size_t produced = chunk.size() - avail;
    if (produced > 0 && !file.Write(chunk.data(), produced)) throw Exception("Stream write error");
    if (status == JXL_ENC_SUCCESS) break;
  }
  file.Commit();
}

// A box of the given type, uncompressed (readers that know no Brotli still find it).
void AddBox(JxlEncoder* enc, const char* type, const std::string& contents) {
  JxlBoxType boxType;
  std::memcpy(boxType, type, 4);
  Check(JxlEncoderAddBox(enc, boxType, reinterpret_cast<const uint8_t*>(contents.data()), contents.size(), JXL_FALSE),
        enc, "metadata box refused");
}

}  // namespace

void SaveJXLFile(const TBitmap& picture, const std::string& fileName, int quality, bool lossless,
                 const TPictureMetadata* metadata, std::string* memory) {
  const TLibraryMessages quiet;  // libjxl's traces are kept off stderr; the failure tells its own
  TBitmap scratch;
  const TBitmap& source = TrueColourPicture(picture, scratch);
  const bool alpha = source.PixelFormat() == pf32bit;
  const int width = source.Width();
  const int height = source.Height();
  if (width <= 0 || height <= 0) FailJxl("empty picture");

  TJxlPtr<JxlEncoder> owner(JxlEncoderCreate(nullptr));
  JxlEncoder* enc = owner.get();
  if (!enc) FailJxl("out of memory");
  const float distance = lossless ? 0.0f : JXLDistanceOfQuality(quality);
  const bool mathematicallyLossless = distance == 0.0f;

  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<uint32_t>(width);
  info.ysize = static_cast<uint32_t>(height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.alpha_bits = alpha ? 8 : 0;
  info.num_extra_channels = alpha ? 1 : 0;
  // Lossless pixels stay in their own colour space; lossy ones are coded in XYB.
  info.uses_original_profile = mathematicallyLossless ? JXL_TRUE : JXL_FALSE;
  // A kept tag that asks for a turn goes into the codestream, which JPEG XL readers turn by.
  if (metadata) info.orientation = static_cast<JxlOrientation>(ExifOrientation(metadata->Exif));
  Check(JxlEncoderSetBasicInfo(enc, &info), enc, "picture refused");
  if (alpha) {
    JxlExtraChannelInfo alphaInfo;
    JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &alphaInfo);
    alphaInfo.bits_per_sample = 8;
    Check(JxlEncoderSetExtraChannelInfo(enc, 0, &alphaInfo), enc, "alpha refused");
  }
  if (metadata && !metadata->Icc.empty()) {
    Check(JxlEncoderSetICCProfile(enc, reinterpret_cast<const uint8_t*>(metadata->Icc.data()), metadata->Icc.size()),
          enc, "colour profile refused");
  } else {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    // As cjxl marks sRGB pictures (and PNG's sRGB chunk usually does).
    srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
    Check(JxlEncoderSetColorEncoding(enc, &srgb), enc, "colour encoding refused");
  }

  const bool boxes = metadata && (!metadata->Exif.empty() || !metadata->Xmp.empty());
  if (boxes) {
    Check(JxlEncoderUseBoxes(enc), enc, "boxes refused");
    // The Exif box starts with the offset of the TIFF header within the rest: none here.
    if (!metadata->Exif.empty()) AddBox(enc, "Exif", std::string(4, '\0') + metadata->Exif);
    if (!metadata->Xmp.empty()) AddBox(enc, "xml ", metadata->Xmp);
    JxlEncoderCloseBoxes(enc);
  }

  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  if (!settings) FailJxl("out of memory");
  Check(JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, kJxlEffort), enc, "effort refused");
  if (mathematicallyLossless) {
    Check(JxlEncoderSetFrameLossless(settings, JXL_TRUE), enc, "lossless refused");
  } else {
    Check(JxlEncoderSetFrameDistance(settings, distance), enc, "distance refused");
  }

  const int bytesPerPixel = alpha ? 4 : 3;
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
  std::vector<uint8_t> rgb(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    CopySwappedRow(source.ScanLine(y), rgb.data() + rowBytes * static_cast<size_t>(y), width, bytesPerPixel);
  const JxlPixelFormat format{static_cast<uint32_t>(bytesPerPixel), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Check(JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()), enc, "picture refused");
  JxlEncoderCloseInput(enc);
  WriteOutput(enc, fileName, memory);
}

std::string JPEGWithoutMetadata(const uint8_t* jpeg, size_t size) {
  if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  std::string out(reinterpret_cast<const char*>(jpeg), 2);
  size_t at = 2;
  for (;;) {
    // Fill bytes (0xFF) may stand before a marker.
    while (at + 1 < size && jpeg[at] == 0xFF && jpeg[at + 1] == 0xFF) ++at;
    if (at + 2 > size || jpeg[at] != 0xFF) return {};
    const uint8_t marker = jpeg[at + 1];
    // The end of the picture: whatever trails it (a second picture, a maker's records) goes too.
    if (marker == 0xD9) {
      out.append("\xFF\xD9", 2);
      return out;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      out.append(reinterpret_cast<const char*>(jpeg + at), 2);
      at += 2;
    } else {
      if (at + 4 > size) return {};
      const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
      if (length < 2 || at + 2 + length > size) return {};
      const uint8_t* body = jpeg + at + 4;
      const size_t bodySize = length - 2;
      // Of the application segments and comments only what the decoder needs stays: JFIF's
      // header and Adobe's colour transform. Everything else a camera or editor put there goes.
      const bool jfif = marker == 0xE0 && bodySize >= 5 && std::memcmp(body, "JFIF\0", 5) == 0;
      const bool adobe = marker == 0xEE && bodySize >= 5 && std::memcmp(body, "Adobe", 5) == 0;
      const bool application = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
      if (!application || jfif || adobe) out.append(reinterpret_cast<const char*>(jpeg + at), 2 + length);
      at += 2 + length;
      if (marker != 0xDA) continue;
    }
    // After a scan header or a restart marker: the entropy-coded data up to the next marker
    // (0xFF 0x00 is a stuffed byte, not a marker).
    const size_t from = at;
    while (at + 1 < size && !(jpeg[at] == 0xFF && jpeg[at + 1] != 0x00)) ++at;
    if (at + 1 >= size) {
      // Cut short before its end: the data as it is.
      out.append(reinterpret_cast<const char*>(jpeg + from), size - from);
      return out;
    }
    out.append(reinterpret_cast<const char*>(jpeg + from), at - from);
  }
}

void RecompressJPEGToJXLFile(const uint8_t* jpeg, size_t size, const std::string& fileName, bool keepMetadata,
                             std::string* memory) {
  // libjxl traces each JPEG it cannot keep (a CMYK one, say) before the caller falls back to
  // pixels: none of it is for the user.
  const TLibraryMessages quiet;
  std::string stripped;
  if (!keepMetadata) {
    stripped = JPEGWithoutMetadata(jpeg, size);
    if (stripped.empty()) FailJxl("damaged JPEG");
    jpeg = reinterpret_cast<const uint8_t*>(stripped.data());
    size = stripped.size();
  }
  TJxlPtr<JxlEncoder> owner(JxlEncoderCreate(nullptr));
  JxlEncoder* enc = owner.get();
  if (!enc) FailJxl("out of memory");
  // The reconstruction data lets the very JPEG come back; libjxl keeps its EXIF and XMP in boxes.
  Check(JxlEncoderStoreJPEGMetadata(enc, JXL_TRUE), enc, "reconstruction data refused");
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  if (!settings) FailJxl("out of memory");
  Check(JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, kJxlEffort), enc, "effort refused");
  Check(JxlEncoderAddJPEGFrame(settings, jpeg, size), enc, "JPEG cannot be recompressed");
  JxlEncoderCloseInput(enc);
  WriteOutput(enc, fileName, memory);
}

namespace {

// ---- animations
// Read: a first decoder walks the frame headers only (libjxl skips the pixels of frames whose
// image is not asked for) to count the frames; a second one gives the frames one at a time, each
// the whole canvas as shown (libjxl's coalescing applies the blending and the frames' positions;
// frames of 0 ms are merged into the next, as viewers show them). Durations are ticks of the
// animation header's rate, rounded to milliseconds; num_loops is the plays (0: forever).
// Written: one frame after another at 1000 ticks a second, 8-bit, alpha when the first frame
// has it, at the quality or lossless as stills; a frame of 0 ms is written as 1 ms, since a
// JPEG XL frame of no duration is drawn together with the next one.

void StartDecoder(JxlDecoder* dec, int events, const uint8_t* data, size_t size) {
  if (JxlDecoderSubscribeEvents(dec, events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS)
    FailJxl("library refused the settings");
  if (JxlDecoderSetInput(dec, data, size) != JXL_DEC_SUCCESS) FailJxl("library refused the input");
  JxlDecoderCloseInput(dec);
}

class TJxlFrames final : public TFrameSequence {
 public:
  TJxlFrames(const uint8_t* data, size_t size) : data_(data), size_(size), dec_(JxlDecoderCreate(nullptr)) {
    if (!dec_) FailJxl("out of memory");
  }

  // Counts the frames; false for a file that is no animation.
  bool Survey(int64_t maxPixels, int maxFrames) {
    TJxlPtr<JxlDecoder> survey(JxlDecoderCreate(nullptr));
    if (!survey) FailJxl("out of memory");
    StartDecoder(survey.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME, data_, size_);
    for (;;) {
      switch (JxlDecoderProcessInput(survey.get())) {
        case JXL_DEC_ERROR: FailJxl("damaged data");
        case JXL_DEC_NEED_MORE_INPUT: FailJxl("file cut short");
        case JXL_DEC_BASIC_INFO:
          if (JxlDecoderGetBasicInfo(survey.get(), &info_) != JXL_DEC_SUCCESS) FailJxl("damaged header");
          if (!info_.have_animation) return false;
          CheckPictureSize(info_.xsize, info_.ysize, maxPixels / kFramesHeldAtOnce);
          break;
        case JXL_DEC_COLOR_ENCODING:
          // The profile of the pixels the frames come in, as the reader below asks for them.
          PreferSrgbForLossy(survey.get());
          Icc = DataProfile(survey.get());
          break;
        case JXL_DEC_FRAME:
          if (++FrameCount > maxFrames) FailJxl("too many frames");
          break;
        case JXL_DEC_SUCCESS: {
          const bool turned = info_.orientation >= JXL_ORIENT_TRANSPOSE;
          Width = static_cast<int>(turned ? info_.ysize : info_.xsize);
          Height = static_cast<int>(turned ? info_.xsize : info_.ysize);
          LoopCount = static_cast<int>(std::min<uint32_t>(info_.animation.num_loops, INT32_MAX));
          grey_ = info_.num_color_channels == 1;
          alpha_ = info_.alpha_bits > 0;
          deep_ = info_.bits_per_sample > 8 || info_.exponent_bits_per_sample > 0;
          channels_ = (grey_ ? 1 : 3) + (alpha_ ? 1 : 0);
          StartDecoder(dec_.get(), JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE, data_, size_);
          return FrameCount > 1;
        }
        default: break;
      }
    }
  }

  bool Next(TBitmap& frame, int& durationMs) override {
    if (given_ >= FrameCount) return false;
    JxlPixelFormat format{static_cast<uint32_t>(channels_), deep_ ? JXL_TYPE_FLOAT : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
      switch (JxlDecoderProcessInput(dec_.get())) {
        case JXL_DEC_ERROR: FailJxl("damaged data");
        case JXL_DEC_NEED_MORE_INPUT: FailJxl("file cut short");
        case JXL_DEC_COLOR_ENCODING: PreferSrgbForLossy(dec_.get()); break;
        case JXL_DEC_FRAME: {
          JxlFrameHeader header;
          if (JxlDecoderGetFrameHeader(dec_.get(), &header) != JXL_DEC_SUCCESS) FailJxl("damaged frame");
          const uint64_t rate = info_.animation.tps_numerator;
          durationMs = rate == 0 ? 0
                                 : static_cast<int>(std::min<uint64_t>(
                                       (uint64_t{header.duration} * 1000 * info_.animation.tps_denominator + rate / 2) / rate,
                                       INT32_MAX));
          break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
          size_t bytes = 0;
          if (JxlDecoderImageOutBufferSize(dec_.get(), &format, &bytes) != JXL_DEC_SUCCESS) FailJxl("damaged header");
          if (bytes < size_t(Width) * size_t(Height) * size_t(channels_) * (deep_ ? 4 : 1)) FailJxl("damaged header");
          pixels_.resize(bytes);
          if (JxlDecoderSetImageOutBuffer(dec_.get(), &format, pixels_.data(), pixels_.size()) != JXL_DEC_SUCCESS)
            FailJxl("damaged header");
          break;
        }
        case JXL_DEC_FULL_IMAGE: {
          frame.SetPixelFormat(pf32bit);
          frame.SetSize(Width, Height);
          const size_t rowBytes = size_t(Width) * size_t(channels_) * (deep_ ? 4 : 1);
          for (int y = 0; y < Height; ++y) {
            uint8_t* row = frame.ScanLine(y);
            CopyRow(pixels_.data() + rowBytes * size_t(y), deep_, channels_, grey_, row, Width, alpha_);
            if (!alpha_) {
              // Spread the three bytes a pixel over four, opaque, from the right.
              for (int x = Width - 1; x >= 0; --x) {
                std::memmove(row + size_t(x) * 4, row + size_t(x) * 3, 3);
                row[size_t(x) * 4 + 3] = 255;
              }
            }
          }
          ++given_;
          return true;
        }
        case JXL_DEC_SUCCESS: return false;
        default: break;
      }
    }
  }

 private:
  // As for stills: a lossy file is asked for plain sRGB rather than linear light.
  void PreferSrgbForLossy(JxlDecoder* dec) const {
    JxlColorEncoding original;
    if (!info_.uses_original_profile &&
        JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) != JXL_DEC_SUCCESS) {
      JxlColorEncoding srgb;
      JxlColorEncodingSetToSRGB(&srgb, info_.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
      JxlDecoderSetPreferredColorProfile(dec, &srgb);
    }
  }

  const uint8_t* data_;
  size_t size_;
  TJxlPtr<JxlDecoder> dec_;
  JxlBasicInfo info_{};
  bool grey_ = false, alpha_ = false, deep_ = false;
  int channels_ = 0;
  int given_ = 0;
  std::vector<uint8_t> pixels_;
};

std::unique_ptr<TFrameSequence> OpenJxlFrames(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
  auto frames = std::make_unique<TJxlFrames>(data, size);
  if (!frames->Survey(maxPixels, maxFrames)) return nullptr;
  return frames;
}

class TJxlAnimationWriter final : public TAnimationWriter {
 public:
  TJxlAnimationWriter(int width, int height, int loopCount, const TSaveRequest& request)
      : width_(width), height_(height), loopCount_(loopCount), enc_(JxlEncoderCreate(nullptr)) {
    if (width <= 0 || height <= 0) FailJxl("empty picture");
    if (!enc_) FailJxl("out of memory");
    distance_ = request.Lossless ? 0.0f : JXLDistanceOfQuality(request.Quality);
    if (request.Metadata) metadata_ = *request.Metadata;
  }

  void Add(const TBitmap& frame, int durationMs) override {
    TBitmap scratch;
    const TBitmap& source = TrueColourPicture(frame, scratch);
    if (source.Width() != width_ || source.Height() != height_) FailJxl("frames of different sizes");
    JxlEncoder* enc = enc_.get();
    if (!settings_) Start(source.PixelFormat() == pf32bit);
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = static_cast<uint32_t>(std::max(durationMs, 1));
    Check(JxlEncoderSetFrameHeader(settings_, &header), enc, "frame refused");
    const int bytesPerPixel = alpha_ ? 4 : 3;
    const size_t rowBytes = size_t(width_) * size_t(bytesPerPixel);
    std::vector<uint8_t> pixels(rowBytes * size_t(height_));
    const int step = source.PixelFormat() == pf32bit ? 4 : 3;
    for (int y = 0; y < height_; ++y) {
      const uint8_t* p = source.ScanLine(y);
      uint8_t* q = pixels.data() + rowBytes * size_t(y);
      for (int x = 0; x < width_; ++x, p += step, q += bytesPerPixel) {
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
        if (alpha_) q[3] = step == 4 ? p[3] : 255;
      }
    }
    const JxlPixelFormat format{static_cast<uint32_t>(bytesPerPixel), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Check(JxlEncoderAddImageFrame(settings_, &format, pixels.data(), pixels.size()), enc, "picture refused");
  }

  std::string Finish() override {
    if (!settings_) FailJxl("no frames");
    JxlEncoder* enc = enc_.get();
    JxlEncoderCloseInput(enc);
    std::string file;
    std::vector<uint8_t> chunk(size_t{1} << 16);
    for (;;) {
      uint8_t* next = chunk.data();
      size_t avail = chunk.size();
      const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
      if (status == JXL_ENC_ERROR) Check(status, enc, "encoder failed");
      file.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail);
      if (status == JXL_ENC_SUCCESS) break;
    }
    return file;
  }

 private:
  // The header, decided by the first frame: every frame of the file has the same channels.
  void Start(bool alpha) {
    JxlEncoder* enc = enc_.get();
    alpha_ = alpha;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(width_);
    info.ysize = static_cast<uint32_t>(height_);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.alpha_bits = alpha ? 8 : 0;
    info.num_extra_channels = alpha ? 1 : 0;
    info.uses_original_profile = distance_ == 0.0f ? JXL_TRUE : JXL_FALSE;
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 1000;
    info.animation.tps_denominator = 1;
    info.animation.num_loops = static_cast<uint32_t>(std::max(loopCount_, 0));
    Check(JxlEncoderSetBasicInfo(enc, &info), enc, "picture refused");
    if (alpha) {
      JxlExtraChannelInfo alphaInfo;
      JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &alphaInfo);
      alphaInfo.bits_per_sample = 8;
      Check(JxlEncoderSetExtraChannelInfo(enc, 0, &alphaInfo), enc, "alpha refused");
    }
    // The kept blocks as for stills: the profile of the pixels, the Exif and XMP boxes.
    if (!metadata_.Icc.empty()) {
      Check(JxlEncoderSetICCProfile(enc, reinterpret_cast<const uint8_t*>(metadata_.Icc.data()), metadata_.Icc.size()),
            enc, "colour profile refused");
    } else {
      JxlColorEncoding srgb;
      JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
      srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
      Check(JxlEncoderSetColorEncoding(enc, &srgb), enc, "colour encoding refused");
    }
    if (!metadata_.Exif.empty() || !metadata_.Xmp.empty()) {
      Check(JxlEncoderUseBoxes(enc), enc, "boxes refused");
      if (!metadata_.Exif.empty()) AddBox(enc, "Exif", std::string(4, '\0') + metadata_.Exif);
      if (!metadata_.Xmp.empty()) AddBox(enc, "xml ", metadata_.Xmp);
      JxlEncoderCloseBoxes(enc);
    }
    settings_ = JxlEncoderFrameSettingsCreate(enc, nullptr);
    if (!settings_) FailJxl("out of memory");
    Check(JxlEncoderFrameSettingsSetOption(settings_, JXL_ENC_FRAME_SETTING_EFFORT, kJxlEffort), enc, "effort refused");
    if (distance_ == 0.0f) {
      Check(JxlEncoderSetFrameLossless(settings_, JXL_TRUE), enc, "lossless refused");
    } else {
      Check(JxlEncoderSetFrameDistance(settings_, distance_), enc, "distance refused");
    }
  }

  int width_, height_, loopCount_;
  TPictureMetadata metadata_;
  float distance_ = 0;
  bool alpha_ = false;
  TJxlPtr<JxlEncoder> enc_;
  JxlEncoderFrameSettings* settings_ = nullptr;  // owned by the encoder
};

std::unique_ptr<TAnimationWriter> NewJxlAnimationWriter(int width, int height, int loopCount,
                                                         const TSaveRequest& request) {
  return std::make_unique<TJxlAnimationWriter>(width, height, loopCount, request);
}

void SaveJxlRecord(const TBitmap& picture, const std::string& fileName, const TSaveRequest& request) {
  SaveJXLFile(picture, fileName, request.Quality, request.Lossless, request.Metadata, request.Memory);
}
}  // namespace

const TPictureFormat kJxlFormat = {
    .Id = "jxl",
    .DisplayName = "JPEG XL files",
    .Extensions = ".jxl",
    .MimeTypes = "image/jxl",
    .IsContent = IsJXLContent,
    .Load = LoadThrough<LoadJXLFromBuffer>,
    .Save = SaveJxlRecord,
    .SaveExtensions = ".jxl",
    .Quality = true,
    .Lossless = true,
    .Alpha = true,
    .Metadata = mkExif | mkIcc | mkXmp,
    .Animation = true,
    .Orients = true,
    .InMemory = true,
    .OpenFrames = OpenJxlFrames,
    .NewAnimationWriter = NewJxlAnimationWriter,
    .TargetPlace = 4,
};

}  // namespace kavlo
