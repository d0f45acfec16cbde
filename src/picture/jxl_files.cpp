// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/jxl_files.h"

#include <jxl/decode.h>
#include <jxl/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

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

void LoadJXLFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata,
                       int64_t maxPixels) {
  TJxlPtr<JxlDecoder> dec(JxlDecoderCreate(nullptr));
  if (!dec) FailJxl("out of memory");
  int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE;
  if (metadata) events |= JXL_DEC_BOX;
  if (JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetUnpremultiplyAlpha(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      (metadata && JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS))
    FailJxl("library refused the settings");
  if (JxlDecoderSetInput(dec.get(), data, size) != JXL_DEC_SUCCESS) FailJxl("library refused the input");
  JxlDecoderCloseInput(dec.get());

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
    .Orients = true,
    .InMemory = true,
    .TargetPlace = 4,
};

}  // namespace kavlo
