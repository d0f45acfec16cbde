// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/jpeg_turn.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kavlo {

namespace {

using TGrid = std::vector<std::vector<int>>;

// The picture grid laid down as turn says (the transform's own definitions).
TGrid Applied(TJpegTurn turn, const TGrid& in) {
  // The sizes come from the outer list and its first row, so the grid must have at least one row
  // and all its rows must be equally long.
  const int h = static_cast<int>(in.size()), w = static_cast<int>(in[0].size());
  const bool swaps = turn == jtTranspose || turn == jtTransverse || turn == jtRot90 || turn == jtRot270;
  const int oh = swaps ? w : h, ow = swaps ? h : w;
  TGrid out(static_cast<size_t>(oh), std::vector<int>(static_cast<size_t>(ow)));
  // The loop walks the output and looks up where each cell came from, so no cell is left unset.
  // With the 2 by 3 grid {0,1,2},{3,4,5} and jtRot90, out[0][0] takes in[1][0] = 3 and out[0][1]
  // takes in[0][0] = 0, giving the rows {3,0},{4,1},{5,2}.
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      int sy = y, sx = x;
      switch (turn) {
        case jtNone: break;
        case jtFlipH: sx = w - 1 - x; break;
        case jtFlipV: sy = h - 1 - y; break;
        case jtTranspose: sy = x, sx = y; break;
        case jtTransverse: sy = h - 1 - x, sx = w - 1 - y; break;
        case jtRot90: sy = h - 1 - x, sx = y; break;
        case jtRot180: sy = h - 1 - y, sx = w - 1 - x; break;
        case jtRot270: sy = x, sx = w - 1 - y; break;
      }
      out[y][x] = in[sy][sx];
    }
  return out;
}

int TransformOp(TJpegTurn turn) {
  switch (turn) {
    case jtFlipH: return TJXOP_HFLIP;
    case jtFlipV: return TJXOP_VFLIP;
    case jtTranspose: return TJXOP_TRANSPOSE;
    case jtTransverse: return TJXOP_TRANSVERSE;
    case jtRot90: return TJXOP_ROT90;
    case jtRot180: return TJXOP_ROT180;
    case jtRot270: return TJXOP_ROT270;
    default: return TJXOP_NONE;
  }
}

struct TTjFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// The marker payload limit: a 16-bit length that counts its own two bytes.
constexpr size_t kMaxMarkerPayload = 65533;

// Appends one segment carrying n bytes of payload from at. The length counts itself and the
// signature but not the 0xFF and marker bytes: a 6-byte signature with 100 bytes gives 108,
// written 00 6C. Callers keep signature plus n within kMaxMarkerPayload, as a larger length would
// lose its high bits here.
void PutMarker(std::string& out, int marker, const std::string& signature, const std::string& payload, size_t at,
               size_t n) {
  const size_t length = 2 + signature.size() + n;
  out += '\xFF';
  out += static_cast<char>(marker);
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length & 0xFF);
  out += signature;
  out.append(payload, at, n);
}

// The metadata markers in the order and shape the JPEG writer gives them.
std::string MetadataMarkers(const TPictureMetadata& metadata) {
  std::string out;
  // The explicit lengths keep the zero bytes that belong to the signatures; built from the bare
  // literal, a string would end at the first one.
  const std::string exifSignature("Exif\0\0", 6), xmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
  // EXIF is not split over markers, so a block above 65527 bytes is left out whole.
  if (!metadata.Exif.empty() && metadata.Exif.size() + exifSignature.size() <= kMaxMarkerPayload)
    PutMarker(out, 0xE1, exifSignature, metadata.Exif, 0, metadata.Exif.size());
  // The ICC profile in numbered parts, as libjpeg's jpeg_write_icc_profile cuts it.
  const std::string& icc = metadata.Icc;
  // 65533 less the 12-byte signature and the two numbering bytes added below.
  constexpr size_t kIccPart = 65519;
  // Rounded up: 65520 bytes make two parts, of 65519 and 1, and an empty profile makes none.
  const size_t parts = (icc.size() + kIccPart - 1) / kIccPart;
  // The part number and the count are one byte each, so a profile needing more than 255 parts is
  // dropped entirely rather than cut off.
  if (parts <= 255)
    for (size_t i = 0; i < parts; ++i) {
      std::string signature("ICC_PROFILE\0", 12);
      signature += static_cast<char>(i + 1);
      signature += static_cast<char>(parts);
      PutMarker(out, 0xE2, signature, icc, i * kIccPart, std::min(kIccPart, icc.size() - i * kIccPart));
    }
  if (!metadata.Xmp.empty() && metadata.Xmp.size() + xmpSignature.size() <= kMaxMarkerPayload)
    PutMarker(out, 0xE1, xmpSignature, metadata.Xmp, 0, metadata.Xmp.size());
  const std::string photoshopSignature("Photoshop 3.0\0", 14);
  // Photoshop resources may run over several markers, each repeating the signature and holding up
  // to 65519 bytes, with no numbering: their order alone joins them.
  const size_t part = kMaxMarkerPayload - photoshopSignature.size();
  for (size_t at = 0; at < metadata.Photoshop.size(); at += part)
    PutMarker(out, 0xED, photoshopSignature, metadata.Photoshop, at, std::min(part, metadata.Photoshop.size() - at));
  return out;
}

}  // namespace

// The table is indexed by the EXIF value itself, so slot 0 is only a filler; orientation 6, for
// example, gives jtRot90.
TJpegTurn TurnForOrientation(int orientation) {
  static constexpr TJpegTurn kTurns[] = {jtNone,      jtNone,  jtFlipH,      jtRot180, jtFlipV,
                                         jtTranspose, jtRot90, jtTransverse, jtRot270};
  return orientation >= 1 && orientation <= 8 ? kTurns[orientation] : jtNone;
}

// Finds the answer by trial on a small grid whose six cells all differ, so each of the eight turns
// leaves a distinct layout. jtFlipH then jtRot90 gives {5,2},{4,1},{3,0}, which is what
// jtTransverse alone gives.
TJpegTurn CombinedTurn(TJpegTurn first, TJpegTurn second) {
  const TGrid grid = {{0, 1, 2}, {3, 4, 5}};
  const TGrid both = Applied(second, Applied(first, grid));
  for (int t = jtNone; t <= jtRot270; ++t)
    if (Applied(static_cast<TJpegTurn>(t), grid) == both) return static_cast<TJpegTurn>(t);
  return jtNone;
}

TJpegTurnResult TurnJpeg(const std::string& jpeg, TJpegTurn turn, const TPictureMetadata* metadata, std::string& result) {
  const std::unique_ptr<void, TTjFree> handle(tjInitTransform());
  if (!handle || jpeg.size() < 4) return jrNotApplicable;
  auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), data, jpeg.size(), &width, &height, &subsampling, &colourspace) != 0)
    return jrNotApplicable;
  if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) return jrNotApplicable;
  auto attempt = [&](int options, std::string* out) {
    tjtransform transform{};
    transform.op = TransformOp(turn);
    // Dropping the source's extra markers here keeps old metadata from standing beside the blocks
    // inserted below.
    transform.options = options | TJXOPT_COPYNONE;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer lets the library allocate the output, which therefore has to be copied out
    // before tjFree, and freed whether or not the transform succeeded.
    const int status = tjTransform(handle.get(), data, jpeg.size(), 1, &buffer, &size, &transform, 0);
    if (status == 0 && out) out->assign(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    return status == 0;
  };
  std::string turned;
  // The first attempt demands a perfect transform, which fails when a partial block would have to
  // move: a 100-pixel-wide 4:2:0 picture has 16-pixel blocks and 4 columns over, so it cannot be
  // mirrored left to right. The second attempt only tells the reasons apart, and its output is
  // discarded.
  if (!attempt(TJXOPT_PERFECT, &turned)) {
    // Allowed to trim, the transform works: the edges were the only reason it refused.
    return attempt(0, nullptr) ? jrEdges : jrNotApplicable;
  }
  // The metadata goes after SOI and the JFIF header, if any, as the writer puts it.
  size_t at = 2;
  // Eleven bytes reach the end of the JFIF identifier. The segment's length excludes SOI and the
  // marker, hence the 4 added to it: a length of 16 puts the metadata at offset 20.
  if (turned.size() >= 11 && static_cast<uint8_t>(turned[2]) == 0xFF && static_cast<uint8_t>(turned[3]) == 0xE0 &&
      turned.compare(6, 5, std::string("JFIF\0", 5)) == 0)
    at = 4 + (static_cast<size_t>(static_cast<uint8_t>(turned[4])) << 8 | static_cast<uint8_t>(turned[5]));
  // The length was read from the data, so the position is capped at the end of the string; insert
  // throws beyond it.
  if (metadata) turned.insert(std::min(at, turned.size()), MetadataMarkers(*metadata));
  // Assigned only after everything has succeeded, so the other outcomes leave the caller's string
  // untouched.
  result = std::move(turned);
  return jrTurned;
}

}  // namespace kavlo
