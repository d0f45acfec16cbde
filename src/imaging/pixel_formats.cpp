// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/pixel_formats.h"

#include <algorithm>
#include <cstring>

#include "imaging/target.h"

namespace kavlo {

namespace {

using imaging::TTarget;

unsigned IndexAt(const uint8_t* row, int x, TPixelFormat f) {
  if (f == pf1bit) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
  return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
}

void PutIndex(uint8_t* row, int x, TPixelFormat f, unsigned idx) {
  if (f == pf1bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
    if (idx & 1u) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<uint8_t>(~mask);
  } else {
    uint8_t& byte = row[x >> 1];
    const uint8_t v = static_cast<uint8_t>(idx & 0x0Fu);
    byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | v) : static_cast<uint8_t>((byte & 0x0F) | (v << 4));
  }
}

// Whole-byte pixels, transposed in square tiles so that both pictures are walked through the
// cache a tile at a time rather than a column at a time.
template <int Bytes>
void TransposeBytes(const TBitmap& source, TBitmap& result) {
  constexpr int kTile = 32;
  const int ws = source.Width(), hs = source.Height();
  const uint8_t* rows[kTile];
  for (int i0 = 0; i0 < hs; i0 += kTile) {
    const int i1 = std::min(hs, i0 + kTile);
    for (int i = i0; i < i1; ++i) rows[i - i0] = source.ScanLine(i);
    for (int j0 = 0; j0 < ws; j0 += kTile) {
      const int j1 = std::min(ws, j0 + kTile);
      for (int j = j0; j < j1; ++j) {
        uint8_t* d = result.ScanLine(j) + static_cast<size_t>(i0) * Bytes;
        const size_t offset = static_cast<size_t>(j) * Bytes;
        for (int i = i0; i < i1; ++i, d += Bytes) std::memcpy(d, rows[i - i0] + offset, Bytes);
      }
    }
  }
}

// The orientations as moves of pixels: the result has the source's sides exchanged when
// transpose is set; result pixel (x, y) comes from source column x (or y when transposed),
// counted from the right when mirrorX, and from source row y (or x), counted from the bottom
// when mirrorY.
struct TOrientMove {
  bool transpose, mirrorX, mirrorY;
};
constexpr TOrientMove kOrientMoves[9] = {
    {false, false, false}, {false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
    {true, false, false},  {true, true, false},   {true, true, true},   {true, false, true}};

// Whole-byte pixels. Rows that only move (2, 3, 4) are copied whole or pixel by pixel backwards;
// the transposing orientations go through the cache in square tiles like TransposeBytes.
template <int Bytes>
void OrientBytes(const TBitmap& source, TBitmap& result, TOrientMove m) {
  const int ws = source.Width(), hs = source.Height();
  if (!m.transpose) {
    for (int y = 0; y < hs; ++y) {
      const uint8_t* s = source.ScanLine(m.mirrorY ? hs - 1 - y : y);
      uint8_t* d = result.ScanLine(y);
      if (!m.mirrorX) {
        std::memcpy(d, s, static_cast<size_t>(ws) * Bytes);
      } else {
        const uint8_t* p = s + static_cast<size_t>(ws - 1) * Bytes;
        for (int x = 0; x < ws; ++x, d += Bytes, p -= Bytes) std::memcpy(d, p, Bytes);
      }
    }
    return;
  }
  // Result row j holds source column (mirrorY ? ws-1-j : j); along it, source row i lands in
  // column (mirrorX ? hs-1-i : i).
  constexpr int kTile = 32;
  const uint8_t* rows[kTile];
  const ptrdiff_t step = m.mirrorX ? -Bytes : Bytes;
  for (int i0 = 0; i0 < hs; i0 += kTile) {
    const int i1 = std::min(hs, i0 + kTile);
    for (int i = i0; i < i1; ++i) rows[i - i0] = source.ScanLine(i);
    for (int j0 = 0; j0 < ws; j0 += kTile) {
      const int j1 = std::min(ws, j0 + kTile);
      for (int j = j0; j < j1; ++j) {
        uint8_t* d = result.ScanLine(m.mirrorY ? ws - 1 - j : j) +
                     static_cast<size_t>(m.mirrorX ? hs - 1 - i0 : i0) * Bytes;
        const size_t offset = static_cast<size_t>(j) * Bytes;
        for (int i = i0; i < i1; ++i, d += step) std::memcpy(d, rows[i - i0] + offset, Bytes);
      }
    }
  }
}

}  // namespace

void CopyPixels(const TBitmap& source, TBitmap& destination) {
  if (&source == &destination) return;  // already its own size and pixels
  if (source.Empty()) {
    destination.SetSize(source.Width(), source.Height());
    return;
  }
  TTarget target(destination, &source, destination.PixelFormat(), destination.Palette(), source.Width(),
                 source.Height());
  target.Picture().Draw(source);
  target.Commit();
}

void TransposePicture(const TBitmap& source, TBitmap& destination) {
  if (source.Empty()) return;
  const TPixelFormat format = source.PixelFormat();
  TTarget target(destination, &source, format, source.Palette(), source.Height(), source.Width());
  TBitmap& result = target.Picture();
  switch (result.BitsPerPixel()) {
    case 8: TransposeBytes<1>(source, result); break;
    case 16: TransposeBytes<2>(source, result); break;
    case 24: TransposeBytes<3>(source, result); break;
    case 32: TransposeBytes<4>(source, result); break;
    default:
      // 1- and 4-bit pictures: indices, pixel by pixel.
      for (int j = 0; j < source.Width(); ++j) {
        uint8_t* d = result.ScanLine(j);
        for (int i = 0; i < source.Height(); ++i) PutIndex(d, i, format, IndexAt(source.ScanLine(i), j, format));
      }
      break;
  }
  target.Commit();
}

bool OrientPicture(TBitmap& picture, int orientation) {
  if (orientation < 2 || orientation > 8 || picture.Empty()) return false;
  const TOrientMove m = kOrientMoves[orientation];
  const int ws = picture.Width(), hs = picture.Height();
  const TPixelFormat format = picture.PixelFormat();
  TBitmap result;
  result.SetPixelFormat(format);
  if (imaging::IsPaletteFormat(format)) result.SetPalette(picture.Palette());
  result.SetSize(m.transpose ? hs : ws, m.transpose ? ws : hs);
  switch (result.BitsPerPixel()) {
    case 8: OrientBytes<1>(picture, result, m); break;
    case 16: OrientBytes<2>(picture, result, m); break;
    case 24: OrientBytes<3>(picture, result, m); break;
    case 32: OrientBytes<4>(picture, result, m); break;
    default:
      // 1- and 4-bit pictures: indices, pixel by pixel.
      for (int y = 0; y < result.Height(); ++y) {
        uint8_t* d = result.ScanLine(y);
        for (int x = 0; x < result.Width(); ++x) {
          int sx = m.transpose ? y : x;
          int sy = m.transpose ? x : y;
          if (m.mirrorX) (m.transpose ? sy : sx) = m.transpose ? hs - 1 - sy : ws - 1 - sx;
          if (m.mirrorY) (m.transpose ? sx : sy) = m.transpose ? ws - 1 - sx : hs - 1 - sy;
          PutIndex(d, x, format, IndexAt(picture.ScanLine(sy), sx, format));
        }
      }
      break;
  }
  picture.TakeOver(result);
  return true;
}

}  // namespace kavlo
