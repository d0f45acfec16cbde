// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/pixel_formats.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "imaging/parts_on_threads.h"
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

// One whole-byte pixel as an integer. Three-byte pixels travel in the low bytes of a 32-bit
// word; the block kernel reads and writes them four bytes at a time where the fourth byte is
// still inside the block's row segment, and exactly three bytes at its end.
template <int Bytes> struct TPixelWord { using T = uint32_t; };
template <> struct TPixelWord<1> { using T = uint8_t; };
template <> struct TPixelWord<2> { using T = uint16_t; };

template <int Bytes>
typename TPixelWord<Bytes>::T LoadPixel(const uint8_t* p) {
  typename TPixelWord<Bytes>::T v = 0;
  std::memcpy(&v, p, Bytes);
  return v;
}

template <int Bytes>
void StorePixel(uint8_t* p, typename TPixelWord<Bytes>::T v) {
  std::memcpy(p, &v, Bytes);
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Pixels a thread is given at the least: below that, starting it costs more than it saves.
constexpr int64_t kMinPixelsPerThread = int64_t{1} << 17;

// The transposing orientations over whole-byte pixels. Source rows are taken in bands of
// kBand; along a band, 8x8 blocks are read into a small tile (eight row segments) and written
// out as eight result row segments, so every load and store is a plain word and both pictures
// pass through the cache a band at a time. Result row j holds source column
// (mirrorY ? ws-1-j : j); along it, source row i lands in column (mirrorX ? hs-1-i : i).
// Blocks cut by the picture's right or bottom edge go pixel by pixel. Bands write disjoint
// result columns, so up to threads threads (the calling thread among them) may share them.
template <int Bytes>
void TransposeBlocks(const TBitmap& source, TBitmap& result, TOrientMove m, int threads) {
  using T = typename TPixelWord<Bytes>::T;
  constexpr int kBlock = 8;
  constexpr int kBand = 256;
  const int ws = source.Width(), hs = source.Height();
  const uint8_t* const sbits = source.Bits();
  uint8_t* const rbits = result.Bits();
  const size_t sstride = source.RowBytes(), rstride = result.RowBytes();
  auto resultRow = [&](int j) { return rbits + static_cast<size_t>(m.mirrorY ? ws - 1 - j : j) * rstride; };
  auto resultColumn = [&](int i) { return static_cast<size_t>(m.mirrorX ? hs - 1 - i : i) * Bytes; };
  const int wFull = ws / kBlock * kBlock, hFull = hs / kBlock * kBlock;
  auto bands = [&](int first, int end) {
    for (int b0 = first; b0 < end; b0 += kBand) {
      const int b1 = std::min(hFull, b0 + kBand);
      for (int j0 = 0; j0 < wFull; j0 += kBlock) {
        for (int i0 = b0; i0 < b1; i0 += kBlock) {
          T tile[kBlock][kBlock];  // tile[c][r]: source row i0 + r, column j0 + c
          for (int r = 0; r < kBlock; ++r) {
            const uint8_t* s = sbits + static_cast<size_t>(i0 + r) * sstride + static_cast<size_t>(j0) * Bytes;
            if constexpr (Bytes == 3 && kLittleEndian) {
              for (int c = 0; c < kBlock - 1; ++c) tile[c][r] = LoadPixel<4>(s + 3 * c) & 0xFFFFFFu;
              tile[kBlock - 1][r] = LoadPixel<4>(s + 3 * (kBlock - 1) - 1) >> 8;
            } else {
              for (int c = 0; c < kBlock; ++c) tile[c][r] = LoadPixel<Bytes>(s + Bytes * c);
            }
          }
          // The segment's lowest address holds source row i0 (or i0 + 7 when mirrored).
          const size_t column = m.mirrorX ? resultColumn(i0 + kBlock - 1) : resultColumn(i0);
          for (int c = 0; c < kBlock; ++c) {
            uint8_t* d = resultRow(j0 + c) + column;
            T row[kBlock];
            for (int k = 0; k < kBlock; ++k) row[k] = tile[c][m.mirrorX ? kBlock - 1 - k : k];
            if constexpr (Bytes == 3 && kLittleEndian) {
              for (int k = 0; k < kBlock - 1; ++k) StorePixel<4>(d + 3 * k, row[k]);
              StorePixel<3>(d + 3 * (kBlock - 1), row[kBlock - 1]);
            } else {
              for (int k = 0; k < kBlock; ++k) StorePixel<Bytes>(d + Bytes * k, row[k]);
            }
          }
        }
      }
    }
  };
  // Whole bands to each thread, at least kMinPixelsPerThread pixels apiece.
  const int bandCount = (hFull + kBand - 1) / kBand;
  const int64_t wanted = std::min<int64_t>(threads, int64_t{ws} * hs / kMinPixelsPerThread);
  const int parts = static_cast<int>(std::clamp<int64_t>(wanted, 1, std::max(1, bandCount)));
  auto partRows = [&](int p) { return std::min(hFull, bandCount * p / parts * kBand); };
  RunPartsOnThreads(parts, [&](int p) { bands(partRows(p), partRows(p + 1)); });
  // The rim: source columns from wFull on (all rows) and source rows from hFull on.
  auto plain = [&](int i, int j) {
    std::memcpy(resultRow(j) + resultColumn(i), sbits + static_cast<size_t>(i) * sstride + static_cast<size_t>(j) * Bytes,
                Bytes);
  };
  for (int i = 0; i < hs; ++i)
    for (int j = wFull; j < ws; ++j) plain(i, j);
  for (int i = hFull; i < hs; ++i)
    for (int j = 0; j < wFull; ++j) plain(i, j);
}

// Whole-byte pixels. Rows that only move (2, 3, 4) are copied whole or pixel by pixel backwards;
// the transposing orientations go through TransposeBlocks.
template <int Bytes>
void OrientBytes(const TBitmap& source, TBitmap& result, TOrientMove m, int threads) {
  const int ws = source.Width(), hs = source.Height();
  if (m.transpose) {
    TransposeBlocks<Bytes>(source, result, m, threads);
    return;
  }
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

void TransposePicture(const TBitmap& source, TBitmap& destination, int threads) {
  if (source.Empty()) return;
  const TPixelFormat format = source.PixelFormat();
  TTarget target(destination, &source, format, source.Palette(), source.Height(), source.Width());
  TBitmap& result = target.Picture();
  switch (result.BitsPerPixel()) {
    case 8: TransposeBlocks<1>(source, result, kOrientMoves[5], threads); break;
    case 16: TransposeBlocks<2>(source, result, kOrientMoves[5], threads); break;
    case 24: TransposeBlocks<3>(source, result, kOrientMoves[5], threads); break;
    case 32: TransposeBlocks<4>(source, result, kOrientMoves[5], threads); break;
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

bool OrientPicture(TBitmap& picture, int orientation, int threads) {
  if (orientation < 2 || orientation > 8 || picture.Empty()) return false;
  const TOrientMove m = kOrientMoves[orientation];
  const int ws = picture.Width(), hs = picture.Height();
  const TPixelFormat format = picture.PixelFormat();
  TBitmap result;
  result.SetPixelFormat(format);
  if (imaging::IsPaletteFormat(format)) result.SetPalette(picture.Palette());
  result.SetSize(m.transpose ? hs : ws, m.transpose ? ws : hs);
  switch (result.BitsPerPixel()) {
    case 8: OrientBytes<1>(picture, result, m, threads); break;
    case 16: OrientBytes<2>(picture, result, m, threads); break;
    case 24: OrientBytes<3>(picture, result, m, threads); break;
    case 32: OrientBytes<4>(picture, result, m, threads); break;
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
