// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/metadata_blocks.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cstring>
#include <memory>

namespace kavlo {

namespace {

constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
// The payload of one JPEG APP1 marker after its "Exif\0\0" signature.
constexpr size_t kMaxExifBytes = 65533 - sizeof kExifHeader;

struct TExifMemFree {
  void operator()(ExifMem* m) const { exif_mem_unref(m); }
};
struct TExifDataFree {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};

// One parsed block with the allocator it was parsed with (needed to free the thumbnail).
struct TParsed {
  std::unique_ptr<ExifMem, TExifMemFree> Mem;
  std::unique_ptr<ExifData, TExifDataFree> Data;
  ExifByteOrder Order = EXIF_BYTE_ORDER_MOTOROLA;
};

bool Parse(const std::string& exif, TParsed& parsed) {
  if (exif.size() < 8 || exif.size() > (size_t{1} << 24)) return false;
  parsed.Mem.reset(exif_mem_new_default());
  if (!parsed.Mem) return false;
  parsed.Data.reset(exif_data_new_mem(parsed.Mem.get()));
  ExifData* data = parsed.Data.get();
  if (!data) return false;
  // Kept as found: no tags added to follow the standard, unknown tags and maker notes kept.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_set_option(data, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  std::string framed(reinterpret_cast<const char*>(kExifHeader), sizeof kExifHeader);
  framed += exif;
  exif_data_load_data(data, reinterpret_cast<const unsigned char*>(framed.data()), static_cast<unsigned>(framed.size()));
  parsed.Order = exif_data_get_byte_order(data);
  // libexif reports nothing on failure; a block with no tag anywhere is a broken one.
  for (int i = 0; i < EXIF_IFD_COUNT; ++i)
    if (data->ifd[i] && data->ifd[i]->count > 0) return true;
  return false;
}

// The value of a one-component SHORT or LONG entry; false for any other shape.
bool ReadNumber(const ExifEntry* e, ExifByteOrder order, uint32_t& value) {
  if (!e || e->components != 1 || !e->data) return false;
  if (e->format == EXIF_FORMAT_SHORT && e->size >= 2) {
    value = exif_get_short(e->data, order);
    return true;
  }
  if (e->format == EXIF_FORMAT_LONG && e->size >= 4) {
    value = exif_get_long(e->data, order);
    return true;
  }
  return false;
}

// Sets a present SHORT or LONG entry to value. A SHORT that cannot hold it becomes a LONG.
void SetNumber(ExifData* data, ExifMem* mem, ExifIfd ifd, ExifTag tag, uint32_t value, ExifByteOrder order) {
  ExifContent* content = data->ifd[ifd];
  ExifEntry* e = content ? exif_content_get_entry(content, tag) : nullptr;
  if (!e || !e->data) return;
  if (e->format == EXIF_FORMAT_SHORT && e->size >= 2 && value <= 0xFFFF) {
    exif_set_short(e->data, order, static_cast<ExifShort>(value));
    e->components = 1;
    return;
  }
  if (e->format == EXIF_FORMAT_LONG && e->size >= 4) {
    exif_set_long(e->data, order, value);
    e->components = 1;
    return;
  }
  exif_content_remove_entry(content, e);
  ExifEntry* n = exif_entry_new_mem(mem);
  if (!n) return;
  n->data = static_cast<unsigned char*>(exif_mem_alloc(mem, 4));
  if (n->data) {
    n->tag = tag;
    n->format = EXIF_FORMAT_LONG;
    n->components = 1;
    n->size = 4;
    exif_set_long(n->data, order, value);
    exif_content_add_entry(content, n);
  }
  exif_entry_unref(n);
}

// Replaces the value of every occurrence of property in an XMP packet, written either as an
// attribute (name="v" or name='v') or as an element (<name>v</name>).
void SetXmpProperty(std::string& xmp, const std::string& name, const std::string& value) {
  for (size_t at = xmp.find(name); at != std::string::npos; at = xmp.find(name, at + 1)) {
    const bool element = at > 0 && xmp[at - 1] == '<';
    if (!element && (at == 0 || (xmp[at - 1] != ' ' && xmp[at - 1] != '\t' && xmp[at - 1] != '\n' && xmp[at - 1] != '\r')))
      continue;
    size_t p = at + name.size();
    size_t begin, end;
    if (element) {
      if (p >= xmp.size() || xmp[p] != '>') continue;
      begin = p + 1;
      end = xmp.find('<', begin);
    } else {
      while (p < xmp.size() && (xmp[p] == ' ' || xmp[p] == '\t' || xmp[p] == '\n' || xmp[p] == '\r')) ++p;
      if (p >= xmp.size() || xmp[p] != '=') continue;
      ++p;
      while (p < xmp.size() && (xmp[p] == ' ' || xmp[p] == '\t' || xmp[p] == '\n' || xmp[p] == '\r')) ++p;
      if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\'')) continue;
      begin = p + 1;
      end = xmp.find(xmp[p], begin);
    }
    if (end == std::string::npos) return;
    xmp.replace(begin, end - begin, value);
    at = begin;
  }
}

}  // namespace

int ExifOrientation(const std::string& exif) {
  TParsed parsed;
  if (!Parse(exif, parsed)) return 1;
  uint32_t value = 0;
  const ExifEntry* e = exif_content_get_entry(parsed.Data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!ReadNumber(e, parsed.Order, value) || e->format != EXIF_FORMAT_SHORT) return 1;
  return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::string ExifForOutput(const std::string& exif, const TExifChanges& changes) {
  TParsed parsed;
  if (!Parse(exif, parsed)) return {};
  ExifData* data = parsed.Data.get();
  ExifMem* mem = parsed.Mem.get();
  const ExifByteOrder order = parsed.Order;
  if (changes.Upright) SetNumber(data, mem, EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1, order);
  const auto width = static_cast<uint32_t>(changes.Width);
  const auto height = static_cast<uint32_t>(changes.Height);
  SetNumber(data, mem, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, width, order);
  SetNumber(data, mem, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, height, order);
  SetNumber(data, mem, EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH, width, order);
  SetNumber(data, mem, EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH, height, order);
  if (changes.Srgb) SetNumber(data, mem, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE, 1, order);
  if (changes.DropThumbnail) {
    // The thumbnail and the directory that describes it go together.
    if (data->data) exif_mem_free(mem, data->data);
    data->data = nullptr;
    data->size = 0;
    ExifContent* ifd1 = data->ifd[EXIF_IFD_1];
    while (ifd1 && ifd1->count > 0) exif_content_remove_entry(ifd1, ifd1->entries[0]);
  }
  unsigned char* saved = nullptr;
  unsigned int savedSize = 0;
  exif_data_save_data(data, &saved, &savedSize);
  std::string result;
  if (saved && savedSize > sizeof kExifHeader && savedSize - sizeof kExifHeader <= kMaxExifBytes &&
      std::memcmp(saved, kExifHeader, sizeof kExifHeader) == 0)
    result.assign(reinterpret_cast<const char*>(saved) + sizeof kExifHeader, savedSize - sizeof kExifHeader);
  if (saved) exif_mem_free(mem, saved);
  return result;
}

std::string XmpForOutput(const std::string& xmp, const TExifChanges& changes) {
  std::string result = xmp;
  if (changes.Upright) SetXmpProperty(result, "tiff:Orientation", "1");
  SetXmpProperty(result, "exif:PixelXDimension", std::to_string(changes.Width));
  SetXmpProperty(result, "exif:PixelYDimension", std::to_string(changes.Height));
  SetXmpProperty(result, "tiff:ImageWidth", std::to_string(changes.Width));
  SetXmpProperty(result, "tiff:ImageLength", std::to_string(changes.Height));
  return result;
}

}  // namespace kavlo
