// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/avif_sequence.h"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "picture/heif_files.h"
#include "picture/library_support.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

[[noreturn]] void FailAvif(const std::string& what) { throw Exception("AVIF: " + what); }

// libavif's own text, with the detail its diagnostics hold when there is one.
[[noreturn]] void FailAvif(avifResult result, const avifDiagnostics& diag) {
  std::string text = avifResultToString(result);
  if (diag.error[0] != '\0') text += std::string(": ") + diag.error;
  FailAvif(text);
}

struct TAvifDeleter {
  void operator()(avifDecoder* p) const { avifDecoderDestroy(p); }
  void operator()(avifEncoder* p) const { avifEncoderDestroy(p); }
  void operator()(avifImage* p) const { avifImageDestroy(p); }
};
template <typename T>
using TAvifPtr = std::unique_ptr<T, TAvifDeleter>;

// ---- reading
// libavif parses the boxes and the sequence's sample table first (avifDecoderParse), so the
// frame count, the size and the durations are known before anything is decoded; then each
// Next() decodes one sample into the decoder's own YUV image, converted into the frame.

class TAvifFrames final : public TFrameSequence {
 public:
  TAvifFrames(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames, bool trackOnly = false)
      : decoder_(avifDecoderCreate()) {
    if (!decoder_) FailAvif("out of memory");
    avifDecoder* d = decoder_.get();
    // AV1 is decoded by aom, as for the stills: Debian 12's dav1d crashes a worker thread on
    // some damaged streams, where aom refuses them.
    d->codecChoice = AVIF_CODEC_CHOICE_AOM;
    d->maxThreads = 1;  // pictures are decoded one per worker already
    d->ignoreExif = AVIF_TRUE;
    d->ignoreXMP = AVIF_TRUE;
    // Files other writers made without the boxes the standard asks for are still shown by
    // viewers; only damage that stops decoding is refused.
    d->strictFlags = AVIF_STRICT_DISABLED;
    const int64_t framePixels = std::max<int64_t>(1, maxPixels / kFramesHeldAtOnce);
    d->imageSizeLimit = static_cast<uint32_t>(std::min<int64_t>(framePixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    // And each side, within what the cap lets one side be.
    d->imageDimensionLimit = static_cast<uint32_t>(std::min<int64_t>(framePixels, AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT));
    d->imageCountLimit = static_cast<uint32_t>(std::max(1, maxFrames));
    if (trackOnly) d->requestedSource = AVIF_DECODER_SOURCE_TRACKS;
    avifResult result = avifDecoderSetIOMemory(d, data, size);
    if (result == AVIF_RESULT_OK) result = avifDecoderParse(d);
    if (result != AVIF_RESULT_OK) FailAvif(result, d->diag);
    if (d->imageCount > maxFrames) FailAvif("too many frames");
    CheckPictureSize(d->image->width, d->image->height, framePixels);
    FrameCount = d->imageCount;
    HasAlpha = d->alphaPresent != AVIF_FALSE;
    LoopCount = 0;
    Width = static_cast<int>(d->image->width);
    Height = static_cast<int>(d->image->height);
  }

  bool Next(TBitmap& frame, int& durationMs) override {
    avifDecoder* d = decoder_.get();
    if (d->imageIndex + 1 >= d->imageCount) return false;
    const avifResult result = avifDecoderNextImage(d);
    if (result == AVIF_RESULT_NO_IMAGES_REMAINING) return false;
    if (result != AVIF_RESULT_OK) FailAvif(result, d->diag);
    // A sample whose picture is of another size than the track's is damage.
    if (d->image->width != static_cast<uint32_t>(Width) || d->image->height != static_cast<uint32_t>(Height))
      FailAvif("frames of different sizes");
    frame.SetPixelFormat(pf32bit);
    frame.SetSize(Width, Height);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, d->image);
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.alphaPremultiplied = AVIF_FALSE;  // a premultiplied file is divided back here
    const uint32_t depth = d->image->depth;
    if (depth <= 8) {
      rgb.depth = 8;
      rgb.pixels = frame.Bits();
      rgb.rowBytes = static_cast<uint32_t>(frame.RowBytes());
      const avifResult converted = avifImageYUVToRGB(d->image, &rgb);
      if (converted != AVIF_RESULT_OK) FailAvif(converted, d->diag);
    } else {
      // Deeper frames are converted at their own depth and rounded here, as the stills are:
      // libavif's own reduction to 8 bits comes out darker by up to a level.
      rgb.depth = depth;
      rgb.rowBytes = static_cast<uint32_t>(size_t(Width) * 8);
      deepRows_.resize(size_t(Width) * 4 * size_t(Height));
      rgb.pixels = reinterpret_cast<uint8_t*>(deepRows_.data());
      const avifResult converted = avifImageYUVToRGB(d->image, &rgb);
      if (converted != AVIF_RESULT_OK) FailAvif(converted, d->diag);
      const uint32_t top = (uint32_t{1} << depth) - 1;
      for (int y = 0; y < Height; ++y) {
        const uint16_t* from = deepRows_.data() + size_t(y) * size_t(Width) * 4;
        uint8_t* to = frame.ScanLine(y);
        for (size_t i = 0; i < size_t(Width) * 4; ++i)
          to[i] = static_cast<uint8_t>((std::min<uint32_t>(top, from[i]) * 255 + top / 2) / top);
      }
    }
    const uint64_t timescale = d->imageTiming.timescale;
    const uint64_t ticks = d->imageTiming.durationInTimescales;
    durationMs = timescale == 0 ? 0
                                : static_cast<int>(std::min<uint64_t>(
                                      (ticks > UINT64_MAX / 1000 ? UINT64_MAX : ticks * 1000 + timescale / 2) / timescale,
                                      INT32_MAX));
    return true;
  }

  bool HasAlpha = false;

 private:
  TAvifPtr<avifDecoder> decoder_;
  std::vector<uint16_t> deepRows_;  // a deep frame as libavif converts it, B,G,R,A
};

// ---- writing
// Each frame is converted to 8-bit 4:2:0 and handed to the encoder, which keeps only what aom
// needs for the frames that follow, besides the encoded samples.

class TAvifAnimationWriter final : public TAnimationWriter {
 public:
  TAvifAnimationWriter(int width, int height, const TSaveRequest& request) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) FailAvif("empty picture");
    encoder_.reset(avifEncoderCreate());
    if (!encoder_) FailAvif("out of memory");
    avifEncoder* e = encoder_.get();
    e->codecChoice = AVIF_CODEC_CHOICE_AOM;
    // aom gives other bytes with one thread than with two or more: never fewer than 2, as the
    // still writer.
    e->maxThreads = std::clamp(request.Threads, 2, 64);
    e->speed = kAvifEncoderSpeed;
    e->timescale = 1000;
    // libavif 0.11 has no quality setting: the quality becomes aom's constant-quality level over
    // the whole quantizer range, as libheif sets aom for the stills (colour and alpha alike).
    e->minQuantizer = e->minQuantizerAlpha = 0;
    e->maxQuantizer = e->maxQuantizerAlpha = 63;
    const std::string level = std::to_string(AvifQualityToQuantizer(request.Quality));
    // Options aom refuses make the first frame's encoding fail with libavif's text.
    avifEncoderSetCodecSpecificOption(e, "end-usage", "q");
    avifEncoderSetCodecSpecificOption(e, "cq-level", level.c_str());
  }

  void Add(const TBitmap& frame, int durationMs) override {
    TBitmap scratch;
    const TBitmap& source = TrueColourPicture(frame, scratch);
    if (source.Width() != width_ || source.Height() != height_) FailAvif("frames of different sizes");
    // The planes are decided by the first frame: every frame of a sequence must have the same.
    if (frames_ == 0) alpha_ = source.PixelFormat() == pf32bit;
    TAvifPtr<avifImage> image(avifImageCreate(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), 8,
                                              AVIF_PIXEL_FORMAT_YUV420));
    if (!image) FailAvif("out of memory");
    image->yuvRange = AVIF_RANGE_FULL;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    const bool sourceAlpha = source.PixelFormat() == pf32bit;
    rgb.format = sourceAlpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    rgb.ignoreAlpha = alpha_ ? AVIF_FALSE : AVIF_TRUE;
    rgb.pixels = const_cast<uint8_t*>(source.Bits());
    rgb.rowBytes = static_cast<uint32_t>(source.RowBytes());
    avifResult result = avifImageRGBToYUV(image.get(), &rgb);
    if (result != AVIF_RESULT_OK) FailAvif(result, encoder_->diag);
    if (alpha_ && !sourceAlpha) {
      // An opaque frame after a transparent first one still needs its (opaque) alpha plane.
      result = avifImageAllocatePlanes(image.get(), AVIF_PLANES_A);
      if (result != AVIF_RESULT_OK || !image->alphaPlane) FailAvif("out of memory");
      for (int y = 0; y < height_; ++y) std::memset(image->alphaPlane + size_t(image->alphaRowBytes) * y, 255, size_t(width_));
    }
    // A duration of 0 stays 0, as the source says; viewers decide how long such a frame shows.
    result = avifEncoderAddImage(encoder_.get(), image.get(), static_cast<uint64_t>(std::max(0, durationMs)),
                                 AVIF_ADD_IMAGE_FLAG_NONE);
    if (result != AVIF_RESULT_OK) FailAvif(result, encoder_->diag);
    ++frames_;
  }

  std::string Finish() override {
    avifRWData output = AVIF_DATA_EMPTY;
    const avifResult result = avifEncoderFinish(encoder_.get(), &output);
    if (result != AVIF_RESULT_OK) {
      avifRWDataFree(&output);
      FailAvif(result, encoder_->diag);
    }
    std::string file(reinterpret_cast<const char*>(output.data), output.size);
    avifRWDataFree(&output);
    return file;
  }

 private:
  int width_, height_;
  int frames_ = 0;
  bool alpha_ = false;
  TAvifPtr<avifEncoder> encoder_;
};

}  // namespace

int AvifQualityToQuantizer(int quality) { return ((100 - std::clamp(quality, 0, 100)) * 63 + 50) / 100; }

std::unique_ptr<TFrameSequence> OpenAVIFFrames(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
  auto frames = std::make_unique<TAvifFrames>(data, size, maxPixels, maxFrames);
  if (frames->FrameCount < 2) return nullptr;
  return frames;
}

bool LoadFirstAVIFFrame(const uint8_t* data, size_t size, TBitmap& picture, int64_t maxPixels) {
  TBitmap frame;
  try {
    TAvifFrames frames(data, size, maxPixels * kFramesHeldAtOnce, kMaxAnimationFrames, true);
    int duration = 0;
    if (!frames.Next(frame, duration)) return false;
    if (!frames.HasAlpha) frame.SetPixelFormat(pf24bit);
  } catch (const Exception&) {
    return false;
  }
  picture.TakeOver(frame);
  return true;
}

std::unique_ptr<TAnimationWriter> NewAVIFAnimationWriter(int width, int height, int /*loopCount*/,
                                                         const TSaveRequest& request) {
  return std::make_unique<TAvifAnimationWriter>(width, height, request);
}

}  // namespace kavlo
