// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/heif_files.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "picture/avif_sequence.h"
#include "picture/heif_boxes.h"
#include "picture/library_support.h"
#include "picture/metadata_blocks.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// Stages: the numbers libheif trusts, checked first (heif_boxes.h) -> the file's boxes
// (heif_context_read_from_memory_without_copy) -> the primary image's
// header -> size cap -> decode by the plugin into libheif's interleaved RGB(A) image -> its rows
// copied into the picture with red and blue exchanged -> metadata. libheif 1.15 cannot decode
// into memory of ours, so that one copy remains.

void Check(const heif_error& error) {
  if (error.code != heif_error_Ok)
    throw Exception(std::string("HEIF: ") + (error.message && *error.message ? error.message : "error"));
}

struct THeifDeleter {
  void operator()(heif_context* p) const { heif_context_free(p); }
  void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
  void operator()(heif_image* p) const { heif_image_release(p); }
  void operator()(heif_encoder* p) const { heif_encoder_release(p); }
  void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
  void operator()(heif_encoding_options* p) const { heif_encoding_options_free(p); }
};
template <typename T>
using THeifPtr = std::unique_ptr<T, THeifDeleter>;

THeifPtr<heif_context> NewContext() {
  THeifPtr<heif_context> context(heif_context_alloc());
  if (!context) throw Exception("HEIF: out of memory");
  return context;
}

// fileSize bounds every block: a block the file cannot hold is damaged, and is dropped before
// anything is allocated for it.
std::string MetadataBlock(const heif_image_handle* handle, const char* type, const char* contentType,
                          size_t fileSize) {
  std::vector<heif_item_id> ids(static_cast<size_t>(std::max(0, heif_image_handle_get_number_of_metadata_blocks(handle, type))));
  if (ids.empty()) return {};
  const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), static_cast<int>(ids.size()));
  ids.resize(static_cast<size_t>(std::clamp(listed, 0, static_cast<int>(ids.size()))));
  for (const heif_item_id id : ids) {
    const char* itemType = heif_image_handle_get_metadata_content_type(handle, id);
    if (contentType && (!itemType || std::strcmp(itemType, contentType) != 0)) continue;
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > fileSize) continue;
    std::string bytes(size, '\0');
    if (heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok) continue;
    return bytes;
  }
  return {};
}

void ReadMetadata(const heif_image_handle* handle, size_t fileSize, TPictureMetadata& metadata) {
  metadata = {};
  // A HEIF EXIF block starts with the 32-bit offset of the TIFF header within the rest.
  std::string exif = MetadataBlock(handle, "Exif", nullptr, fileSize);
  if (exif.size() >= 4) {
    const uint32_t offset = (uint32_t(uint8_t(exif[0])) << 24) | (uint32_t(uint8_t(exif[1])) << 16) |
                            (uint32_t(uint8_t(exif[2])) << 8) | uint8_t(exif[3]);
    if (offset <= exif.size() - 4) metadata.Exif = exif.substr(4 + offset);
  }
  metadata.Xmp = MetadataBlock(handle, "mime", "application/rdf+xml", fileSize);
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    const size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle);
    std::string icc(iccSize <= fileSize ? iccSize : 0, '\0');
    if (!icc.empty() && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) metadata.Icc = std::move(icc);
  }
}

// One row of little-endian samples of the given depth, R,G,B(,A), as 8-bit B,G,R(,A), each
// rounded to the nearest level.
void ReduceDeepRow(const uint8_t* source, int bits, uint8_t* target, int width, int bytesPerPixel,
                   bool limitedAlpha = false) {
  const uint32_t top = (uint32_t{1} << bits) - 1;
  for (int x = 0; x < width; ++x, source += 2 * bytesPerPixel, target += bytesPerPixel) {
    for (int c = 0; c < bytesPerPixel; ++c) {
      uint32_t v = std::min<uint32_t>(top, source[2 * c] | uint32_t{source[2 * c + 1]} << 8);
      if (c == 3 && limitedAlpha) v = FullRangeAlpha(v, bits);
      target[c < 3 ? 2 - c : c] = static_cast<uint8_t>((v * 255 + top / 2) / top);
    }
  }
}

// AV1 is decoded by aom where libheif has it: Debian 12's dav1d crashes a worker thread on some
// damaged streams, which would end the whole run, while aom refuses them. AV1 decoding is exact,
// so both give the same pixels. HEVC pictures are not affected: libheif picks their decoder by
// format whatever this names.
const char* Av1DecoderId() {
  static const char* const id = [] {
    const heif_decoder_descriptor* decoders[16];
    const int count = heif_get_decoder_descriptors(heif_compression_AV1, decoders, 16);
    for (int i = 0; i < count; ++i)
      if (std::strcmp(heif_decoder_descriptor_get_id_name(decoders[i]), "aom") == 0) return "aom";
    return static_cast<const char*>(nullptr);
  }();
  return id;
}

heif_error WriteToFile(heif_context*, const void* data, size_t size, void* user) {
  auto* writer = static_cast<TSafeFileWriter*>(user);
  if (!writer->Write(data, size)) return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "Stream write error"};
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

namespace {

void ReadHEIF(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata, int64_t maxPixels) {
  const THeifDeclared declared = CheckHeifBoxes(data, size, maxPixels);
  THeifPtr<heif_context> context = NewContext();
  // Pictures are decoded one per worker already; libheif's own tile threads would only compete.
  heif_context_set_max_decoding_threads(context.get(), 0);
  // libheif's one limit (on each side, against every ispe) from the same sizes, with the slack a
  // coded stream's whole blocks may take.
  if (declared.MaxSide > 0)
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(std::min<int64_t>(declared.MaxSide + 65, 1 << 30)));
  Check(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr));
  heif_image_handle* rawHandle = nullptr;
  Check(heif_context_get_primary_image_handle(context.get(), &rawHandle));
  THeifPtr<heif_image_handle> handle(rawHandle);
  CheckPictureSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()), maxPixels);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  // An alpha plane in studio range is expanded at its own depth: 16 is clear, 235 opaque.
  const bool limitedAlpha = alpha && AvifAlphaRange(data, size).ItemLimited;

  // Deeper pictures are decoded at their own depth and rounded here: libheif's own reduction
  // drops the low bits, which darkens every sample by up to one level.
  const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  THeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
  if (!options) throw Exception("HEIF: out of memory");
  options->convert_hdr_to_8bit = deep ? 0 : 1;
  options->decoder_id = Av1DecoderId();
  heif_image* rawImage = nullptr;
  const heif_error decoded = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
  // Owned before the error is looked at, in case a failed decode still hands over an image.
  THeifPtr<heif_image> image(rawImage);
  Check(decoded);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
  if (!plane || (deep ? bits <= 8 || bits > 16 : bits != 8)) throw Exception("HEIF: no picture decoded");
  CheckPictureSize(width, height, maxPixels);

  TBitmap result;
  result.SetPixelFormat(alpha ? pf32bit : pf24bit);
  result.SetSize(width, height);
  const int bytesPerPixel = alpha ? 4 : 3;
  if (stride < width * bytesPerPixel * (deep ? 2 : 1)) throw Exception("HEIF: no picture decoded");
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = plane + static_cast<size_t>(stride) * y;
    if (deep) {
      ReduceDeepRow(row, bits, result.ScanLine(y), width, bytesPerPixel, limitedAlpha);
    } else {
      CopySwappedRow(row, result.ScanLine(y), width, bytesPerPixel);
      if (limitedAlpha) {
        uint8_t* p = result.ScanLine(y) + 3;
        for (int x = 0; x < width; ++x, p += 4) *p = static_cast<uint8_t>(FullRangeAlpha(*p, 8));
      }
    }
  }
  if (alpha && heif_image_handle_is_premultiplied_alpha(handle.get())) {
    for (int y = 0; y < height; ++y) {
      uint8_t* p = result.ScanLine(y);
      for (int x = 0; x < width; ++x, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = a ? static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a)) : 0;
      }
    }
  }
  if (metadata) ReadMetadata(handle.get(), size, *metadata);
  picture.TakeOver(result);
}

}  // namespace

void LoadHEIFFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, TPictureMetadata* metadata,
                       int64_t maxPixels) {
  // libheif is C++ behind a C interface, and some damaged files make it throw through that
  // interface (a box claiming more than memory can hold): those are refusals like any other.
  try {
    ReadHEIF(data, size, picture, metadata, maxPixels);
  } catch (const Exception&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw Exception("Not enough memory");
  } catch (const std::exception& e) {
    throw Exception(std::string("HEIF: ") + e.what());
  }
}

bool HEIFHasGainMap(const uint8_t* data, size_t size) {
  try {
    THeifPtr<heif_context> context = NewContext();
    Check(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr));
    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_get_primary_image_handle(context.get(), &rawHandle));
    THeifPtr<heif_image_handle> handle(rawHandle);
    const int count = heif_image_handle_get_number_of_auxiliary_images(handle.get(), 0);
    if (count <= 0 || count > 64) return false;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    heif_image_handle_get_list_of_auxiliary_image_IDs(handle.get(), 0, ids.data(), count);
    for (const heif_item_id id : ids) {
      heif_image_handle* rawAux = nullptr;
      if (heif_image_handle_get_auxiliary_image_handle(handle.get(), id, &rawAux).code != heif_error_Ok) continue;
      THeifPtr<heif_image_handle> aux(rawAux);
      const char* type = nullptr;
      if (heif_image_handle_get_auxiliary_type(aux.get(), &type).code != heif_error_Ok || type == nullptr) continue;
      const bool gainMap = std::string_view(type).find("hdrgainmap") != std::string_view::npos;
      heif_image_handle_free_auxiliary_types(aux.get(), &type);
      if (gainMap) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

void LoadHEIFFile(const std::string& fileName, TBitmap& picture, TPictureMetadata* metadata) {
  const TFileBytes file = ReadPictureBytes(fileName);
  LoadHEIFFromBuffer(file.data(), file.size(), picture, metadata);
}

void SaveAVIFFile(const TBitmap& picture, const std::string& fileName, int quality, const TPictureMetadata* metadata,
                  int threads, std::string* memory) {
  TBitmap scratch;
  const TBitmap& source = TrueColourPicture(picture, scratch);
  const bool alpha = source.PixelFormat() == pf32bit;
  const int width = source.Width();
  const int height = source.Height();
  if (width <= 0 || height <= 0) throw Exception("HEIF: empty picture");

  THeifPtr<heif_context> context = NewContext();
  heif_encoder* rawEncoder = nullptr;
  Check(heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &rawEncoder));
  THeifPtr<heif_encoder> encoder(rawEncoder);
  Check(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 0, 100)));
  Check(heif_encoder_set_parameter_integer(encoder.get(), "speed", kAvifEncoderSpeed));
  Check(heif_encoder_set_parameter_string(encoder.get(), "chroma", "420"));
  Check(heif_encoder_set_parameter_integer(encoder.get(), "threads", std::clamp(threads, 2, 16)));

  heif_image* rawImage = nullptr;
  Check(heif_image_create(width, height, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage));
  THeifPtr<heif_image> image(rawImage);
  Check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8));
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  if (!plane) throw Exception("HEIF: out of memory");
  const int bytesPerPixel = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y)
    CopySwappedRow(source.ScanLine(y), plane + static_cast<size_t>(stride) * y, width, bytesPerPixel);

  if (metadata && !metadata->Icc.empty())
    Check(heif_image_set_raw_color_profile(image.get(), "prof", metadata->Icc.data(), metadata->Icc.size()));

  THeifPtr<heif_encoding_options> options(heif_encoding_options_alloc());
  if (!options) throw Exception("HEIF: out of memory");
  options->save_alpha_channel = alpha ? 1 : 0;
  // HEIF readers turn a picture by its irot/imir boxes and ignore the EXIF tag, so a kept tag
  // that asks for a turn is written as those boxes too.
  if (metadata) options->image_orientation = static_cast<heif_orientation>(ExifOrientation(metadata->Exif));
  heif_image_handle* rawHandle = nullptr;
  Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle));
  THeifPtr<heif_image_handle> handle(rawHandle);
  if (metadata) {
    // libheif puts the offset of the TIFF header in front of the EXIF item itself.
    if (!metadata->Exif.empty())
      Check(heif_context_add_exif_metadata(context.get(), handle.get(), metadata->Exif.data(), static_cast<int>(metadata->Exif.size())));
    if (!metadata->Xmp.empty())
      Check(heif_context_add_XMP_metadata(context.get(), handle.get(), metadata->Xmp.data(), static_cast<int>(metadata->Xmp.size())));
  }

  TSafeFileWriter file(fileName, memory);
  heif_writer writer{1, WriteToFile};
  Check(heif_context_write(context.get(), &writer, &file));
  file.Commit();
}

namespace {

// The ISO base media file's "ftyp" box names one of brands as its major brand or, within the
// box, as a compatible one.
template <size_t N>
bool HasBrand(const uint8_t* data, size_t size, const char* const (&brands)[N]) {
  if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
  const auto named = [&](const uint8_t* brand) {
    for (const char* b : brands)
      if (std::memcmp(brand, b, 4) == 0) return true;
    return false;
  };
  if (named(data + 8)) return true;
  // Compatible brands follow the major brand and its version, up to the end of the box.
  const uint32_t boxSize = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
  const size_t end = boxSize < size ? boxSize : size;
  for (size_t at = 16; at + 4 <= end; at += 4)
    if (named(data + at)) return true;
  return false;
}

constexpr const char* kAvifBrands[] = {"avif", "avis"};
// HEIF stills and sequences with HEVC or any coding (mif1/msf1) that libheif reads.
constexpr const char* kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};

bool IsAvifContent(const uint8_t* data, size_t size) { return HasBrand(data, size, kAvifBrands); }
bool IsHeifContent(const uint8_t* data, size_t size) {
  return HasBrand(data, size, kHeifBrands) && !IsAvifContent(data, size);
}

void LoadAvifRecord(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  try {
    LoadHEIFFromBuffer(data, size, picture, request.Metadata, request.MaxPixels);
  } catch (const Exception&) {
    // An image sequence made as a track only has no still picture for libheif: its first frame
    // stands for it. Any other failure keeps libheif's reason.
    if (!LoadFirstAVIFFrame(data, size, picture, request.MaxPixels)) throw;
  }
}

void SaveAvifRecord(const TBitmap& picture, const std::string& fileName, const TSaveRequest& request) {
  SaveAVIFFile(picture, fileName, request.Quality, request.Metadata, request.Threads, request.Memory);
}

}  // namespace

const TPictureFormat kHeifFormat = {
    .Id = "heif",
    .DisplayName = "HEIF files",
    .Extensions = ".heic .heif .hif",
    .MimeTypes = "image/heif image/heic",
    .IsContent = IsHeifContent,
    .Load = LoadThrough<LoadHEIFFromBuffer>,
    .Orients = true,
};

const TPictureFormat kAvifFormat = {
    .Id = "avif",
    .DisplayName = "AVIF files",
    .Extensions = ".avif .avifs",
    .MimeTypes = "image/avif",
    .IsContent = IsAvifContent,
    .Load = LoadAvifRecord,
    .Save = SaveAvifRecord,
    .SaveExtensions = ".avif",
    .Quality = true,
    .Alpha = true,
    .Metadata = mkExif | mkIcc | mkXmp,
    .Animation = true,
    .Orients = true,
    .InMemory = true,
    .OpenFrames = OpenAVIFFrames,
    .NewAnimationWriter = NewAVIFAnimationWriter,
    .TargetPlace = 3,
};

}  // namespace kavlo
