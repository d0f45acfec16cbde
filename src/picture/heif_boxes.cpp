// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/heif_boxes.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "picture/library_support.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// Stages: the boxes of meta (items, their extents, properties and references) -> from the
// primary item down through its tiles, its derived sources and its alpha, each item's declared
// size against the sizes its coded stream and its grid data declare -> the sum.

[[noreturn]] void Fail(const std::string& why) { throw Exception("HEIF: " + why); }
[[noreturn]] void CutShort() { Fail("file cut short"); }

std::string Size(int64_t w, int64_t h) { return std::to_string(w) + "\xC3\x97" + std::to_string(h); }

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Big-endian fields of one box; reading past its end is a damaged box.
class TBoxReader {
 public:
  TBoxReader(const uint8_t* data, size_t begin, size_t end) : data_(data), pos_(begin), end_(end) {}
  size_t Position() const { return pos_; }
  size_t End() const { return end_; }
  size_t Remaining() const { return end_ - pos_; }
  uint64_t N(int bytes) {
    if (static_cast<size_t>(bytes) > Remaining()) Fail("damaged box");
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | data_[pos_++];
    return v;
  }
  uint8_t U8() { return static_cast<uint8_t>(N(1)); }
  uint16_t U16() { return static_cast<uint16_t>(N(2)); }
  uint32_t U32() { return static_cast<uint32_t>(N(4)); }
  void Skip(size_t n) {
    if (n > Remaining()) Fail("damaged box");
    pos_ += n;
  }

 private:
  const uint8_t* data_;
  size_t pos_, end_;
};

struct TBox {
  uint32_t Type = 0;
  size_t Begin = 0, End = 0;  // the payload
};

// The boxes of [begin, end) in order. A box running past its parent is damaged, or, at the top
// level, the file cut short.
std::vector<TBox> Children(const uint8_t* data, size_t begin, size_t end, bool top) {
  std::vector<TBox> boxes;
  TBoxReader r(data, begin, end);
  while (r.Remaining() >= 8) {
    const size_t start = r.Position();
    uint64_t size = r.U32();
    TBox box;
    box.Type = r.U32();
    if (size == 1) {
      size = r.N(8);
    } else if (size == 0) {
      size = end - start;
    }
    const size_t header = r.Position() - start;
    if (size < header) Fail("damaged box");
    if (size > end - start) {
      if (!top) Fail("damaged box");
      // Only what meta names is read: an mdat past the end shows in the extents, and what
      // follows the last whole box is left to libheif.
      if (box.Type == FourCC("meta")) CutShort();
      size = end - start;
    }
    box.Begin = r.Position();
    box.End = start + static_cast<size_t>(size);
    r.Skip(box.End - box.Begin);
    boxes.push_back(box);
    if (boxes.size() > 100000) Fail("too many boxes");
  }
  return boxes;
}

struct TExtent {
  uint64_t Offset = 0, Length = 0;
};

struct TItem {
  uint32_t Type = 0;
  int Method = 0;  // iloc construction method: 0 the file, 1 the idat box
  std::vector<TExtent> Extents;
  bool Located = false;
  std::vector<uint32_t> Properties;  // indices into ipco, from 1
};

struct TProperty {
  uint32_t Type = 0;
  size_t Begin = 0, End = 0;
};

struct TMeta {
  uint32_t Primary = 0;
  bool HasPrimary = false;
  std::map<uint32_t, TItem> Items;
  std::vector<TProperty> Properties;
  size_t IdatBegin = 0, IdatEnd = 0;
  bool HasIdat = false;
  std::multimap<uint32_t, std::pair<uint32_t, std::vector<uint32_t>>> References;  // from -> (type, to)
};

void ReadIinf(const uint8_t* data, const TBox& box, TMeta& meta) {
  TBoxReader r(data, box.Begin, box.End);
  const uint8_t version = r.U8();
  r.Skip(3);
  r.N(version == 0 ? 2 : 4);
  for (const TBox& infe : Children(data, r.Position(), box.End, false)) {
    if (infe.Type != FourCC("infe")) continue;
    TBoxReader e(data, infe.Begin, infe.End);
    const uint8_t v = e.U8();
    e.Skip(3);
    if (v < 2) continue;
    const uint32_t id = static_cast<uint32_t>(e.N(v == 2 ? 2 : 4));
    e.U16();
    meta.Items[id].Type = e.U32();
  }
}

void ReadIloc(const uint8_t* data, const TBox& box, TMeta& meta) {
  TBoxReader r(data, box.Begin, box.End);
  const uint8_t version = r.U8();
  r.Skip(3);
  if (version > 2) Fail("damaged iloc box");
  const uint8_t sizes = r.U8();
  const uint8_t sizes2 = r.U8();
  const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = sizes2 >> 4;
  const int indexSize = version >= 1 ? sizes2 & 15 : 0;
  for (int s : {offsetSize, lengthSize, baseSize, indexSize})
    if (s != 0 && s != 4 && s != 8) Fail("damaged iloc box");
  const uint32_t count = static_cast<uint32_t>(r.N(version < 2 ? 2 : 4));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = static_cast<uint32_t>(r.N(version < 2 ? 2 : 4));
    TItem& item = meta.Items[id];
    item.Method = version >= 1 ? r.U16() & 15 : 0;
    r.U16();  // data reference index: the file itself
    const uint64_t base = r.N(baseSize);
    const uint16_t extents = r.U16();
    item.Located = true;
    item.Extents.clear();
    for (uint16_t k = 0; k < extents; ++k) {
      if (indexSize) r.N(indexSize);
      TExtent x;
      x.Offset = r.N(offsetSize);
      if (__builtin_add_overflow(x.Offset, base, &x.Offset)) CutShort();
      x.Length = r.N(lengthSize);
      item.Extents.push_back(x);
    }
  }
}

void ReadIprp(const uint8_t* data, const TBox& box, TMeta& meta) {
  for (const TBox& child : Children(data, box.Begin, box.End, false)) {
    if (child.Type == FourCC("ipco")) {
      for (const TBox& p : Children(data, child.Begin, child.End, false)) meta.Properties.push_back({p.Type, p.Begin, p.End});
    } else if (child.Type == FourCC("ipma")) {
      TBoxReader r(data, child.Begin, child.End);
      const uint8_t version = r.U8();
      const uint32_t flags = static_cast<uint32_t>(r.N(3));
      const uint32_t count = r.U32();
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = static_cast<uint32_t>(r.N(version < 1 ? 2 : 4));
        const uint8_t n = r.U8();
        TItem& item = meta.Items[id];
        for (uint8_t k = 0; k < n; ++k)
          item.Properties.push_back(flags & 1 ? r.U16() & 0x7fff : r.U8() & 0x7f);
      }
    }
  }
}

void ReadIref(const uint8_t* data, const TBox& box, TMeta& meta) {
  TBoxReader r(data, box.Begin, box.End);
  const uint8_t version = r.U8();
  r.Skip(3);
  const int idSize = version == 0 ? 2 : 4;
  for (const TBox& ref : Children(data, r.Position(), box.End, false)) {
    TBoxReader e(data, ref.Begin, ref.End);
    const uint32_t from = static_cast<uint32_t>(e.N(idSize));
    const uint16_t count = e.U16();
    std::vector<uint32_t> to;
    for (uint16_t k = 0; k < count; ++k) to.push_back(static_cast<uint32_t>(e.N(idSize)));
    meta.References.emplace(from, std::make_pair(ref.Type, std::move(to)));
  }
}

TMeta ReadMeta(const uint8_t* data, const TBox& box) {
  TMeta meta;
  TBoxReader r(data, box.Begin, box.End);
  r.Skip(4);
  for (const TBox& child : Children(data, r.Position(), box.End, false)) {
    switch (child.Type) {
      case FourCC("pitm"): {
        TBoxReader p(data, child.Begin, child.End);
        const uint8_t version = p.U8();
        p.Skip(3);
        meta.Primary = static_cast<uint32_t>(p.N(version == 0 ? 2 : 4));
        meta.HasPrimary = true;
        break;
      }
      case FourCC("iinf"): ReadIinf(data, child, meta); break;
      case FourCC("iloc"): ReadIloc(data, child, meta); break;
      case FourCC("iprp"): ReadIprp(data, child, meta); break;
      case FourCC("iref"): ReadIref(data, child, meta); break;
      case FourCC("idat"):
        meta.IdatBegin = child.Begin;
        meta.IdatEnd = child.End;
        meta.HasIdat = true;
        break;
      default: break;
    }
  }
  return meta;
}

// ---- the coded streams' own sizes

// Bits of a NAL unit's payload with the emulation prevention bytes taken out, or of an OBU.
class TBitReader {
 public:
  TBitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= bytes_.size() * 8) throw End();
      v = v << 1 | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  void Skip(size_t n) { for (; n > 0; --n) Bits(1); }
  size_t Position() const { return pos_; }
  // Exp-Golomb, as HEVC codes it; more than 31 leading zeros is no valid number.
  uint32_t Ue() {
    int zeros = 0;
    while (Bits(1) == 0)
      if (++zeros > 31) throw End();
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
  }
  struct End {};

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

struct TStreamSize {
  uint32_t Width = 0, Height = 0;
  int Bits = 8;
  // The color_range bit, when the colour config codes one: its position in bits from the
  // header's payload and its value.
  bool HasRange = false;
  size_t RangeBit = 0;
  bool FullRange = false;
  int64_t FileBit = -1;  // RangeBit from the file's start, where the header lies in the file as it is
};

// pic_width/height_in_luma_samples and the luma depth of an HEVC sequence parameter set (the
// NAL unit from its two-byte header on).
bool ParseHevcSps(const uint8_t* nal, size_t size, TStreamSize& out) {
  std::vector<uint8_t> rbsp;
  for (size_t i = 2, zeros = 0; i < size; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }
  TBitReader b(std::move(rbsp));
  try {
    b.Bits(4);
    const int subLayers = static_cast<int>(b.Bits(3));
    b.Bits(1);
    b.Skip(96);  // general profile, tier and level
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < subLayers; ++i) {
      profile[i] = b.Bits(1);
      level[i] = b.Bits(1);
    }
    if (subLayers > 0) b.Skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i) b.Skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
    b.Ue();
    if (b.Ue() == 3) b.Bits(1);
    out.Width = b.Ue();
    out.Height = b.Ue();
    if (b.Bits(1))
      for (int i = 0; i < 4; ++i) b.Ue();
    out.Bits = 8 + static_cast<int>(std::min<uint32_t>(b.Ue(), 8));
    return true;
  } catch (const TBitReader::End&) {
    return false;
  }
}

// Every sequence parameter set in the hvcC box's arrays and in the item's stream of
// length-prefixed NAL units.
std::vector<TStreamSize> HevcSizes(const uint8_t* data, const TProperty& hvcC, const std::vector<uint8_t>& stream) {
  std::vector<TStreamSize> sizes;
  const auto take = [&](const uint8_t* nal, size_t n) {
    TStreamSize s;
    if (n >= 2 && ((nal[0] >> 1) & 0x3f) == 33) {
      if (!ParseHevcSps(nal, n, s)) Fail("damaged HEVC parameter set");
      sizes.push_back(s);
    }
  };
  TBoxReader r(data, hvcC.Begin, hvcC.End);
  r.Skip(21);
  const int lengthSize = (r.U8() & 3) + 1;
  const uint8_t arrays = r.U8();
  for (uint8_t a = 0; a < arrays; ++a) {
    r.U8();
    const uint16_t count = r.U16();
    for (uint16_t k = 0; k < count; ++k) {
      const uint16_t n = r.U16();
      const size_t at = r.Position();
      r.Skip(n);
      take(data + at, n);
    }
  }
  if (lengthSize == 3) return sizes;
  for (size_t at = 0; stream.size() - at >= static_cast<size_t>(lengthSize);) {
    uint64_t n = 0;
    for (int i = 0; i < lengthSize; ++i) n = n << 8 | stream[at++];
    if (n > stream.size() - at) break;
    take(stream.data() + at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
  }
  return sizes;
}

// From after max_frame_height_minus_1 through color_config up to color_range.
void ReadAv1ColourRange(TBitReader& b, uint32_t profile, bool reduced, TStreamSize& out) {
  if (!reduced && b.Bits(1)) b.Bits(7);  // frame id numbers: their two lengths
  b.Bits(3);                             // 128x128 superblocks, filter intra, intra edge filter
  if (!reduced) {
    b.Bits(4);  // interintra compound, masked compound, warped motion, dual filter
    const bool orderHint = b.Bits(1);
    if (orderHint) b.Bits(2);
    const uint32_t forceScreenContent = b.Bits(1) ? 2 : b.Bits(1);
    if (forceScreenContent > 0 && !b.Bits(1)) b.Bits(1);  // integer mv: chosen, or forced
    if (orderHint) b.Bits(3);
  }
  b.Bits(3);  // superres, cdef, restoration
  const bool highDepth = b.Bits(1);
  if (profile == 2 && highDepth) b.Bits(1);
  const bool mono = profile == 1 ? false : b.Bits(1);
  uint32_t primaries = 2, transfer = 2, matrix = 2;
  if (b.Bits(1)) {
    primaries = b.Bits(8);
    transfer = b.Bits(8);
    matrix = b.Bits(8);
  }
  // sRGB in the identity matrix is full range without a bit to say so.
  if (!mono && primaries == 1 && transfer == 13 && matrix == 0) return;
  out.RangeBit = b.Position();
  out.FullRange = b.Bits(1);
  out.HasRange = true;
}

// max_frame_width/height of an AV1 sequence header OBU's payload.
bool ParseAv1SequenceHeader(const uint8_t* p, size_t size, TStreamSize& out) {
  TBitReader b(std::vector<uint8_t>(p, p + size));
  try {
    const uint32_t profile = b.Bits(3);
    b.Bits(1);
    const bool reduced = b.Bits(1);
    if (reduced) {
      b.Bits(5);
    } else {
      bool decoderModel = false;
      int delayLength = 0;
      if (b.Bits(1)) {  // timing info
        b.Skip(64);
        if (b.Bits(1)) {
          int zeros = 0;
          while (b.Bits(1) == 0)
            if (++zeros > 31) return false;
          b.Skip(zeros);
        }
        decoderModel = b.Bits(1);
        if (decoderModel) {
          delayLength = static_cast<int>(b.Bits(5)) + 1;
          b.Skip(32 + 5 + 5);
        }
      }
      const bool displayDelay = b.Bits(1);
      const int points = static_cast<int>(b.Bits(5)) + 1;
      for (int i = 0; i < points; ++i) {
        b.Bits(12);
        if (b.Bits(5) > 7) b.Bits(1);
        if (decoderModel && b.Bits(1)) b.Skip(2 * delayLength + 1);
        if (displayDelay && b.Bits(1)) b.Bits(4);
      }
    }
    const int wBits = static_cast<int>(b.Bits(4)) + 1;
    const int hBits = static_cast<int>(b.Bits(4)) + 1;
    out.Width = b.Bits(wBits) + 1;
    out.Height = b.Bits(hBits) + 1;
    out.Bits = profile == 2 ? 12 : 10;  // at most; the colour config that says so is not read
    try {
      ReadAv1ColourRange(b, profile, reduced, out);
    } catch (const TBitReader::End&) {
      // The sizes were read; a header cut in its colour config only leaves the range unknown.
    }
    return true;
  } catch (const TBitReader::End&) {
    return false;
  }
}

// Sequence headers among the OBUs of bytes (av1C's configOBUs or the item's stream), which lie
// at fileOffset in the file (-1: copied from elsewhere).
void Av1Sizes(const uint8_t* p, size_t size, std::vector<TStreamSize>& sizes, int64_t fileOffset = -1) {
  size_t at = 0;
  while (at < size) {
    const uint8_t header = p[at++];
    const int type = (header >> 3) & 15;
    if (header & 4) ++at;
    uint64_t n = size - std::min(at, size);
    if (header & 2) {
      n = 0;
      for (int i = 0;; ++i) {
        if (at >= size || i >= 8) return;
        const uint8_t byte = p[at++];
        n |= uint64_t{byte & 0x7fu} << (7 * i);
        if (!(byte & 0x80)) break;
      }
    }
    if (at > size || n > size - at) return;
    if (type == 1) {
      TStreamSize s;
      if (!ParseAv1SequenceHeader(p + at, static_cast<size_t>(n), s)) Fail("damaged AV1 sequence header");
      if (s.HasRange && fileOffset >= 0) s.FileBit = (fileOffset + static_cast<int64_t>(at)) * 8 + static_cast<int64_t>(s.RangeBit);
      sizes.push_back(s);
    }
    at += static_cast<size_t>(n);
  }
}

// ---- from the primary item down

class TChecker {
 public:
  TChecker(const uint8_t* data, size_t size, const TMeta& meta, int64_t maxPixels)
      : data_(data), size_(size), meta_(meta), maxPixels_(maxPixels) {}

  THeifDeclared Declared;

  // The item's declared size, after its stream, its tiles and its sources were checked.
  std::pair<int64_t, int64_t> Check(uint32_t id, int depth) {
    if (depth > 8 || !open_.insert(id).second) Fail("items reference each other in a loop");
    if (++visits_ > 70000) Fail("too many items");
    const auto found = meta_.Items.find(id);
    if (found == meta_.Items.end()) Fail("item " + std::to_string(id) + " is missing");
    const TItem& item = found->second;
    int64_t w = 0, h = 0;
    if (const TProperty* ispe = Property(item, FourCC("ispe"))) {
      TBoxReader r(data_, ispe->Begin, ispe->End);
      r.Skip(4);
      w = r.U32();
      h = r.U32();
      CheckPictureSize(w, h, maxPixels_);
    }
    switch (item.Type) {
      case FourCC("hvc1"): {
        const TProperty* hvcC = Property(item, FourCC("hvcC"));
        if (!hvcC) Fail("no hvcC box");
        for (const TStreamSize& s : HevcSizes(data_, *hvcC, Data(item))) Stream("HEVC", s, w, h);
        break;
      }
      case FourCC("av01"): {
        std::vector<TStreamSize> sizes;
        if (const TProperty* av1C = Property(item, FourCC("av1C")); av1C && av1C->End - av1C->Begin > 4)
          Av1Sizes(data_ + av1C->Begin + 4, av1C->End - av1C->Begin - 4, sizes);
        const std::vector<uint8_t> stream = Data(item);
        Av1Sizes(stream.data(), stream.size(), sizes);
        for (const TStreamSize& s : sizes) Stream("AV1", s, w, h);
        break;
      }
      case FourCC("grid"):
      case FourCC("iovl"): Derived(id, item, w, h, depth); break;
      case FourCC("iden"):
        for (uint32_t source : References(id, FourCC("dimg"))) {
          const auto [sw, sh] = CheckSource(source, depth + 1);
          if (w == 0) w = sw, h = sh;
        }
        break;
      default: break;
    }
    Count(w, h);
    open_.erase(id);
    return {w, h};
  }

  // A derived picture's source, which must be a picture libheif makes: it asserts (and ends the
  // program) on a tile or source of an item type it does not know.
  std::pair<int64_t, int64_t> CheckSource(uint32_t id, int depth) {
    const auto found = meta_.Items.find(id);
    if (found != meta_.Items.end()) {
      const uint32_t type = found->second.Type;
      if (type != FourCC("hvc1") && type != FourCC("av01") && type != FourCC("grid") && type != FourCC("iovl") &&
          type != FourCC("iden") && type != FourCC("jpeg"))
        Fail("item " + std::to_string(id) + " is no picture");
    }
    return Check(id, depth);
  }

  // Items whose auxl reference names the primary (its alpha plane, its depth map).
  std::vector<uint32_t> Auxiliaries(uint32_t primary) const {
    std::vector<uint32_t> ids;
    for (const auto& [from, ref] : meta_.References)
      if (ref.first == FourCC("auxl") && std::find(ref.second.begin(), ref.second.end(), primary) != ref.second.end())
        ids.push_back(from);
    return ids;
  }

 private:
  const TProperty* Property(const TItem& item, uint32_t type) const {
    for (uint32_t index : item.Properties)
      if (index >= 1 && index <= meta_.Properties.size() && meta_.Properties[index - 1].Type == type)
        return &meta_.Properties[index - 1];
    return nullptr;
  }

  std::vector<uint32_t> References(uint32_t from, uint32_t type) const {
    std::vector<uint32_t> to;
    const auto [begin, end] = meta_.References.equal_range(from);
    for (auto it = begin; it != end; ++it)
      if (it->second.first == type) to.insert(to.end(), it->second.second.begin(), it->second.second.end());
    return to;
  }

  // The item's bytes, each extent inside the file or the idat box; an extent length of 0 runs
  // to the end.
  std::vector<uint8_t> Data(const TItem& item) {
    std::vector<uint8_t> bytes;
    if (!item.Located) return bytes;
    if (item.Method > 1) Fail("unsupported item construction");
    const size_t begin = item.Method == 1 ? meta_.IdatBegin : 0;
    const size_t end = item.Method == 1 ? meta_.IdatEnd : size_;
    if (item.Method == 1 && !meta_.HasIdat) Fail("no idat box");
    uint64_t total = 0;
    for (const TExtent& x : item.Extents) {
      if (x.Offset > end - begin) CutShort();
      const uint64_t length = x.Length ? x.Length : end - begin - x.Offset;
      if (length > end - begin - x.Offset) CutShort();
      total += length;
      copied_ += length;
      if (total > size_) CutShort();
      // Items sharing one long extent would be copied here once each.
      if (copied_ > 4 * uint64_t{size_} + (1u << 20)) Fail("items share their data");
      bytes.insert(bytes.end(), data_ + begin + x.Offset, data_ + begin + x.Offset + length);
    }
    return bytes;
  }

  // A coded stream may be a little larger than its picture (coded in whole blocks and cropped),
  // never more.
  void Stream(const char* coding, const TStreamSize& s, int64_t& w, int64_t& h) {
    constexpr int64_t kBlockSlack = 64;
    if (w == 0) {
      w = s.Width;
      h = s.Height;
      CheckPictureSize(w, h, maxPixels_);
    } else if (s.Width > w + kBlockSlack || s.Height > h + kBlockSlack) {
      Fail(std::string("the ") + coding + " stream declares " + Size(s.Width, s.Height) + " for a " + Size(w, h) +
           " picture");
    }
    w = std::max<int64_t>(w, s.Width);
    h = std::max<int64_t>(h, s.Height);
    Declared.BytesPerSample = std::max(Declared.BytesPerSample, s.Bits > 8 ? 2 : 1);
  }

  void Derived(uint32_t id, const TItem& item, int64_t& w, int64_t& h, int depth) {
    const std::vector<uint8_t> bytes = Data(item);
    TBoxReader r(bytes.data(), 0, bytes.size());
    const bool grid = item.Type == FourCC("grid");
    int64_t cw = 0, ch = 0;
    size_t cells = 0;
    try {
      r.U8();
      const int fieldSize = r.U8() & 1 ? 4 : 2;
      if (grid) {
        cells = static_cast<size_t>(r.U8() + 1) * (r.U8() + 1);
      } else {
        r.Skip(8);  // the fill colour
      }
      cw = static_cast<int64_t>(r.N(fieldSize));
      ch = static_cast<int64_t>(r.N(fieldSize));
    } catch (const Exception&) {
      Fail(grid ? "damaged grid" : "damaged overlay");
    }
    const char* what = grid ? "grid" : "overlay";
    if (w != 0 && (cw != w || ch != h))
      Fail(std::string("the ") + what + " declares " + Size(cw, ch) + " for a " + Size(w, h) + " picture");
    w = cw;
    h = ch;
    CheckPictureSize(w, h, maxPixels_);
    const std::vector<uint32_t> sources = References(id, FourCC("dimg"));
    if (grid && sources.size() != cells)
      Fail("the grid has " + std::to_string(cells) + " cells and " + std::to_string(sources.size()) + " tiles");
    // Tiles beyond the canvas are decoded all the same: together they may cover it a few times
    // over at most.
    int64_t covered = 0;
    for (uint32_t source : sources) {
      const auto [sw, sh] = CheckSource(source, depth + 1);
      covered += sw * sh;
      if (covered > 4 * w * h + (int64_t{1} << 20))
        Fail(std::string("the ") + what + "'s tiles declare more than its " + Size(w, h) + " canvas");
    }
  }

  void Count(int64_t w, int64_t h) {
    Declared.Pixels += w * h;
    Declared.MaxSide = std::max({Declared.MaxSide, w, h});
    if (Declared.Pixels > 16 * std::min(maxPixels_, kMaxPicturePixels)) throw Exception("Not enough memory");
  }

  const uint8_t* data_;
  size_t size_;
  const TMeta& meta_;
  int64_t maxPixels_;
  std::set<uint32_t> open_;
  int visits_ = 0;
  uint64_t copied_ = 0;
};

}  // namespace

THeifDeclared CheckHeifBoxes(const uint8_t* data, size_t size, int64_t maxPixels) {
  for (const TBox& box : Children(data, 0, size, true)) {
    if (box.Type != FourCC("meta")) continue;
    const TMeta meta = ReadMeta(data, box);
    if (!meta.HasPrimary) return {};
    TChecker checker(data, size, meta, maxPixels);
    checker.Check(meta.Primary, 0);
    for (uint32_t aux : checker.Auxiliaries(meta.Primary)) checker.Check(aux, 1);
    return checker.Declared;
  }
  return {};
}

namespace {

const TBox* Child(const std::vector<TBox>& boxes, uint32_t type) {
  for (const TBox& box : boxes)
    if (box.Type == type) return &box;
  return nullptr;
}

// An auxC property naming the alpha plane (the MPEG-B name AVIF uses, or HEVC's).
bool NamesAlpha(const uint8_t* data, const TProperty& auxC) {
  if (auxC.End - auxC.Begin < 5) return false;
  const std::string type(reinterpret_cast<const char*>(data + auxC.Begin + 4), auxC.End - auxC.Begin - 4);
  const std::string name = type.substr(0, type.find('\0'));
  return name == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" || name == "urn:mpeg:hevc:2015:auxid:1";
}

void AlphaItemRanges(const uint8_t* data, size_t size, const TMeta& meta, std::vector<TStreamSize>& sizes) {
  if (!meta.HasPrimary) return;
  for (const auto& [from, ref] : meta.References) {
    if (ref.first != FourCC("auxl") || std::find(ref.second.begin(), ref.second.end(), meta.Primary) == ref.second.end())
      continue;
    const auto found = meta.Items.find(from);
    if (found == meta.Items.end() || found->second.Type != FourCC("av01")) continue;
    const TItem& item = found->second;
    const TProperty* av1C = nullptr;
    bool alpha = false;
    for (uint32_t index : item.Properties) {
      if (index < 1 || index > meta.Properties.size()) continue;
      const TProperty& p = meta.Properties[index - 1];
      if (p.Type == FourCC("av1C")) av1C = &p;
      if (p.Type == FourCC("auxC")) alpha = alpha || NamesAlpha(data, p);
    }
    if (!alpha) continue;
    if (av1C && av1C->End - av1C->Begin > 4)
      Av1Sizes(data + av1C->Begin + 4, av1C->End - av1C->Begin - 4, sizes, static_cast<int64_t>(av1C->Begin + 4));
    // The sequence header leads the stream: its first extent is enough.
    if (item.Located && item.Method == 0 && !item.Extents.empty()) {
      const TExtent& x = item.Extents.front();
      if (x.Offset < size) {
        const uint64_t length = x.Length ? std::min<uint64_t>(x.Length, size - x.Offset) : size - x.Offset;
        Av1Sizes(data + x.Offset, static_cast<size_t>(length), sizes, static_cast<int64_t>(x.Offset));
      }
    }
  }
}

// A sequence's alpha track: the one whose tref names another with auxl; its av1C and its
// first sample.
void AlphaTrackRanges(const uint8_t* data, size_t size, const TBox& moov, std::vector<TStreamSize>& sizes) {
  for (const TBox& trak : Children(data, moov.Begin, moov.End, false)) {
    if (trak.Type != FourCC("trak")) continue;
    const std::vector<TBox> parts = Children(data, trak.Begin, trak.End, false);
    const TBox* tref = Child(parts, FourCC("tref"));
    if (!tref || !Child(Children(data, tref->Begin, tref->End, false), FourCC("auxl"))) continue;
    const TBox* mdia = Child(parts, FourCC("mdia"));
    if (!mdia) continue;
    const std::vector<TBox> media = Children(data, mdia->Begin, mdia->End, false);
    const TBox* minf = Child(media, FourCC("minf"));
    if (!minf) continue;
    const std::vector<TBox> info = Children(data, minf->Begin, minf->End, false);
    const TBox* stbl = Child(info, FourCC("stbl"));
    if (!stbl) continue;
    const std::vector<TBox> table = Children(data, stbl->Begin, stbl->End, false);
    if (const TBox* stsd = Child(table, FourCC("stsd")); stsd && stsd->End - stsd->Begin > 8) {
      for (const TBox& entry : Children(data, stsd->Begin + 8, stsd->End, false)) {
        constexpr size_t kVisualEntry = 78;  // the visual sample entry's fields before its boxes
        if (entry.Type != FourCC("av01") || entry.End - entry.Begin < kVisualEntry) continue;
        for (const TBox& c : Children(data, entry.Begin + kVisualEntry, entry.End, false))
          if (c.Type == FourCC("av1C") && c.End - c.Begin > 4)
            Av1Sizes(data + c.Begin + 4, c.End - c.Begin - 4, sizes, static_cast<int64_t>(c.Begin + 4));
      }
    }
    const TBox* stsz = Child(table, FourCC("stsz"));
    const TBox* stco = Child(table, FourCC("stco"));
    const TBox* co64 = Child(table, FourCC("co64"));
    if (!stsz || (!stco && !co64)) continue;
    TBoxReader z(data, stsz->Begin, stsz->End);
    z.Skip(4);
    uint64_t length = z.U32();
    if (z.U32() == 0) continue;
    if (length == 0) length = z.U32();
    const TBox* chunks = stco ? stco : co64;
    TBoxReader o(data, chunks->Begin, chunks->End);
    o.Skip(4);
    if (o.U32() == 0) continue;
    const uint64_t offset = o.N(stco ? 4 : 8);
    if (offset >= size) continue;
    length = std::min<uint64_t>(length, size - offset);
    Av1Sizes(data + offset, static_cast<size_t>(length), sizes, static_cast<int64_t>(offset));
  }
}

}  // namespace

TAvifAlphaRange AvifAlphaRange(const uint8_t* data, size_t size) {
  std::vector<TStreamSize> item, track;
  try {
    for (const TBox& box : Children(data, 0, size, true)) {
      if (box.Type == FourCC("meta")) AlphaItemRanges(data, size, ReadMeta(data, box), item);
      if (box.Type == FourCC("moov")) AlphaTrackRanges(data, size, box, track);
    }
  } catch (const Exception&) {
  }
  TAvifAlphaRange range;
  for (const auto& [sizes, limited] : {std::pair{&item, &range.ItemLimited}, {&track, &range.TrackLimited}})
    for (const TStreamSize& s : *sizes) {
      if (!s.HasRange) continue;
      if (!s.FullRange) *limited = true;
      if (s.FileBit >= 0) range.Bits.push_back(static_cast<uint64_t>(s.FileBit));
    }
  return range;
}

int64_t HeifBudgetBytes(const THeifDeclared& declared) {
  // Three colour planes from the decoder, libheif's converted copy with alpha, and ours.
  constexpr int64_t kPlanes = 12;
  constexpr int64_t kMargin = int64_t{64} << 20;
  return declared.Pixels * declared.BytesPerSample * kPlanes + kMargin;
}

}  // namespace kavlo
