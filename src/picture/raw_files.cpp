// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/raw_files.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "picture/tiff_files.h"
#include "picture/zujpg.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// Stages: signature or extension -> LibRaw's parse of the file held in memory (open_buffer) ->
// sizes against the cap -> unpack and process (or the embedded preview) -> LibRaw's 8-bit RGB
// image copied into the picture with red and blue exchanged -> turn -> EXIF.

uint32_t Get32(const uint8_t* p, bool motorola) {
  return motorola ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                  : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}
uint16_t Get16(const uint8_t* p, bool motorola) {
  return static_cast<uint16_t>(motorola ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}

// A classic TIFF whose first directory holds the DNGVersion tag (0xC612).
bool IsDng(const uint8_t* data, size_t size) {
  if (size < 8) return false;
  const bool motorola = data[0] == 'M';
  if (!((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
        (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)))
    return false;
  const uint64_t ifd = Get32(data + 4, motorola);
  if (ifd + 2 > size) return false;
  const uint16_t count = Get16(data + ifd, motorola);
  for (uint64_t i = 0, at = ifd + 2; i < count && at + 12 <= size; ++i, at += 12)
    if (Get16(data + at, motorola) == 0xC612) return true;
  return false;
}

template <size_t N>
bool Has(const uint8_t* data, size_t size, size_t at, const char (&text)[N]) {
  const size_t length = N - 1;  // the literal's own zero is not part of the mark
  return size >= at + length && std::memcmp(data + at, text, length) == 0;
}

struct TProcessedImage {
  void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};
using TProcessedPtr = std::unique_ptr<libraw_processed_image_t, TProcessedImage>;

void Check(int code) {
  if (code == LIBRAW_UNSUFFICIENT_MEMORY) throw std::bad_alloc();
  if (code != LIBRAW_SUCCESS) throw Exception(std::string("RAW: ") + libraw_strerror(code));
}

// LibRaw's data errors are told by its return codes; its own printing to stderr is not wanted.
void QuietDataError(void*, const char*, const int) {}

// The camera has colour data: without it LibRaw leaves the identity in rgb_cam and the output
// would be the sensor's own colours.
bool HasColourData(const LibRaw& raw) {
  const auto& m = raw.imgdata.color.rgb_cam;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(m[i][j] - (i == j ? 1.0f : 0.0f)) > 1e-6f) return true;
  return false;
}

// An 8-bit RGB (or grey) image of LibRaw's into a 24-bit picture.
void CopyImage(const libraw_processed_image_t& image, TBitmap& picture, int64_t maxPixels) {
  if (image.type != LIBRAW_IMAGE_BITMAP || image.bits != 8 || (image.colors != 3 && image.colors != 1))
    throw Exception("RAW: unsupported processed image");
  if (int64_t{image.width} * image.height > maxPixels || image.width == 0 || image.height == 0)
    throw Exception("RAW: picture too large");
  if (size_t{image.width} * image.height * image.colors > image.data_size) throw Exception("RAW: truncated image");
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* from = image.data + size_t{static_cast<unsigned>(y)} * image.width * image.colors;
    uint8_t* to = picture.ScanLine(y);
    for (int x = 0; x < image.width; ++x, from += image.colors, to += 3) {
      to[0] = from[image.colors == 3 ? 2 : 0];
      to[1] = from[image.colors == 3 ? 1 : 0];
      to[2] = from[0];
    }
  }
}

// The embedded preview as stored; exif receives the preview's own EXIF block, if it has one.
void ReadPreview(LibRaw& raw, TBitmap& picture, int64_t maxPixels, std::string& exif) {
  Check(raw.unpack_thumb());
  const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
  if (int64_t{thumb.twidth} * thumb.theight > maxPixels) throw Exception("RAW: preview too large");
  if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
    TJPGImage jpeg;
    TPictureMetadata own;
    jpeg.LoadJPGFromBuffer(reinterpret_cast<const uint8_t*>(thumb.thumb), thumb.tlength, &own);
    if (int64_t{jpeg.Width()} * jpeg.Height() > maxPixels) throw Exception("RAW: preview too large");
    exif = own.Exif;
    picture.TakeOver(jpeg);
    if (picture.PixelFormat() != pf24bit) picture.SetPixelFormat(pf24bit);
  } else if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP) {
    int error = 0;
    const TProcessedPtr image(raw.dcraw_make_mem_thumb(&error));
    Check(error);
    if (!image) throw Exception("RAW: no preview");
    CopyImage(*image, picture, maxPixels);
  } else {
    throw Exception("RAW: no embedded preview");
  }
}

}  // namespace

bool IsCameraRawContent(const uint8_t* data, size_t size) {
  if (IsDng(data, size)) return true;
  // CR2: a TIFF with "CR" and its version after the header.
  if (size >= 10 && data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[8] == 'C' && data[9] == 'R') return true;
  return Has(data, size, 0, "IIRO") || Has(data, size, 0, "IIRS") || Has(data, size, 0, "MMOR") ||  // ORF
         Has(data, size, 0, "IIU\0") ||                                      // RW2
         Has(data, size, 4, "ftypcrx") ||                                                            // CR3
         Has(data, size, 6, "HEAPCCDR") ||                                                           // CRW
         Has(data, size, 0, "FUJIFILMCCD-RAW") ||                                                    // RAF
         Has(data, size, 0, "\0MRM") ||                                      // MRW
         Has(data, size, 0, "FOVb");                                                                 // X3F
}

void LoadCameraRawFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  // LibRaw holds large tables of its own: never on the stack.
  const auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  raw->set_dataerror_handler(QuietDataError, nullptr);
  libraw_output_params_t& params = raw->imgdata.params;
  // The raw data takes 2 bytes a pixel at most (4 for the few 4-colour sensors LibRaw unpacks so).
  const int64_t capMb = request.MaxPixels * 8 / (1024 * 1024) + 64;
  params.max_raw_memory_mb = static_cast<unsigned>(std::min<int64_t>(capMb, LIBRAW_MAX_ALLOC_MB_DEFAULT));
  params.use_camera_wb = 1;
  params.output_color = 1;  // sRGB
  params.output_bps = 8;
  Check(raw->open_buffer(const_cast<uint8_t*>(data), size));
  const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
  if (int64_t{sizes.raw_width} * sizes.raw_height > request.MaxPixels ||
      int64_t{sizes.width} * sizes.height > request.MaxPixels)
    throw Exception("RAW: picture too large");
  if (request.Metadata != nullptr) {
    *request.Metadata = {};
    request.Metadata->Exif = TIFFExifOfFile(data, size);
  }
  TBitmap result;
  bool preview = request.RawPreview;
  if (!preview && HasColourData(*raw)) {
    try {
      Check(raw->unpack());
      Check(raw->dcraw_process());
      int error = 0;
      const TProcessedPtr image(raw->dcraw_make_mem_image(&error));
      Check(error);
      if (!image) throw Exception("RAW: developing failed");
      CopyImage(*image, result, request.MaxPixels);
      // LibRaw turned the picture as the camera said: the EXIF orientation must not turn it again.
      if (request.Metadata != nullptr) request.Metadata->Oriented = true;
    } catch (const Exception&) {
      preview = true;
    }
  } else if (!preview) {
    preview = true;
  }
  if (preview) {
    const bool asked = request.RawPreview;
    std::string previewExif;
    ReadPreview(*raw, result, request.MaxPixels, previewExif);
    // The preview is stored as the camera held it: the EXIF orientation turns it on the photo
    // path, the raw file's where it has EXIF, else the preview's own (a CR3's is in its preview).
    if (request.Metadata != nullptr && request.Metadata->Exif.empty()) request.Metadata->Exif = previewExif;
    if (!asked) {
      request.PreviewWidth = result.Width();
      request.PreviewHeight = result.Height();
    }
  }
  picture.TakeOver(result);
}

const TPictureFormat kCameraRawFormat = {
    .Id = "raw",
    .DisplayName = "Camera RAW files",
    .Extensions = ".dng .cr2 .cr3 .crw .nef .nrw .arw .srf .sr2 .raf .orf .rw2 .rwl .pef .ptx .srw .mrw .mdc .mef "
                  ".mos .x3f .3fr .fff .iiq .erf .kdc .dcr .dcs .k25 .raw .rwz .cap .eip .bay .mfw .ari .cine "
                  ".qtk .sti",
    .MimeTypes = "image/x-adobe-dng image/x-canon-cr2 image/x-canon-cr3 image/x-canon-crw image/x-nikon-nef "
                 "image/x-nikon-nrw image/x-sony-arw image/x-sony-srf image/x-sony-sr2 image/x-fuji-raf "
                 "image/x-olympus-orf image/x-panasonic-rw2 image/x-panasonic-raw image/x-pentax-pef "
                 "image/x-samsung-srw image/x-minolta-mrw image/x-sigma-x3f image/x-hasselblad-3fr "
                 "image/x-hasselblad-fff image/x-phaseone-iiq image/x-epson-erf image/x-kodak-kdc "
                 "image/x-kodak-dcr image/x-kodak-k25 image/x-leaf-mos image/x-mamiya-mef image/x-dcraw",
    .IsContent = IsCameraRawContent,
    .Load = LoadCameraRawFromBuffer,
    .Container = &kTiffFormat,
};

}  // namespace kavlo
