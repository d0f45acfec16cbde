// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/metadata_blocks.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

namespace kavlo {

namespace {

constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
// Larger blocks are not taken for EXIF.
constexpr size_t kMaxBlockBytes = size_t{1} << 24;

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
  if (exif.size() < 8 || exif.size() > kMaxBlockBytes) return false;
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

// The TIFF structure of an EXIF block, edited where it stands: values are patched in their own
// bytes and nothing moves, so offsets anywhere in the block (a maker note's own included) stay
// true.
class TExifEditor {
 public:
  explicit TExifEditor(std::string block) : b_(std::move(block)) {}

  // False when the header or the first directory is unreadable. A whole TIFF file may be larger
  // than any EXIF block.
  bool Open(size_t maxBytes = kMaxBlockBytes) {
    if (b_.size() < 8 || b_.size() > maxBytes) return false;
    if (b_.compare(0, 4, "MM\0*", 4) == 0) motorola_ = true;
    else if (b_.compare(0, 4, "II*\0", 4) != 0) return false;
    return ValidIfd(U32(4));
  }

  const std::string& Bytes() const { return b_; }
  uint32_t Ifd0() const { return U32(4); }

  // The directory a pointer tag of ifd leads to; 0 when there is none. A pointer that leads
  // outside the block is removed, so no reader grows a directory out of stray bytes.
  uint32_t SubIfd(uint32_t ifd, uint16_t tag) {
    const size_t e = Find(ifd, tag);
    if (e == kNone) return 0;
    const uint32_t at = U32(e + 8);
    if ((Type(e) == 4 || Type(e) == 13) && Count(e) == 1 && at != 0 && ValidIfd(at)) return at;
    Remove(ifd, e);
    return 0;
  }

  // The directory after ifd (IFD1 after IFD0); a link outside the block is cut.
  uint32_t NextIfd(uint32_t ifd) {
    const size_t link = NextLink(ifd);
    const uint32_t at = U32(link);
    if (at == 0) return 0;
    if (at != ifd && ValidIfd(at)) return at;
    Put32(link, 0);
    return 0;
  }
  void Unlink(uint32_t ifd) { Put32(NextLink(ifd), 0); }

  // Takes the pointer tag out of ifd and zeroes the directory it leads to with every value that
  // directory stores apart.
  void DropSubIfd(uint32_t ifd, uint16_t tag) {
    if (const uint32_t sub = SubIfd(ifd, tag)) {
      for (unsigned i = 0; i < U16(sub); ++i) {
        size_t at = 0, size = 0;
        const size_t e = sub + 2 + size_t{12} * i;
        if (ValueOf(e, at, size) && at != e + 8) std::fill_n(b_.begin() + static_cast<std::ptrdiff_t>(at), size, '\0');
      }
      std::fill_n(b_.begin() + sub, NextLink(sub) + 4 - sub, '\0');
    }
    const size_t e = Find(ifd, tag);
    if (e != kNone) Remove(ifd, e);
  }

  // Takes the entry of tag out of ifd and zeroes the value it stores apart.
  void DropEntry(uint32_t ifd, uint16_t tag) {
    const size_t e = Find(ifd, tag);
    if (e == kNone) return;
    size_t at = 0, size = 0;
    if (ValueOf(e, at, size) && at != e + 8) std::fill_n(b_.begin() + static_cast<std::ptrdiff_t>(at), size, '\0');
    Remove(ifd, e);
  }

  // Sets a present one-value number to value: SHORT or LONG as found, a SHORT that cannot hold it
  // (or another type) becomes a LONG in the same four value bytes.
  void SetNumber(uint32_t ifd, uint16_t tag, uint32_t value) {
    const size_t e = Find(ifd, tag);
    if (e == kNone) return;
    const bool asShort = Type(e) == 3 && value <= 0xFFFF;
    Put16(e + 2, asShort ? 3 : 4);
    Put32(e + 4, 1);
    if (asShort) {
      Put16(e + 8, static_cast<uint16_t>(value));
      Put16(e + 10, 0);
    } else {
      Put32(e + 8, value);
    }
  }

  // The number a one-value SHORT or LONG entry holds; 0 when absent or of another shape.
  uint32_t Number(uint32_t ifd, uint16_t tag) const {
    const size_t e = Find(ifd, tag);
    if (e == kNone || Count(e) != 1) return 0;
    return Type(e) == 3 ? U16(e + 8) : Type(e) == 4 ? U32(e + 8) : 0;
  }

  // The value bytes of an entry: where they are and how many; false when absent or outside.
  bool Value(uint32_t ifd, uint16_t tag, size_t& at, size_t& size) const {
    const size_t e = Find(ifd, tag);
    return e != kNone && ValueOf(e, at, size);
  }
  char* Data(size_t at) { return b_.data() + at; }

  // Every value of a SHORT or LONG entry (strip offsets and counts); empty for another type.
  std::vector<uint32_t> Numbers(uint32_t ifd, uint16_t tag) const {
    std::vector<uint32_t> values;
    const size_t e = Find(ifd, tag);
    size_t at = 0, size = 0;
    if (e == kNone || (Type(e) != 3 && Type(e) != 4) || !ValueOf(e, at, size)) return values;
    const size_t step = Type(e) == 3 ? 2 : 4;
    for (size_t p = at; p + step <= at + size; p += step) values.push_back(step == 2 ? U16(p) : U32(p));
    return values;
  }
  bool Has(uint32_t ifd, uint16_t tag) const { return Find(ifd, tag) != kNone; }
  bool IsIfd(uint32_t at) const { return ValidIfd(at); }
  bool Motorola() const { return motorola_; }

  // The end of the last byte ifd and its values use.
  size_t End(uint32_t ifd) const {
    size_t end = ifd + 6 + size_t{12} * U16(ifd);
    for (unsigned i = 0; i < U16(ifd); ++i) {
      size_t at = 0, size = 0;
      if (ValueOf(ifd + 2 + size_t{12} * i, at, size)) end = std::max(end, at + size);
    }
    return end;
  }
  // The start of ifd or of any of its values stored apart, whichever comes first.
  size_t Start(uint32_t ifd) const {
    size_t start = ifd;
    for (unsigned i = 0; i < U16(ifd); ++i) {
      size_t at = 0, size = 0;
      const size_t e = ifd + 2 + size_t{12} * i;
      if (ValueOf(e, at, size) && at != e + 8) start = std::min(start, at);
    }
    return start;
  }
  void Truncate(size_t size) { b_.resize(size); }

  uint16_t U16(size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(b_.data() + at);
    return static_cast<uint16_t>(motorola_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
  }
  uint32_t U32(size_t at) const {
    return motorola_ ? uint32_t{U16(at)} << 16 | U16(at + 2) : uint32_t{U16(at + 2)} << 16 | U16(at);
  }

 private:
  static constexpr size_t kNone = std::string::npos;

  bool ValidIfd(uint32_t at) const {
    if (at < 8 || at > b_.size() - 2) return false;
    return size_t{at} + 6 + size_t{12} * U16(at) <= b_.size();
  }
  uint16_t Type(size_t e) const { return U16(e + 2); }
  uint32_t Count(size_t e) const { return U32(e + 4); }
  size_t NextLink(uint32_t ifd) const { return ifd + 2 + size_t{12} * U16(ifd); }

  size_t Find(uint32_t ifd, uint16_t tag) const {
    for (unsigned i = 0; i < U16(ifd); ++i)
      if (U16(ifd + 2 + size_t{12} * i) == tag) return ifd + 2 + size_t{12} * i;
    return kNone;
  }
  bool ValueOf(size_t e, size_t& at, size_t& size) const {
    static constexpr uint8_t kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    const uint16_t type = Type(e);
    if (type >= sizeof kTypeSize || kTypeSize[type] == 0) return false;
    const uint64_t bytes = uint64_t{kTypeSize[type]} * Count(e);
    if (bytes > b_.size()) return false;
    size = static_cast<size_t>(bytes);
    at = size <= 4 ? e + 8 : U32(e + 8);
    return at <= b_.size() && size <= b_.size() - at;
  }
  // Takes entry e out of ifd: the later entries and the next-directory link move up by one place,
  // and the freed twelve bytes are zeroed. Nothing past the old link is touched: some cameras
  // write a sub-directory without a link and store its first value right after the entries.
  void Remove(uint32_t ifd, size_t e) {
    const size_t link = NextLink(ifd);
    const uint32_t next = U32(link);
    std::copy(b_.begin() + static_cast<std::ptrdiff_t>(e + 12), b_.begin() + static_cast<std::ptrdiff_t>(link),
              b_.begin() + static_cast<std::ptrdiff_t>(e));
    std::fill_n(b_.begin() + static_cast<std::ptrdiff_t>(link - 12), 12, '\0');
    Put16(ifd, static_cast<uint16_t>(U16(ifd) - 1));
    if (next != 0 && ValidIfd(next)) Put32(link - 12, next);
  }
  void Put16(size_t at, uint16_t v) {
    b_[at + (motorola_ ? 0 : 1)] = static_cast<char>(v >> 8);
    b_[at + (motorola_ ? 1 : 0)] = static_cast<char>(v);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at + (motorola_ ? 0 : 2), static_cast<uint16_t>(v >> 16));
    Put16(at + (motorola_ ? 2 : 0), static_cast<uint16_t>(v));
  }

  std::string b_;
  bool motorola_ = false;
};

// Tags the edit touches.
constexpr uint16_t kImageWidth = 0x0100, kImageLength = 0x0101, kOrientation = 0x0112;
constexpr uint16_t kStripOffsets = 0x0111, kStripByteCounts = 0x0117;
constexpr uint16_t kThumbnailOffset = 0x0201, kThumbnailLength = 0x0202;
constexpr uint16_t kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xA005;
constexpr uint16_t kColorSpace = 0xA001, kPixelXDimension = 0xA002, kPixelYDimension = 0xA003;
constexpr uint16_t kInteropIndex = 0x0001;
constexpr uint16_t kIptcTag = 0x83BB, kXmpTag = 0x02BC;
constexpr uint16_t kMakerNote = 0x927C;

// Minolta and Konica Minolta notes (a bare directory counting from the block's start) give a
// preview by PreviewImageStart (0x0088) and PreviewImageLength (0x0089); the cameras store that
// preview in the JPEG's trailer, which no output carries. Leading outside the block, the pair is
// taken out of the note, so no reader looks for a picture in bytes of something else.
void DropOutsidePreview(TExifEditor& ed, uint32_t exifIfd) {
  size_t at = 0, size = 0;
  if (!ed.Value(ed.Ifd0(), 0x010F, at, size)) return;
  std::string make = ed.Bytes().substr(at, size);
  for (char& c : make) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (make.find("MINOLTA") == std::string::npos) return;
  if (!ed.Value(exifIfd, kMakerNote, at, size) || size < 14 || at > UINT32_MAX) return;
  const auto note = static_cast<uint32_t>(at);
  if (!ed.IsIfd(note) || ed.U16(note) == 0 || size_t{ed.U16(note)} * 12 + 2 > size) return;
  constexpr uint16_t kPreviewStart = 0x0088, kPreviewLength = 0x0089;
  const uint32_t start = ed.Number(note, kPreviewStart), length = ed.Number(note, kPreviewLength);
  if (!ed.Has(note, kPreviewStart) || (start != 0 && start <= ed.Bytes().size() && length <= ed.Bytes().size() - start))
    return;
  ed.DropEntry(note, kPreviewStart);
  ed.DropEntry(note, kPreviewLength);
}

// Where the thumbnail IFD1 describes lies: [begin, end); false when its offsets lead outside the
// block or do not fit together (a reader would show bytes of something else).
bool ThumbnailBytes(const TExifEditor& ed, uint32_t ifd1, size_t& begin, size_t& end) {
  const size_t size = ed.Bytes().size();
  begin = size;
  end = 0;
  if (ed.Has(ifd1, kThumbnailOffset) || ed.Has(ifd1, kThumbnailLength)) {
    const uint32_t at = ed.Number(ifd1, kThumbnailOffset), length = ed.Number(ifd1, kThumbnailLength);
    if (length == 0 || at == 0 || at > size || length > size - at) return false;
    begin = at;
    end = size_t{at} + length;
  }
  if (ed.Has(ifd1, kStripOffsets) || ed.Has(ifd1, kStripByteCounts)) {
    const std::vector<uint32_t> offsets = ed.Numbers(ifd1, kStripOffsets), counts = ed.Numbers(ifd1, kStripByteCounts);
    if (offsets.empty() || offsets.size() != counts.size()) return false;
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (offsets[i] > size || counts[i] > size - offsets[i]) return false;
      begin = std::min<size_t>(begin, offsets[i]);
      end = std::max<size_t>(end, size_t{offsets[i]} + counts[i]);
    }
  }
  if (end == 0) begin = end = size;
  return true;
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

// True for an XMP property that tells where a picture was taken or what place it shows: any
// property in any namespace whose name starts with "GPS" or names a latitude, longitude or
// altitude (exif:GPS*, drone-dji:GpsLatitude, drone-dji:AbsoluteAltitude, Iptc4xmpExt:GPSLatitude),
// the IPTC location structures, and the place names of photoshop: and the IPTC schemas.
bool IsLocationProperty(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos || name.substr(0, colon) == "xmlns") return false;
  const std::string_view prefix = name.substr(0, colon);
  std::string local(name.substr(colon + 1));
  for (char& c : local) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (local.rfind("gps", 0) == 0) return true;
  // "Longtitude" is how some drone firmware spells it.
  for (const char* part : {"latitude", "longitude", "longtitude", "altitude"})
    if (local.find(part) != std::string::npos) return true;
  if (local.find("location") != std::string::npos && local != "subjectlocation") return true;
  if (prefix == "photoshop" || prefix.rfind("Iptc4xmp", 0) == 0)
    for (const char* place : {"city", "state", "country", "countrycode", "countryname", "sublocation",
                              "provincestate", "worldregion"})
      if (local == place) return true;
  return false;
}

bool XmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool XmlNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Takes every location property (IsLocationProperty) out of an XMP packet: attributes
// ( name="v") with the space before them, and elements (<name ...>...</name> or <name .../>)
// with all they hold. A packet that breaks off mid-tag is cut there, so nothing past the damage
// can carry a position.
void RemoveXmpLocation(std::string& xmp) {
  size_t at = 0;
  while ((at = xmp.find('<', at)) != std::string::npos) {
    const size_t nameBegin = at + 1;
    if (nameBegin >= xmp.size() || !(std::isalpha(static_cast<unsigned char>(xmp[nameBegin])) || xmp[nameBegin] == '_')) {
      ++at;
      continue;
    }
    size_t nameEnd = nameBegin;
    while (nameEnd < xmp.size() && XmlNameChar(xmp[nameEnd])) ++nameEnd;
    const std::string name = xmp.substr(nameBegin, nameEnd - nameBegin);
    // The attributes up to the tag's end, location ones taken out as they are met.
    size_t p = nameEnd;
    bool broken = false;
    for (;;) {
      while (p < xmp.size() && XmlSpace(xmp[p])) ++p;
      if (p >= xmp.size()) {
        broken = true;
        break;
      }
      if (xmp[p] == '>' || xmp[p] == '/') break;
      const size_t attrBegin = p;
      while (p < xmp.size() && XmlNameChar(xmp[p])) ++p;
      const std::string attr = xmp.substr(attrBegin, p - attrBegin);
      while (p < xmp.size() && XmlSpace(xmp[p])) ++p;
      if (attr.empty() || p >= xmp.size() || xmp[p] != '=') {
        broken = true;
        break;
      }
      ++p;
      while (p < xmp.size() && XmlSpace(xmp[p])) ++p;
      if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\'')) {
        broken = true;
        break;
      }
      const size_t close = xmp.find(xmp[p], p + 1);
      if (close == std::string::npos) {
        broken = true;
        break;
      }
      p = close + 1;
      if (IsLocationProperty(attr)) {
        size_t from = attrBegin;
        while (from > nameEnd && XmlSpace(xmp[from - 1])) --from;
        xmp.erase(from, p - from);
        p = from;
      }
    }
    if (broken) {
      xmp.erase(at);
      return;
    }
    const bool selfClosing = xmp[p] == '/';
    const size_t tagEnd = xmp.find('>', p);
    if (tagEnd == std::string::npos) {
      xmp.erase(at);
      return;
    }
    if (!IsLocationProperty(name)) {
      at = tagEnd + 1;
      continue;
    }
    size_t stop = tagEnd + 1;
    if (!selfClosing) {
      // The matching closing tag, counting elements of the same name opened inside.
      int depth = 1;
      size_t q = tagEnd + 1;
      while (depth > 0) {
        q = xmp.find(name, q);
        if (q == std::string::npos) break;
        const size_t after = q + name.size();
        const bool whole = after < xmp.size() && (xmp[after] == '>' || xmp[after] == '/' || XmlSpace(xmp[after]));
        if (whole && q >= 2 && xmp[q - 1] == '/' && xmp[q - 2] == '<') --depth;
        else if (whole && q >= 1 && xmp[q - 1] == '<') ++depth;
        q = after;
      }
      const size_t closeEnd = q == std::string::npos ? q : xmp.find('>', q);
      if (closeEnd == std::string::npos) {
        xmp.erase(at);
        return;
      }
      stop = closeEnd + 1;
    }
    xmp.erase(at, stop - at);
  }
}

// Appends code point c as UTF-8 (U+FFFD for what is no character).
void AppendUtf8(std::string& out, uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The IPTC datasets of record 2 that name a place: content location code and name (26, 27),
// city (90), sub-location (92), province or state (95), country code and name (100, 101).
bool IsIptcPlace(unsigned record, unsigned dataset) {
  if (record != 2) return false;
  for (const unsigned place : {26u, 27u, 90u, 92u, 95u, 100u, 101u})
    if (dataset == place) return true;
  return false;
}

// An IPTC record (IIM datasets) without its place names; empty when it does not parse, so a
// damaged record cannot carry one through.
std::string IptcWithoutPlaces(const std::string& iim) {
  std::string kept;
  size_t at = 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(iim[i]); };
  while (at < iim.size()) {
    // Writers pad the record with zeros.
    if (byte(at) == 0) {
      kept.append(iim, at, std::string::npos);
      break;
    }
    if (byte(at) != 0x1C || at + 5 > iim.size()) return {};
    size_t size = size_t{byte(at + 3)} << 8 | byte(at + 4);
    size_t header = 5;
    if (size & 0x8000) {
      // An extended dataset: the low bits give how many bytes hold its size.
      const size_t lengthBytes = size & 0x7FFF;
      if (lengthBytes == 0 || lengthBytes > 4 || at + 5 + lengthBytes > iim.size()) return {};
      size = 0;
      for (size_t i = 0; i < lengthBytes; ++i) size = size << 8 | byte(at + 5 + i);
      header += lengthBytes;
    }
    if (size > iim.size() - at - header) return {};
    if (!IsIptcPlace(byte(at + 1), byte(at + 2))) kept.append(iim, at, header + size);
    at += header + size;
  }
  return kept;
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

bool ExifSaysAdobeRgb(const std::string& exif) {
  TExifEditor ed(exif);
  if (!ed.Open()) return false;
  const uint32_t exifIfd = ed.SubIfd(ed.Ifd0(), kExifPointer);
  if (!exifIfd || ed.Number(exifIfd, kColorSpace) != 0xFFFF) return false;
  const uint32_t interop = ed.SubIfd(exifIfd, kInteropPointer);
  size_t at = 0, size = 0;
  return interop && ed.Value(interop, kInteropIndex, at, size) && size >= 3 && ed.Bytes().compare(at, 3, "R03") == 0;
}

bool ExifTakenTime(const std::string& exif, int64_t& seconds, int32_t& nanoseconds) {
  TExifEditor ed(exif);
  if (!ed.Open()) return false;
  const uint32_t exifIfd = ed.SubIfd(ed.Ifd0(), kExifPointer);
  if (!exifIfd) return false;
  auto text = [&](uint16_t tag) {
    size_t at = 0, size = 0;
    if (!ed.Value(exifIfd, tag, at, size)) return std::string();
    std::string t = ed.Bytes().substr(at, size);
    return t.substr(0, t.find('\0'));
  };
  const std::string date = text(0x9003);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  if (date.size() < 19 || std::sscanf(date.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                                      &second, &tail) != 6)
    return false;
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  const std::string offset = text(0x9011);
  int offsetHours = 0, offsetMinutes = 0;
  char sign = 0;
  if (offset.size() >= 6 && std::sscanf(offset.c_str(), "%c%2d:%2d", &sign, &offsetHours, &offsetMinutes) == 3 &&
      (sign == '+' || sign == '-') && offsetHours <= 14 && offsetMinutes <= 59) {
    const int64_t shift = (offsetHours * 3600 + offsetMinutes * 60) * (sign == '-' ? -1 : 1);
    seconds = static_cast<int64_t>(timegm(&fields)) - shift;
  } else {
    fields.tm_isdst = -1;
    const time_t local = mktime(&fields);
    if (local == static_cast<time_t>(-1)) return false;
    seconds = static_cast<int64_t>(local);
  }
  nanoseconds = 0;
  const std::string fraction = text(0x9291);
  int32_t scale = 100000000;
  for (const char c : fraction) {
    if (c < '0' || c > '9' || scale == 0) break;
    nanoseconds += (c - '0') * scale;
    scale /= 10;
  }
  return true;
}

int TransposedOrientation(int orientation) {
  static constexpr int kTransposed[] = {1, 1, 4, 3, 2, 5, 8, 7, 6};
  return orientation >= 1 && orientation <= 8 ? kTransposed[orientation] : 1;
}

std::string ExifForOutput(const std::string& exif, const TExifChanges& changes) {
  if (exif.empty()) return {};
  TExifEditor ed(exif);
  if (!ed.Open()) return {};
  const uint32_t ifd0 = ed.Ifd0();
  if (changes.Orientation >= 1 && changes.Orientation <= 8)
    ed.SetNumber(ifd0, kOrientation, static_cast<uint32_t>(changes.Orientation));
  const auto width = static_cast<uint32_t>(changes.Width);
  const auto height = static_cast<uint32_t>(changes.Height);
  ed.SetNumber(ifd0, kImageWidth, width);
  ed.SetNumber(ifd0, kImageLength, height);
  if (changes.DropLocation) {
    ed.DropSubIfd(ifd0, kGpsPointer);
    // An IPTC record or XMP packet in the first directory (as TIFF files hold them) may name the
    // place too; the ones the writers keep travel apart, cleaned.
    ed.DropEntry(ifd0, kIptcTag);
    ed.DropEntry(ifd0, kXmpTag);
  }
  size_t keptEnd = ed.End(ifd0);
  if (const uint32_t gps = ed.SubIfd(ifd0, kGpsPointer)) keptEnd = std::max(keptEnd, ed.End(gps));
  if (const uint32_t exifIfd = ed.SubIfd(ifd0, kExifPointer)) {
    DropOutsidePreview(ed, exifIfd);
    ed.SetNumber(exifIfd, kPixelXDimension, width);
    ed.SetNumber(exifIfd, kPixelYDimension, height);
    if (changes.Srgb) ed.SetNumber(exifIfd, kColorSpace, 1);
    keptEnd = std::max(keptEnd, ed.End(exifIfd));
    if (const uint32_t interop = ed.SubIfd(exifIfd, kInteropPointer)) {
      size_t at = 0, size = 0;
      // "R03" names the Adobe RGB option file; converted pictures are plain sRGB ones ("R98").
      if (changes.Srgb && ed.Value(interop, kInteropIndex, at, size) && size >= 3 && ed.Bytes().compare(at, 3, "R03") == 0)
        std::memcpy(ed.Data(at), "R98", 3);
      keptEnd = std::max(keptEnd, ed.End(interop));
    }
  }
  if (const uint32_t ifd1 = ed.NextIfd(ifd0)) {
    size_t begin = 0, end = 0;
    const bool inside = ThumbnailBytes(ed, ifd1, begin, end);
    if (changes.DropThumbnail || !inside) {
      ed.Unlink(ifd0);
      // The bytes stay where they were unless the thumbnail and its directory are all that
      // follows the kept tags: then the block simply ends sooner.
      const size_t from = std::min(begin, ed.Start(ifd1));
      const size_t to = std::max(inside ? end : 0, ed.End(ifd1));
      if (from >= keptEnd && to + 4 >= ed.Bytes().size()) ed.Truncate(from);
    }
  }
  return ed.Bytes();
}

std::string XmpAsUtf8(const std::string& xmp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(xmp[i]); };
  if (xmp.size() < 4) return xmp;
  // The encoding shows in the byte-order mark or the zeros around the first '<'.
  int unit = 0;
  bool big = false;
  if ((byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF) || (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == '<'))
    unit = 4, big = true;
  else if ((byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0) || (byte(0) == '<' && byte(1) == 0 && byte(2) == 0 && byte(3) == 0))
    unit = 4;
  else if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0 && byte(1) == '<'))
    unit = 2, big = true;
  else if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == '<' && byte(1) == 0))
    unit = 2;
  if (unit == 0) return xmp;
  auto codeUnit = [&](size_t i) {
    uint32_t v = 0;
    for (int k = 0; k < unit; ++k) v |= uint32_t{byte(i + static_cast<size_t>(k))} << (8 * (big ? unit - 1 - k : k));
    return v;
  };
  std::string out;
  out.reserve(xmp.size() / static_cast<size_t>(unit));
  const size_t units = xmp.size() / static_cast<size_t>(unit);
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = codeUnit(i * static_cast<size_t>(unit));
    if (unit == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      const uint32_t low = codeUnit((i + 1) * 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // The mark before the packet goes; the one inside <?xpacket begin="..."?> says UTF-8 then.
    if (i == 0 && c == 0xFEFF) continue;
    AppendUtf8(out, c);
  }
  return out;
}

std::string XmpForOutput(const std::string& xmp, const TExifChanges& changes) {
  std::string result = XmpAsUtf8(xmp);
  if (changes.Orientation >= 1 && changes.Orientation <= 8)
    SetXmpProperty(result, "tiff:Orientation", std::to_string(changes.Orientation));
  SetXmpProperty(result, "exif:PixelXDimension", std::to_string(changes.Width));
  SetXmpProperty(result, "exif:PixelYDimension", std::to_string(changes.Height));
  SetXmpProperty(result, "tiff:ImageWidth", std::to_string(changes.Width));
  SetXmpProperty(result, "tiff:ImageLength", std::to_string(changes.Height));
  if (changes.DropLocation) RemoveXmpLocation(result);
  return result;
}

bool ExifLayout(const std::string& exif, TExifLayout& layout) {
  layout = {};
  TExifEditor ed(exif);
  if (!ed.Open()) return false;
  const uint32_t ifd0 = ed.Ifd0();
  layout.Motorola = ed.Motorola();
  layout.ExifIfd = ed.SubIfd(ifd0, kExifPointer);
  layout.GpsIfd = ed.SubIfd(ifd0, kGpsPointer);
  // Interoperability and thumbnail pointers are checked too, so that what stays linked is sound.
  if (layout.ExifIfd) ed.SubIfd(layout.ExifIfd, kInteropPointer);
  for (unsigned i = 0; i < ed.U16(ifd0); ++i) {
    const size_t e = ifd0 + 2 + size_t{12} * i;
    const uint16_t tag = ed.U16(e);
    size_t at = 0, size = 0;
    if (tag == kExifPointer || tag == kGpsPointer || !ed.Value(ifd0, tag, at, size)) continue;
    layout.FirstEntries.push_back({tag, ed.Bytes().substr(e, 12)});
  }
  layout.Block = ed.Bytes();
  return true;
}

std::string PhotoshopForOutput(const std::string& resources, const TExifChanges& changes) {
  // Each resource: "8BIM", a 2-byte id, a Pascal name padded to even length, a 4-byte size and
  // the data padded to even length, all big-endian.
  std::string kept;
  size_t at = 0;
  bool iptcChanged = false;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(resources[i]); };
  auto append = [&](size_t headerBegin, size_t headerEnd, const std::string& data) {
    kept.append(resources, headerBegin, headerEnd - headerBegin);
    for (int shift = 24; shift >= 0; shift -= 8) kept += static_cast<char>(data.size() >> shift);
    kept += data;
    if (data.size() & 1) kept += '\0';
  };
  std::vector<std::pair<size_t, size_t>> digests;  // where the IPTC digest stands in kept
  while (at + 12 <= resources.size()) {
    if (resources.compare(at, 4, "8BIM") != 0) return {};
    const unsigned id = byte(at + 4) << 8 | byte(at + 5);
    size_t p = at + 6;
    p += (1 + size_t{byte(p)} + 1) & ~size_t{1};
    if (p + 4 > resources.size()) return {};
    const size_t size = size_t{byte(p)} << 24 | size_t{byte(p + 1)} << 16 | size_t{byte(p + 2)} << 8 | byte(p + 3);
    const size_t header = p;
    p += 4;
    if (size > resources.size() - p) return {};
    const size_t end = std::min(resources.size(), p + size + (size & 1));
    // 0x0409 and 0x040C hold the thumbnail (older and newer form).
    const bool thumbnail = id == 0x0409 || id == 0x040C;
    if (changes.DropThumbnail && thumbnail) {
      // left out
    } else if (changes.DropLocation && id == 0x0404) {
      // The IPTC record without its place names (its digest, 0x0425, no longer fits it then).
      const std::string iim = resources.substr(p, size);
      const std::string edited = IptcWithoutPlaces(iim);
      iptcChanged = iptcChanged || edited != iim;
      if (!edited.empty()) append(at, header, edited);
    } else if (changes.DropLocation && id == 0x0424) {
      // Photoshop keeps a copy of the XMP packet among its resources.
      std::string xmp = XmpAsUtf8(resources.substr(p, size));
      RemoveXmpLocation(xmp);
      append(at, header, xmp);
    } else {
      if (id == 0x0425) digests.emplace_back(kept.size(), end - at);
      kept.append(resources, at, end - at);
    }
    at = end;
  }
  if (iptcChanged)
    for (auto it = digests.rbegin(); it != digests.rend(); ++it) kept.erase(it->first, it->second);
  return kept;
}

bool MoveMakerNote(std::string& note, bool motorola, uint64_t from, uint64_t to) {
  static constexpr uint8_t kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  const size_t size = note.size();
  auto u16 = [&](size_t at, bool mm) {
    const auto* p = reinterpret_cast<const unsigned char*>(note.data() + at);
    return static_cast<uint32_t>(mm ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
  };
  auto u32 = [&](size_t at, bool mm) { return mm ? u16(at, mm) << 16 | u16(at + 2, mm) : u16(at + 2, mm) << 16 | u16(at, mm); };
  // The note's directory follows a maker's name of a few bytes (none for Canon's), in the
  // block's byte order or the note's own.
  for (const size_t head : {0, 6, 8, 10, 12, 14, 18}) {
    for (const bool mm : {motorola, !motorola}) {
      if (head + 2 > size) continue;
      const uint32_t count = u16(head, mm);
      if (count == 0 || count > 1000 || head + 2 + size_t{12} * count > size) continue;
      std::vector<std::pair<size_t, uint32_t>> apart;  // offset field, offset
      bool valid = true;
      for (uint32_t i = 0; i < count && valid; ++i) {
        const size_t e = head + 2 + size_t{12} * i;
        const uint32_t type = u16(e + 2, mm);
        if (type == 0 || type >= sizeof kTypeSize) {
          valid = false;
          break;
        }
        const uint64_t bytes = uint64_t{kTypeSize[type]} * u32(e + 4, mm);
        if (bytes > 4) apart.emplace_back(e + 8, u32(e + 8, mm));
        if (bytes > size) valid = false;
      }
      if (!valid) continue;
      auto within = [&](uint64_t base) {
        return std::all_of(apart.begin(), apart.end(), [&](const auto& a) {
          const uint64_t o = a.second;
          return o >= base && o - base < size;
        });
      };
      if (!apart.empty() && within(from)) {
        // Counted from the start of the structure around it: shifted to follow the note.
        for (const auto& [field, offset] : apart) {
          const auto moved = static_cast<uint32_t>(offset - from + to);
          for (int k = 0; k < 4; ++k) note[field + static_cast<size_t>(k)] = static_cast<char>(moved >> (mm ? 24 - 8 * k : 8 * k));
        }
        return true;
      }
      // Counted from the note itself (or its own header): it moves as it is.
      if (within(0)) return true;
    }
  }
  return false;
}

std::string SplitIptc(const std::string& resources, std::string& rest) {
  // The same walk as above, whole resources copied to rest but the IPTC record's.
  std::string iptc;
  rest.clear();
  size_t at = 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(resources[i]); };
  while (at + 12 <= resources.size()) {
    if (resources.compare(at, 4, "8BIM") != 0) break;
    const unsigned id = byte(at + 4) << 8 | byte(at + 5);
    size_t p = at + 6;
    p += (1 + size_t{byte(p)} + 1) & ~size_t{1};
    if (p + 4 > resources.size()) break;
    const size_t size = size_t{byte(p)} << 24 | size_t{byte(p + 1)} << 16 | size_t{byte(p + 2)} << 8 | byte(p + 3);
    p += 4;
    if (size > resources.size() - p) break;
    const size_t end = std::min(resources.size(), p + size + (size & 1));
    if (id == 0x0404 && iptc.empty()) iptc = resources.substr(p, size);
    else rest.append(resources, at, end - at);
    at = end;
  }
  return iptc;
}

}  // namespace kavlo
