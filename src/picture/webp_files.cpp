// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/webp_files.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "picture/library_support.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// Stages: features (the header) -> size cap -> picture -> decode into its rows -> metadata.
// Still files decode straight into the picture's rows; animations go through the animation
// decoder, which composes the first frame on the canvas in a buffer of its own.

[[noreturn]] void FailWebP(const char* what) { throw Exception(std::string("WebP: ") + what); }

// libwebp hands out raw handles that must go back to their own delete function. Held in a
// unique_ptr with this deleter, the demuxer is released on each way out, also when FailWebP throws
// halfway.
struct TDemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct TAnimDecoderDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Returns a copy of the first chunk with this four-character code (libwebp counts chunks from 1),
// or an empty string when there is none. The copy lets the text outlive both the demuxer and the
// file buffer that the iterator points into.
std::string ChunkText(const WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator it;
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &it)) return {};
  std::string bytes(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return bytes;
}

// Metadata never fails a load: a container the demuxer cannot parse leaves the blocks empty. They
// are cleared before that test so nothing from an earlier file stays in the caller's object.
void ReadMetadata(const WebPData& file, TPictureMetadata& metadata) {
  std::unique_ptr<WebPDemuxer, TDemuxDeleter> demux(WebPDemux(&file));
  metadata = {};
  if (!demux) return;
  // In the prefix test that follows, the explicit length 6 matters, since the literal contains
  // zero bytes that would otherwise end it after "Exif". An absent chunk passes through as an
  // empty string, which compares unequal.
  metadata.Exif = ChunkText(demux.get(), "EXIF");
  // Some writers put the JPEG segment's "Exif\0\0" in front of the TIFF header.
  if (metadata.Exif.compare(0, 6, std::string("Exif\0\0", 6)) == 0) metadata.Exif.erase(0, 6);
  metadata.Icc = ChunkText(demux.get(), "ICCP");
  metadata.Xmp = ChunkText(demux.get(), "XMP ");
}

// config.input must already hold the result of WebPGetFeatures; size and alpha are taken from
// there. The decoder writes straight into picture's rows, so a failure can leave them half filled,
// and the caller passes a local bitmap for that reason.
void DecodeStill(const uint8_t* data, size_t size, WebPDecoderConfig& config, TBitmap& picture, int64_t maxPixels) {
  const WebPBitstreamFeatures& f = config.input;
  // The dimensions come from the file's header, so they are held against the cap before SetSize
  // allocates anything for them.
  CheckPictureSize(f.width, f.height, maxPixels);
  picture.SetPixelFormat(f.has_alpha ? pf32bit : pf24bit);
  picture.SetSize(f.width, f.height);
  config.output.colorspace = f.has_alpha ? MODE_BGRA : MODE_BGR;
  // Marks the buffer as the caller's: libwebp writes into the rows given here, and
  // WebPFreeDecBuffer below leaves them alone.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = picture.Bits();
  config.output.u.RGBA.stride = static_cast<int>(picture.RowBytes());
  // libwebp compares this size with the stride and height and refuses to decode when the rows
  // would not fit.
  config.output.u.RGBA.size = picture.RowBytes() * static_cast<size_t>(f.height);
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) FailWebP(status == VP8_STATUS_NOT_ENOUGH_DATA ? "file cut short" : "damaged data");
}

// Gives the first composed canvas, not just the first frame's rectangle. The result is 32-bit when
// the file's alpha flag is set or a pixel is not opaque, otherwise 24-bit.
void DecodeFirstFrame(const WebPData& file, TBitmap& picture, int64_t maxPixels) {
  uint32_t flags = 0;
  {
    // This demuxer serves only to read the canvas size and flags. The size has to be checked
    // before WebPAnimDecoderNew, which allocates whole canvases, and the inner scope frees the
    // demuxer before the decoder builds its own.
    std::unique_ptr<WebPDemuxer, TDemuxDeleter> demux(WebPDemux(&file));
    if (!demux) FailWebP("damaged animation");
    CheckPictureSize(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH),
                     WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT), maxPixels);
    flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) FailWebP("library version mismatch");
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, TAnimDecoderDeleter> decoder(WebPAnimDecoderNew(&file, &options));
  if (!decoder) FailWebP("damaged animation");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0) FailWebP("damaged animation");
  // The canvas will belong to the decoder and is valid only while that lives, so the rows are
  // copied out below.
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) FailWebP("damaged frame");
  const int width = static_cast<int>(info.canvas_width);
  const int height = static_cast<int>(info.canvas_height);
  const size_t rowBytes = size_t{info.canvas_width} * 4;
  // The canvas outside the first frame is transparent, so a frame that leaves some of it
  // uncovered gives alpha even when the file's flag says none.
  bool alpha = (flags & ALPHA_FLAG) != 0;
  // Byte 3 is the alpha of the first BGRA pixel, and each step of 4 reaches the next one: a canvas
  // 2 pixels wide and 1 high has rowBytes 8, so bytes 3 and 7 are looked at. The scan stops at the
  // first value other than 255 and is skipped when the flag already says alpha.
  for (size_t i = 3; !alpha && i < rowBytes * info.canvas_height; i += 4) alpha = canvas[i] != 255;
  // The canvas has 4 bytes a pixel whatever the file holds, so the rows are copied as 32-bit first
  // and the picture is reduced to 24-bit only afterwards.
  picture.SetPixelFormat(pf32bit);
  picture.SetSize(width, height);
  for (int y = 0; y < height; ++y) std::memcpy(picture.ScanLine(y), canvas + rowBytes * y, rowBytes);
  if (!alpha) picture.SetPixelFormat(pf24bit);
}

// Travels through WebPPicture's custom_ptr into the write callback. Failed carries the cause back
// out, because WebPEncode reports a failed write and a failed encoding alike as 0. Writer is
// borrowed.
struct TWriteTarget {
  TSafeFileWriter* Writer;
  bool Failed = false;
};

// Called by libwebp for each piece of encoded output. Returning 0 makes WebPEncode stop, and once
// Failed is set it stays set.
int WriteToFile(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* target = static_cast<TWriteTarget*>(picture->custom_ptr);
  if (!target->Writer->Write(data, size)) target->Failed = true;
  return target->Failed ? 0 : 1;
}

// WebPPictureFree releases the pixel buffers libwebp allocated but not the struct itself, so a
// unique_ptr with this deleter may point to a WebPPicture on the stack.
struct TPictureFree {
  void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};
struct TMuxDeleter {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// Accepts null. Three empty blocks count as no metadata, which keeps such pictures on the path
// without a mux.
bool HasMetadata(const kavlo::TPictureMetadata* metadata) {
  return metadata && (!metadata->Exif.empty() || !metadata->Icc.empty() || !metadata->Xmp.empty());
}

// The encoded picture with the metadata chunks added by libwebp's mux, which also sets the
// extended header's flags for them.
void AddChunks(const kavlo::TPictureMetadata& metadata, const uint8_t* encoded, size_t size, std::string& file) {
  const WebPData image{encoded, size};
  // The 0 means the mux refers to the encoded bytes without copying them, so they must stay alive
  // until WebPMuxAssemble is done. The same holds for the chunks set below with 0.
  std::unique_ptr<WebPMux, TMuxDeleter> mux(WebPMuxCreate(&image, 0));
  if (!mux) kavlo::FailWebP("encoder failed");
  for (const auto& [fourcc, bytes] : {std::pair{"EXIF", &metadata.Exif}, std::pair{"ICCP", &metadata.Icc},
                                      std::pair{"XMP ", &metadata.Xmp}}) {
    if (bytes->empty()) continue;
    const WebPData chunk{reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()};
    if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) != WEBP_MUX_OK) kavlo::FailWebP("metadata too large");
  }
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) kavlo::FailWebP("out of memory");
  // The assembled bytes are libwebp's allocation: they are copied into file and then given back
  // with WebPDataClear. Until this point file is unchanged.
  file.assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
}

}  // namespace

// Decodes into a local bitmap and hands it over as the last step, so picture keeps its old
// contents when anything throws. Metadata is touched only once decoding has succeeded.
void LoadWebPFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata,
                       int64_t maxPixels) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) FailWebP("library version mismatch");
  // Fills config.input, which both the choice below and DecodeStill rely on.
  const VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
  if (status != VP8_STATUS_OK) FailWebP(status == VP8_STATUS_NOT_ENOUGH_DATA ? "file cut short" : "not a WebP file");
  const WebPData file{data, size};
  TBitmap result;
  // WebPDecode does not accept animated files, so these need the animation decoder even for one
  // frame.
  if (config.input.has_animation) {
    DecodeFirstFrame(file, result, maxPixels);
  } else {
    DecodeStill(data, size, config, result, maxPixels);
  }
  if (metadata) ReadMetadata(file, *metadata);
  picture.TakeOver(result);
}

void LoadWebPFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata) {
  const TFileBytes file = ReadPictureBytes(fileName);
  LoadWebPFromBuffer(file.data(), file.size(), picture, metadata);
}

// Without metadata the encoder streams straight into the file writer; with metadata the whole file
// is built in memory first. On both paths Commit is reached only after every earlier step has
// succeeded.
void SaveWebPFile(const TBitmap& picture, const std::string& fileName, int quality, bool lossless,
                  const TPictureMetadata* metadata, std::string* bytesOut) {
  TBitmap scratch;
  // source may refer to scratch, so scratch has to live as long as source is used.
  const TBitmap& source = TrueColourPicture(picture, scratch);
  const bool alpha = source.PixelFormat() == pf32bit;
  if (source.Width() > WEBP_MAX_DIMENSION || source.Height() > WEBP_MAX_DIMENSION)
    FailWebP("picture too large for the format");

  WebPConfig config;
  // Out-of-range qualities are clamped: -5 becomes 0 and 130 becomes 100. The preset fills the
  // whole config, so the lossless settings must come after it.
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality < 0 ? 0 : quality > 100 ? 100 : quality)))
    FailWebP("library version mismatch");
  if (lossless) {
    // cwebp's -lossless: quality then means effort, and 75 with method 4 is its default. Exact
    // keeps the colour under fully transparent pixels, so every pixel reads back as written.
    config.lossless = 1;
    config.quality = 75;
    config.exact = 1;
  }
  if (!WebPValidateConfig(&config)) FailWebP("bad encoder settings");

  WebPPicture storage;
  if (!WebPPictureInit(&storage)) FailWebP("library version mismatch");
  std::unique_ptr<WebPPicture, TPictureFree> pic(&storage);
  // Must be set before the import, which converts the pixels according to it: ARGB for lossless,
  // YUV planes for lossy. Width and height are needed by then too.
  pic->use_argb = lossless ? 1 : 0;
  pic->width = source.Width();
  pic->height = source.Height();
  const int stride = static_cast<int>(source.RowBytes());
  const int imported = alpha ? WebPPictureImportBGRA(pic.get(), source.Bits(), stride)
                             : WebPPictureImportBGR(pic.get(), source.Bits(), stride);
  if (!imported) FailWebP("out of memory");

  if (HasMetadata(metadata)) {
    // Chunks go in around the encoded picture, so it is encoded into memory first.
    WebPMemoryWriter memory;
    WebPMemoryWriterInit(&memory);
    pic->writer = WebPMemoryWrite;
    pic->custom_ptr = &memory;
    std::string file;
    // The result is kept in a flag rather than thrown on at once, so that the memory writer is
    // cleared first.
    const bool encoded = WebPEncode(&config, pic.get()) != 0;
    if (encoded) {
      // WebPMemoryWriter is a plain C struct without a destructor, so its buffer has to be cleared
      // by hand before the exception goes on.
      try {
        AddChunks(*metadata, memory.mem, memory.size, file);
      } catch (...) {
        WebPMemoryWriterClear(&memory);
        throw;
      }
    }
    WebPMemoryWriterClear(&memory);
    if (!encoded) FailWebP("encoder failed");
    // Opened only now, when the complete file exists in memory, so an encoder or mux failure never
    // gets as far as the output.
    TSafeFileWriter writer(fileName, bytesOut);
    if (!writer.Write(reinterpret_cast<const uint8_t*>(file.data()), file.size())) throw Exception("Stream write error");
    writer.Commit();
    return;
  }
  TSafeFileWriter writer(fileName, bytesOut);
  TWriteTarget target{&writer};
  pic->writer = WriteToFile;
  pic->custom_ptr = &target;
  if (!WebPEncode(&config, pic.get())) {
    // Asked first, since a failed write also makes WebPEncode return 0 and would otherwise be
    // reported as an encoder failure.
    if (target.Failed) throw Exception("Stream write error");
    FailWebP("encoder failed");
  }
  writer.Commit();
}

namespace {

void SaveWebPRecord(const TBitmap& picture, const std::string& fileName, const TSaveRequest& request) {
  SaveWebPFile(picture, fileName, request.Quality, request.Lossless, request.Metadata, request.Memory);
}

// ---- animations
// Reading: libwebp's animation decoder composes each frame on the canvas (blending and disposal
// as the file says) in a buffer of its own; each frame is copied out of it. Writing: libwebp's
// animation encoder takes whole frames one at a time and keeps only the canvas it compares the
// next one with, besides the encoded frames.

class TWebPFrames final : public TFrameSequence {
 public:
  // The animation decoder keeps referring to data without copying it, so the caller's buffer must
  // outlive this object. Frame count and canvas size are checked through a short-lived demuxer
  // before the decoder allocates its canvases.
  TWebPFrames(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
    const WebPData file{data, size};
    {
      std::unique_ptr<WebPDemuxer, TDemuxDeleter> demux(WebPDemux(&file));
      if (!demux) FailWebP("damaged animation");
      const uint32_t count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
      if (count > static_cast<uint32_t>(maxFrames)) FailWebP("too many frames");
      // Several frames may be in memory together, so one canvas gets only maxPixels divided by
      // kFramesHeldAtOnce.
      CheckPictureSize(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH),
                       WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT), maxPixels / kFramesHeldAtOnce);
      Icc = ChunkText(demux.get(), "ICCP");
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) FailWebP("library version mismatch");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    decoder_.reset(WebPAnimDecoderNew(&file, &options));
    if (!decoder_) FailWebP("damaged animation");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder_.get(), &info) || info.frame_count == 0) FailWebP("damaged animation");
    FrameCount = static_cast<int>(info.frame_count);
    LoopCount = static_cast<int>(info.loop_count);
    Width = static_cast<int>(info.canvas_width);
    Height = static_cast<int>(info.canvas_height);
  }

  // Returns false after the last frame and throws on a damaged one. Each frame is a full 32-bit
  // canvas, copied because the decoder reuses its buffer for the next.
  bool Next(TBitmap& frame, int& durationMs) override {
    if (!WebPAnimDecoderHasMoreFrames(decoder_.get())) return false;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_.get(), &canvas, &timestamp) || !canvas) FailWebP("damaged frame");
    frame.SetPixelFormat(pf32bit);
    frame.SetSize(Width, Height);
    const size_t rowBytes = size_t(Width) * 4;
    for (int y = 0; y < Height; ++y) std::memcpy(frame.ScanLine(y), canvas + rowBytes * size_t(y), rowBytes);
    // libwebp gives the time at which a frame ends, so the duration is the difference from the
    // previous end: timestamps 100 and 250 give 100 and 150 ms.
    durationMs = timestamp - timestamp_;
    timestamp_ = timestamp;
    return true;
  }

 private:
  std::unique_ptr<WebPAnimDecoder, TAnimDecoderDeleter> decoder_;
  int timestamp_ = 0;
};

struct TAnimEncoderDeleter {
  void operator()(WebPAnimEncoder* e) const { WebPAnimEncoderDelete(e); }
};

// Uses the same clamping and lossless settings as SaveWebPFile, so a change to one belongs in the
// other if stills and frames are to encode alike.
WebPConfig EncoderConfig(int quality, bool lossless) {
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality < 0 ? 0 : quality > 100 ? 100 : quality)))
    FailWebP("library version mismatch");
  if (lossless) {
    config.lossless = 1;
    config.quality = 75;
    config.exact = 1;
  }
  if (!WebPValidateConfig(&config)) FailWebP("bad encoder settings");
  return config;
}

// Call Add once for each frame in display order, then Finish once. The encoder wants start times
// while callers give durations, so the class keeps a running sum.
class TWebPAnimationWriter final : public TAnimationWriter {
 public:
  // Copies what it needs from request, metadata included, as Finish uses it much later. Loop
  // counts are clamped to what the file can store: -1 becomes 0, which plays forever, and 70000
  // becomes 65535.
  TWebPAnimationWriter(int width, int height, int loopCount, const TSaveRequest& request)
      : config_(EncoderConfig(request.Quality, request.Lossless)), width_(width), height_(height) {
    if (HasMetadata(request.Metadata)) metadata_ = *request.Metadata;
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) FailWebP("picture too large for the format");
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) FailWebP("library version mismatch");
    // The file stores the plays in all (0: forever), 16 bits of them.
    options.anim_params.loop_count = std::clamp(loopCount, 0, 65535);
    // Lossy frames may be stored as lossless ones where that is smaller, as gif2webp -mixed does.
    options.allow_mixed = request.Lossless ? 0 : 1;
    encoder_.reset(WebPAnimEncoderNew(width, height, &options));
    if (!encoder_) FailWebP("out of memory");
  }

  void Add(const TBitmap& frame, int durationMs) override {
    TBitmap scratch;
    const TBitmap& source = TrueColourPicture(frame, scratch);
    if (source.Width() != width_ || source.Height() != height_) FailWebP("frames of different sizes");
    WebPPicture storage;
    if (!WebPPictureInit(&storage)) FailWebP("library version mismatch");
    std::unique_ptr<WebPPicture, TPictureFree> pic(&storage);
    // ARGB for lossy frames too, unlike stills: the animation encoder compares and crops frames in
    // that form.
    pic->use_argb = 1;
    pic->width = width_;
    pic->height = height_;
    const int stride = static_cast<int>(source.RowBytes());
    const int imported = source.PixelFormat() == pf32bit ? WebPPictureImportBGRA(pic.get(), source.Bits(), stride)
                                                          : WebPPictureImportBGR(pic.get(), source.Bits(), stride);
    if (!imported) FailWebP("out of memory");
    // timestamp_ is this frame's start. Durations 100, 0 and 50 give starts 0, 100 and 100, and
    // Finish passes 150. Negative durations count as 0 because libwebp rejects timestamps that go
    // backwards.
    if (!WebPAnimEncoderAdd(encoder_.get(), pic.get(), timestamp_, &config_)) FailWebP("encoder failed");
    // A duration of 0 stays 0, as the source says; viewers decide how long such a frame shows.
    timestamp_ += durationMs > 0 ? durationMs : 0;
  }

  std::string Finish() override {
    // The null frame ends the input and gives the end time of the last frame; without it libwebp
    // would have to estimate that duration. No frame can be added afterwards.
    if (!WebPAnimEncoderAdd(encoder_.get(), nullptr, timestamp_, nullptr)) FailWebP("encoder failed");
    WebPData assembled;
    WebPDataInit(&assembled);
    if (!WebPAnimEncoderAssemble(encoder_.get(), &assembled)) FailWebP("encoder failed");
    // With metadata this copy is replaced by AddChunks, which reads from assembled and not from
    // file; assembled may therefore be cleared only after that call.
    std::string file(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    if (HasMetadata(&metadata_)) {
      // The kept blocks go in as for stills, through libwebp's mux.
      AddChunks(metadata_, assembled.bytes, assembled.size, file);
    }
    WebPDataClear(&assembled);
    return file;
  }

 private:
  TPictureMetadata metadata_;
  WebPConfig config_;
  int width_, height_;
  // Sum of the durations so far in milliseconds: the next frame's start and, in Finish, the end of
  // the animation.
  int timestamp_ = 0;
  std::unique_ptr<WebPAnimEncoder, TAnimEncoderDeleter> encoder_;
};

std::unique_ptr<TAnimationWriter> NewWebPAnimationWriter(int width, int height, int loopCount,
                                                          const TSaveRequest& request) {
  return std::make_unique<TWebPAnimationWriter>(width, height, loopCount, request);
}

}  // namespace

// Returns null for a still file and for an animation of a single frame; content that is not WebP
// or is damaged throws. data must stay valid as long as the returned sequence is used.
std::unique_ptr<TFrameSequence> OpenWebPFrames(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) FailWebP("not a WebP file");
  if (!features.has_animation) return nullptr;
  auto frames = std::make_unique<TWebPFrames>(data, size, maxPixels, maxFrames);
  if (frames->FrameCount < 2) return nullptr;
  return frames;
}

namespace {

// A RIFF header is 12 bytes: "RIFF", a 4-byte length that is not looked at, then "WEBP" at offset
// 8. The size test comes first to keep both comparisons inside the data.
bool IsWebPContent(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

}  // namespace

// The content test, the save adapter and the animation writer's factory are local to this source
// file and reached from outside only through this record. Designated initialisers must keep the
// order in which TPictureFormat declares its fields.
const TPictureFormat kWebPFormat = {
    .Id = "webp",
    .DisplayName = "WebP files",
    .Extensions = ".webp",
    .MimeTypes = "image/webp",
    .IsContent = IsWebPContent,
    .Load = LoadThrough<LoadWebPFromBuffer>,
    .Save = SaveWebPRecord,
    .SaveExtensions = ".webp",
    .Quality = true,
    .Lossless = true,
    .Alpha = true,
    .Metadata = mkExif | mkIcc | mkXmp,
    .Animation = true,
    .InMemory = true,
    .OpenFrames = OpenWebPFrames,
    .NewAnimationWriter = NewWebPAnimationWriter,
    .TargetPlace = 1,
};

}  // namespace kavlo
