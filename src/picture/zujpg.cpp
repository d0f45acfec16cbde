// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/zujpg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <lcms2.h>

#include "picture/cmyk_profile.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace kavlo {

namespace {

// Greyscale files are reduced to this many greys by libjpeg's one-pass quantizer.
constexpr int kGreyLevels = 236;
// Huffman-coded data spends at least one bit on every 8x8 block of the full-size component, so a
// complete file holds at least one byte per 512 pixels. A picture claiming four times that per
// byte of the whole file cannot come from it; above a modest size such a claim is refused instead
// of making a huge, blank picture out of a few bytes.
constexpr int64_t kMaxPixelsPerFileByte = 1024;
constexpr int64_t kUnchecked = int64_t{1} << 22;
// The signatures that open APP1 markers holding EXIF and XMP.
constexpr char kExifSignature[] = "Exif\0";  // with the literal's own terminator: "Exif\0\0"
constexpr size_t kExifSignatureSize = 6;
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // followed by its terminator
constexpr size_t kXmpSignatureSize = sizeof kXmpSignature;
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // followed by its terminator
constexpr size_t kPhotoshopSignatureSize = sizeof kPhotoshopSignature;
// The payload one marker can carry (its length field counts itself).
constexpr size_t kMaxMarkerPayload = 65533;
// Rows converted at a time for pictures that are not stored as 24 or 32 bits.
constexpr int kStripRows = 16;

struct TJpegErrorMgr {
  jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
  bool endedEarly;  // libjpeg ran out of data and made up the rest of the picture
};

// libjpeg calls these from C frames; errors leave by longjmp back into Guarded, never by a throw.
void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TJpegErrorMgr*>(cinfo->err)->jump, 1); }
// Warnings (data ending early, corrupt data) do not stop decoding: it goes on with what the codec
// made. They are counted as libjpeg's own handler counts them; an early end is noted for the user.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  ++cinfo->err->num_warnings;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<TJpegErrorMgr*>(cinfo->err)->endedEarly = true;
}
void OutputMessage(j_common_ptr) {}

jpeg_error_mgr* InitErrorMgr(TJpegErrorMgr& err) {
  jpeg_std_error(&err.pub);
  err.endedEarly = false;
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  return &err.pub;
}

// Runs libjpeg calls under the error jump; false when libjpeg raised an error. The callable must
// hold nothing with a destructor, since a longjmp skips its frame.
template <class F>
bool Guarded(TJpegErrorMgr& err, F&& calls) {
  if (setjmp(err.jump)) return false;
  calls();
  return true;
}

[[noreturn]] void FailJpeg(int code) { throw Exception("JPEG error #" + std::to_string(code)); }

class TDecoder {
 public:
  TDecoder() {
    cinfo.err = InitErrorMgr(err);
    if (!Guarded(err, [&] { jpeg_create_decompress(&cinfo); })) {
      const int code = err.pub.msg_code;
      jpeg_destroy_decompress(&cinfo);
      FailJpeg(code);
    }
  }
  ~TDecoder() { jpeg_destroy_decompress(&cinfo); }
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;
  [[noreturn]] void Fail() const { FailJpeg(err.pub.msg_code); }

  jpeg_decompress_struct cinfo{};
  TJpegErrorMgr err{};
};

class TEncoder {
 public:
  TEncoder() {
    cinfo.err = InitErrorMgr(err);
    if (!Guarded(err, [&] { jpeg_create_compress(&cinfo); })) {
      const int code = err.pub.msg_code;
      jpeg_destroy_compress(&cinfo);
      FailJpeg(code);
    }
  }
  ~TEncoder() { jpeg_destroy_compress(&cinfo); }
  TEncoder(const TEncoder&) = delete;
  TEncoder& operator=(const TEncoder&) = delete;
  [[noreturn]] void Fail() const { FailJpeg(err.pub.msg_code); }

  jpeg_compress_struct cinfo{};
  TJpegErrorMgr err{};
};

// Adobe-style CMYK as libjpeg delivers it (inverted: 255 is no ink) to blue, green, red, by the
// plain ink formula: the last resort when no CMYK profile can be had.
void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
    bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
    bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
  }
}

bool HasSignature(const jpeg_saved_marker_ptr m, const char* signature, size_t size) {
  return m->data_length >= size && std::memcmp(m->data, signature, size) == 0;
}

// Copies the metadata markers libjpeg kept while reading the header. Every marker is at most
// 64 KiB and the ICC parts are joined by libjpeg, so nothing here outgrows the file.
bool CollectMetadata(TDecoder& d, TPictureMetadata& metadata) {
  for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next) {
    // Large resource sets are split over several markers, each with the signature.
    if (m->marker == JPEG_APP0 + 13 && HasSignature(m, kPhotoshopSignature, kPhotoshopSignatureSize))
      metadata.Photoshop.append(reinterpret_cast<const char*>(m->data) + kPhotoshopSignatureSize,
                                m->data_length - kPhotoshopSignatureSize);
    if (m->marker != JPEG_APP0 + 1) continue;
    if (metadata.Exif.empty() && HasSignature(m, kExifSignature, kExifSignatureSize))
      metadata.Exif.assign(reinterpret_cast<const char*>(m->data) + kExifSignatureSize, m->data_length - kExifSignatureSize);
    else if (metadata.Xmp.empty() && HasSignature(m, kXmpSignature, kXmpSignatureSize))
      metadata.Xmp.assign(reinterpret_cast<const char*>(m->data) + kXmpSignatureSize, m->data_length - kXmpSignatureSize);
  }
  JOCTET* icc = nullptr;
  unsigned int iccSize = 0;
  // A profile whose parts do not fit together is a warning to libjpeg: the file reads without it.
  const bool ok = Guarded(d.err, [&] { jpeg_read_icc_profile(&d.cinfo, &icc, &iccSize); });
  if (ok && icc) metadata.Icc.assign(reinterpret_cast<const char*>(icc), iccSize);
  std::free(icc);
  return ok;
}

// Writes one APP1 marker of signature and payload, when it fits in one marker. Byte by byte, so
// nothing is allocated under the error jump.
void WriteApp1(j_compress_ptr cinfo, const char* signature, size_t signatureSize, const std::string& payload) {
  if (payload.empty() || payload.size() + signatureSize > kMaxMarkerPayload) return;
  jpeg_write_m_header(cinfo, JPEG_APP0 + 1, static_cast<unsigned int>(signatureSize + payload.size()));
  for (size_t i = 0; i < signatureSize; ++i) jpeg_write_m_byte(cinfo, static_cast<uint8_t>(signature[i]));
  for (const char c : payload) jpeg_write_m_byte(cinfo, static_cast<uint8_t>(c));
}

// Photoshop resources in as many APP13 markers as they need, each opened by the signature.
void WritePhotoshop(j_compress_ptr cinfo, const std::string& resources) {
  constexpr size_t kPart = kMaxMarkerPayload - kPhotoshopSignatureSize;
  for (size_t at = 0; at < resources.size(); at += kPart) {
    const size_t n = std::min(kPart, resources.size() - at);
    jpeg_write_m_header(cinfo, JPEG_APP0 + 13, static_cast<unsigned int>(kPhotoshopSignatureSize + n));
    for (size_t i = 0; i < kPhotoshopSignatureSize; ++i) jpeg_write_m_byte(cinfo, static_cast<uint8_t>(kPhotoshopSignature[i]));
    for (size_t i = 0; i < n; ++i) jpeg_write_m_byte(cinfo, static_cast<uint8_t>(resources[at + i]));
  }
}

}  // namespace

void TJPGImage::LoadJPG(const std::string& fileName) {
  if (!FileExists(fileName)) throw Exception("File not found");
  TFileBytes file;
  try {
    file = ReadWholeFile(fileName);
  } catch (const Exception&) {
    throw Exception("Read file error");
  }
  LoadJPGFromBuffer(file.data(), file.size());
}

namespace {

// Reads the header of the file held at data into d and sets the decoder up as every read of a
// picture does; metadata, when given, receives the blocks. Throws before anything in proportion
// to the picture's size is allocated.
void OpenDecoder(TDecoder& d, const uint8_t* data, size_t size, TPictureMetadata* metadata, TPictureMetadata& found) {
  // An empty file has no header to refuse; it fails where decoding starts, as libjpeg does.
  if (size == 0) FailJpeg(JERR_INPUT_EMPTY);
  j_decompress_ptr cinfo = &d.cinfo;
  if (!Guarded(d.err, [&] {
        jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
        if (metadata) {
          jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
          jpeg_save_markers(cinfo, JPEG_APP0 + 13, 0xFFFF);
        }
        // The ICC profile is read for CMYK pixels even when no metadata is asked for.
        jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(cinfo, TRUE);
      }))
    throw Exception("Read file error");
  if (metadata && !CollectMetadata(d, found)) throw Exception("Read file error");

  const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  if (grey) {
    cinfo->out_color_space = JCS_GRAYSCALE;
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = kGreyLevels;
    cinfo->two_pass_quantize = FALSE;
    cinfo->dither_mode = JDITHER_FS;
  } else {
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  }
  cinfo->scale_num = 1;
  cinfo->scale_denom = 1;
  cinfo->do_block_smoothing = TRUE;
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->buffered_image = FALSE;
  if (!Guarded(d.err, [&] { jpeg_calc_output_dimensions(cinfo); })) d.Fail();

  // Sizes are settled before libjpeg or the picture allocate anything in proportion to them.
  const int64_t pixels = int64_t{cinfo->output_width} * cinfo->output_height;
  if (pixels > kMaxPicturePixels) throw Exception("Not enough memory");
  if (!cinfo->arith_code && pixels > kUnchecked && pixels > kMaxPixelsPerFileByte * static_cast<int64_t>(size))
    FailJpeg(JERR_IMAGE_TOO_BIG);
}

}  // namespace

void TJPGImage::LoadJPGFromBuffer(const uint8_t* data, size_t size, TPictureMetadata* metadata) {
  TDecoder d;
  j_decompress_ptr cinfo = &d.cinfo;
  TPictureMetadata found;
  OpenDecoder(d, data, size, metadata, found);
  const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  TBitmap picture;
  picture.SetPixelFormat(grey ? pf8bit : pf24bit);
  picture.SetSize(static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height));

  if (!Guarded(d.err, [&] { jpeg_start_decompress(cinfo); })) d.Fail();
  if (grey) {
    std::vector<TRGBQuad> palette(static_cast<size_t>(cinfo->actual_number_of_colors));
    for (size_t i = 0; i < palette.size(); ++i) {
      const uint8_t g = cinfo->colormap[0][i];
      palette[i] = TRGBQuad{g, g, g, 0};
    }
    picture.SetPalette(std::move(palette));
  }

  const JDIMENSION height = cinfo->output_height;
  bool ok;
  if (!cmyk) {
    // libjpeg writes straight into the picture's rows, several rows a call.
    std::vector<JSAMPROW> rows(height);
    for (JDIMENSION y = 0; y < height; ++y) rows[y] = picture.ScanLine(static_cast<int>(y));
    JSAMPARRAY rowArray = rows.data();
    ok = Guarded(d.err, [&] {
      while (cinfo->output_scanline < height) {
        if (jpeg_read_scanlines(cinfo, rowArray + cinfo->output_scanline, height - cinfo->output_scanline) == 0) break;
      }
    });
  } else {
    const JDIMENSION width = cinfo->output_width;
    const int stripRows = std::max(cinfo->rec_outbuf_height, 1);
    std::vector<uint8_t> strip(static_cast<size_t>(width) * 4 * stripRows);
    std::vector<JSAMPROW> stripRowPtrs(static_cast<size_t>(stripRows));
    for (int i = 0; i < stripRows; ++i) stripRowPtrs[i] = strip.data() + static_cast<size_t>(width) * 4 * i;
    std::vector<JSAMPROW> rows(height);
    for (JDIMENSION y = 0; y < height; ++y) rows[y] = picture.ScanLine(static_cast<int>(y));
    JSAMPARRAY stripArray = stripRowPtrs.data();
    JSAMPARRAY rowArray = rows.data();
    std::string icc = found.Icc;
    if (!metadata) {
      JOCTET* bytes = nullptr;
      unsigned int byteCount = 0;
      if (Guarded(d.err, [&] { jpeg_read_icc_profile(cinfo, &bytes, &byteCount); }) && bytes)
        icc.assign(reinterpret_cast<const char*>(bytes), byteCount);
      std::free(bytes);
    }
    const TCmykTransform transform(icc, cinfo->saw_Adobe_marker);
    ok = Guarded(d.err, [&] {
      while (cinfo->output_scanline < height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION got = jpeg_read_scanlines(cinfo, stripArray, static_cast<JDIMENSION>(stripRows));
        if (got == 0) break;
        for (JDIMENSION i = 0; i < got; ++i) {
          if (transform.Ready())
            transform.Run(stripArray[i], rowArray[first + i], width);
          else
            CmykToBgr(stripArray[i], rowArray[first + i], width);
        }
      }
    });
  }
  if (!ok) d.Fail();
  EndedEarly = d.err.endedEarly;
  // Every row is out; whatever follows in the file cannot change the picture, so the decoder is
  // released without reading on to the end.
  TakeOver(picture);
  if (metadata) *metadata = std::move(found);
}

bool TJPGImage::SaveJPG(const std::string& fileName) {
  WriteJPG(*this, fileName, Quality);
  return true;
}

void TJPGImage::WriteJPG(const TBitmap& picture, const std::string& fileName, int32_t quality,
                         const TPictureMetadata* metadata, const TSaveRequest* settings) {
  if (picture.Empty()) {
    // Nothing to compress: the file stays empty.
    TSafeFileWriter out(fileName, settings != nullptr ? settings->Memory : nullptr);
    out.Commit();
    return;
  }
  TJpegRowWriter writer(fileName, picture.Width(), picture.Height(), picture.PixelFormat(), quality, metadata,
                        settings);
  writer.Write(picture, 0, picture.Height());
  writer.Finish();
}

struct TJpegRowReader::TState {
  TDecoder d;
};

TJpegRowReader::TJpegRowReader(const uint8_t* data, size_t size, TPictureMetadata* metadata)
    : state_(std::make_unique<TState>()) {
  TPictureMetadata found;
  OpenDecoder(state_->d, data, size, metadata, found);
  j_decompress_ptr cinfo = &state_->d.cinfo;
  colour_ = cinfo->out_color_space == JCS_EXT_BGR;
  if (colour_ && !Guarded(state_->d.err, [&] { jpeg_start_decompress(cinfo); })) state_->d.Fail();
  if (metadata) *metadata = std::move(found);
}

TJpegRowReader::~TJpegRowReader() = default;

int TJpegRowReader::Width() const { return static_cast<int>(state_->d.cinfo.output_width); }
int TJpegRowReader::Height() const { return static_cast<int>(state_->d.cinfo.output_height); }
bool TJpegRowReader::EndedEarly() const { return state_->d.err.endedEarly; }

void TJpegRowReader::Read(uint8_t* const* rows, int count) {
  j_decompress_ptr cinfo = &state_->d.cinfo;
  if (!colour_ || count < 0 || cinfo->output_scanline + static_cast<JDIMENSION>(count) > cinfo->output_height)
    throw Exception("Read file error");
  JSAMPARRAY rowArray = const_cast<JSAMPARRAY>(rows);
  const JDIMENSION end = cinfo->output_scanline + static_cast<JDIMENSION>(count);
  const JDIMENSION first = cinfo->output_scanline;
  const bool ok = Guarded(state_->d.err, [&] {
    while (cinfo->output_scanline < end) {
      if (jpeg_read_scanlines(cinfo, rowArray + (cinfo->output_scanline - first), end - cinfo->output_scanline) == 0)
        break;
    }
  });
  if (!ok) state_->d.Fail();
  // libjpeg makes up the rows of a file that ends early; one that gives none at all is broken.
  if (cinfo->output_scanline < end) throw Exception("Read file error");
}

struct TJpegRowWriter::TState {
  TState(const std::string& fileName, std::string* memory) : out(fileName, memory) {}
  TSafeFileWriter out;
  TEncoder e;
};

TJpegRowWriter::TJpegRowWriter(const std::string& fileName, int width, int height, TPixelFormat format,
                               int32_t quality, const TPictureMetadata* metadata, const TSaveRequest* settings)
    : state_(std::make_unique<TState>(fileName, settings != nullptr ? settings->Memory : nullptr)),
      width_(width),
      format_(format) {
  quality = std::clamp<int32_t>(quality, 1, 100);
  TEncoder& e = state_->e;
  j_compress_ptr cinfo = &e.cinfo;
  FILE* stream = state_->out.Stream();
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  // The picture's own rows are compressed as they are; 32-bit pictures without their fourth byte.
  cinfo->input_components = format == pf32bit ? 4 : 3;
  cinfo->in_color_space = format == pf32bit ? JCS_EXT_BGRX : JCS_EXT_BGR;
  if (!Guarded(e.err, [&] {
        jpeg_stdio_dest(cinfo, stream);
        jpeg_set_defaults(cinfo);
        jpeg_set_quality(cinfo, quality, TRUE);
        if (settings) {
          cinfo->optimize_coding = settings->JpegOptimize ? TRUE : FALSE;
          if (settings->JpegProgressive) jpeg_simple_progression(cinfo);
          // The luma component's sampling factors set the chroma subsampling; the defaults are 2x2.
          const int h = settings->JpegChroma == 444 ? 1 : settings->JpegChroma == 422 || settings->JpegChroma == 420 ? 2 : 0;
          const int v = settings->JpegChroma == 420 ? 2 : 1;
          if (h != 0) {
            cinfo->comp_info[0].h_samp_factor = h;
            cinfo->comp_info[0].v_samp_factor = v;
          }
        }
        jpeg_start_compress(cinfo, TRUE);
      }))
    e.Fail();
  if (metadata) {
    // EXIF first, right after the JFIF header, as cameras and readers expect it.
    const std::string& icc = metadata->Icc;
    if (!Guarded(e.err, [&] {
          WriteApp1(cinfo, kExifSignature, kExifSignatureSize, metadata->Exif);
          if (!icc.empty())
            jpeg_write_icc_profile(cinfo, reinterpret_cast<const JOCTET*>(icc.data()), static_cast<unsigned int>(icc.size()));
          WriteApp1(cinfo, kXmpSignature, kXmpSignatureSize, metadata->Xmp);
          WritePhotoshop(cinfo, metadata->Photoshop);
        }))
      e.Fail();
  }
}

TJpegRowWriter::~TJpegRowWriter() = default;

void TJpegRowWriter::Write(const TBitmap& band, int first, int count) {
  TEncoder& e = state_->e;
  j_compress_ptr cinfo = &e.cinfo;
  if (band.Width() != width_ || band.PixelFormat() != format_ || first < 0 || count < 0 || first + count > band.Height())
    throw Exception("Stream write error");
  if (format_ == pf24bit || format_ == pf32bit) {
    std::vector<JSAMPROW> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) rows[static_cast<size_t>(i)] = const_cast<JSAMPROW>(band.ScanLine(first + i));
    JSAMPARRAY rowArray = rows.data();
    const JDIMENSION n = static_cast<JDIMENSION>(count);
    if (!Guarded(e.err, [&] { jpeg_write_scanlines(cinfo, rowArray, n); })) e.Fail();
    return;
  }
  // Other formats are widened to 24 bits a strip at a time, as a draw onto a 24-bit picture would.
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  std::vector<uint8_t> strip(rowBytes * kStripRows);
  std::vector<uint32_t> colours(static_cast<size_t>(width_));
  std::vector<JSAMPROW> rows(kStripRows);
  for (int i = 0; i < kStripRows; ++i) rows[i] = strip.data() + rowBytes * i;
  JSAMPARRAY rowArray = rows.data();
  for (int y0 = 0; y0 < count; y0 += kStripRows) {
    const int n = std::min(kStripRows, count - y0);
    for (int i = 0; i < n; ++i) {
      band.DecodeRow(first + y0 + i, 0, width_, colours.data());
      uint8_t* d = rows[i];
      for (uint32_t c : colours) {
        *d++ = static_cast<uint8_t>(c);
        *d++ = static_cast<uint8_t>(c >> 8);
        *d++ = static_cast<uint8_t>(c >> 16);
      }
    }
    const JDIMENSION rowCount = static_cast<JDIMENSION>(n);
    if (!Guarded(e.err, [&] { jpeg_write_scanlines(cinfo, rowArray, rowCount); })) e.Fail();
  }
}

void TJpegRowWriter::Finish() {
  TEncoder& e = state_->e;
  // Finishing flushes the stream and reports a short write as libjpeg's own error.
  if (!Guarded(e.err, [&] { jpeg_finish_compress(&e.cinfo); })) e.Fail();
  state_->out.Commit();
}

namespace {

bool IsJpegContent(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

void LoadJpegRecord(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  TJPGImage image;
  image.LoadJPGFromBuffer(data, size, request.Metadata);
  if (image.EndedEarly) request.Warning = kEndedEarlyText;
  picture.TakeOver(image);
}

void SaveJpegRecord(const TBitmap& picture, const std::string& fileName, const TSaveRequest& request) {
  TJPGImage::WriteJPG(picture, fileName, request.Quality, request.Metadata, &request);
}

std::unique_ptr<TRowWriter> NewJpegRowWriter(const std::string& fileName, int width, int height, TPixelFormat format,
                                             const TSaveRequest& request) {
  return std::make_unique<TJpegRowWriter>(fileName, width, height, format, request.Quality, request.Metadata, &request);
}

}  // namespace

const TPictureFormat kJpegFormat = {
    .Id = "jpg",
    .DisplayName = "JPEG files",
    .Extensions = ".jpg .jpeg .jpe",
    .MimeTypes = "image/jpeg",
    .IsContent = IsJpegContent,
    .Load = LoadJpegRecord,
    .Save = SaveJpegRecord,
    .SaveExtensions = ".jpg",
    .Quality = true,
    .SafeQuality = true,
    .Metadata = mkExif | mkIcc | mkXmp | mkPhotoshop,
    .InMemory = true,
    .NewRowWriter = NewJpegRowWriter,
};

}  // namespace kavlo
