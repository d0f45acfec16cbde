// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/resample.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/pixel_formats.h"
#include "imaging/parts_on_threads.h"
#include "imaging/target.h"
#include "platform/exception.h"

// A fused multiply-add would round differently from the separate products and sums below.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

// Smooth and super mode are defined by their arithmetic, and pictures made by earlier versions
// must come out the same, bit for bit:
//  - scale factors, positions, fractions and weights, and the vertical blends of each output
//    pixel are floats, each computed in double from its operands and rounded to float once;
//  - the horizontal blend is evaluated in double and truncated, never stored as a float;
//  - every real-to-integer step truncates; the box division truncates.
// Every such value that depends only on the column (or only on the row) is computed once into a
// per-axis table; the per-pixel loops only load, multiply, add and store. Box sums are separable:
// a weighted sum of the box's source rows per column, made once per destination row, then a
// weighted sum of those column sums per destination pixel, so every source pixel is read about
// once however large the boxes are. The box division is a multiply and shift by a reciprocal
// that is exact for every sum that can occur.

namespace kavlo {

namespace {

using imaging::TTarget;

// Where one destination column (or row) samples the source, and its box.
struct TAxisSample {
  int32_t pos = 0;  // source index of the first sample
  double w = 0;     // weight of the second sample (source index pos + 1); a float value
  double u = 1;     // 1 - w, the weight of the first; a float value
  int32_t boxFirst = 0;    // the box covers source indices boxFirst..boxLast; cells == 0 when empty
  int32_t boxLast = -1;
  int32_t firstCells = 0;  // grid cells the box covers of boxFirst
  int32_t lastCells = 0;   // ... and of boxLast (0 when boxLast == boxFirst)
  int64_t cells = 0;       // grid cells the box covers along this axis
};

struct TAxis {
  std::vector<TAxisSample> samples;
  int64_t boxSize = 0;   // k: box length in grid cells, 0 when this axis is enlarged or kept
  bool allWhole = true;  // every fraction w is 0
  int64_t maxCells = 0;
};

// One axis of a destination of `dstSize` samples over `srcSize` source pixels, on a grid of
// `grid` cells per source pixel (1 smooth, 4 super).
TAxis SampleAxis(int32_t dstSize, int32_t srcSize, int32_t grid) {
  TAxis axis;
  const int64_t gridSize = int64_t{grid} * srcSize;
  const int64_t ratio = dstSize / gridSize;  // Trunc(dst / grid size)
  const float scale = static_cast<float>(static_cast<double>(dstSize + ratio) / static_cast<double>(gridSize));
  const int64_t k = static_cast<int64_t>(1.0 / static_cast<double>(scale));
  axis.boxSize = k;
  axis.samples.resize(static_cast<size_t>(dstSize));
  for (int32_t t = 0; t < dstSize; ++t) {
    TAxisSample& s = axis.samples[static_cast<size_t>(t)];
    const float f = static_cast<float>(static_cast<double>(t) / static_cast<double>(scale));
    const int64_t p = static_cast<int64_t>(f);
    const float w = static_cast<float>(static_cast<double>(f) - static_cast<double>(p));
    s.w = w;
    s.u = static_cast<float>(1.0 - static_cast<double>(w));
    if (w != 0) axis.allWhole = false;
    // Float positions of very large pictures can round up to the pixel past the last; that
    // sample is taken from the last pixel (its second sample counts as black, as at the edge).
    s.pos = static_cast<int32_t>(std::min<int64_t>(p / grid, srcSize - 1));
    if (k > 0) {
      const int64_t end = std::min(p + k - 1, gridSize - 1);
      if (end >= p) {
        s.cells = end - p + 1;
        s.boxFirst = static_cast<int32_t>(p / grid);
        s.boxLast = static_cast<int32_t>(end / grid);
        s.firstCells = static_cast<int32_t>(std::min<int64_t>(end, int64_t{s.boxFirst} * grid + grid - 1) - p + 1);
        s.lastCells = s.boxLast > s.boxFirst ? static_cast<int32_t>(end - int64_t{s.boxLast} * grid + 1) : 0;
        axis.maxCells = std::max(axis.maxCells, s.cells);
      }
    }
  }
  return axis;
}

// Floor division by a divisor fixed for many numerators: q = n * m >> s, exact for every
// n < 2^31 (32-bit sums) or n < 2^40 (64-bit sums; the largest box sum is 2^32 cells * 255).
struct TDivider32 {
  uint64_t m = 1;
  uint32_t s = 0;
  explicit TDivider32(uint64_t d = 1) {
    uint32_t l = 0;
    while ((uint64_t{1} << l) < d) ++l;
    s = 31 + l;
    m = ((uint64_t{1} << s) + d - 1) / d;
  }
  uint32_t Divide(uint32_t n) const { return static_cast<uint32_t>((n * m) >> s); }
};

struct TDivider64 {
  unsigned __int128 m = 1;
  uint32_t s = 0;
  explicit TDivider64(uint64_t d = 1) {
    uint32_t l = 0;
    while ((uint64_t{1} << l) < d) ++l;
    s = 40 + l;
    m = ((static_cast<unsigned __int128>(1) << s) + d - 1) / d;
  }
  uint64_t Divide(uint64_t n) const { return static_cast<uint64_t>((n * m) >> s); }
};

template <typename Sum>
using TDivider = std::conditional_t<sizeof(Sum) == 4, TDivider32, TDivider64>;

// The same in 16-bit lanes, q = (n * m >> 16) >> s with m < 2^16: exact for every n <= maxN
// < 2^16 when maxN * (m * d - 2^(16+s)) < 2^(16+s). Not every divisor has such a pair; `valid`
// says whether one was found.
struct TDivider16 {
  uint32_t m = 1;
  uint32_t s = 0;
  bool valid = false;
  TDivider16() = default;
  TDivider16(uint64_t d, uint64_t maxN) {
    if (maxN > 0xFFFF) return;
    for (uint32_t shift = 0; shift < 16; ++shift) {
      const uint64_t power = uint64_t{1} << (16 + shift);
      const uint64_t mult = (power + d - 1) / d;
      if (mult > 0xFFFF) return;
      if ((mult * d - power) * maxN < power) {
        m = static_cast<uint32_t>(mult);
        s = shift;
        valid = true;
        return;
      }
    }
  }
};

// Rows of a picture held whole or as a window of its rows: row y starts at
// base + (y - first) * stride. Rows outside the window are never read.
template <typename Byte>
struct TRowWindow {
  Byte* base = nullptr;
  size_t stride = 0;
  int32_t first = 0;
  Byte* Row(int32_t y) const { return base + static_cast<ptrdiff_t>(y - first) * static_cast<ptrdiff_t>(stride); }
};
using TSourceRows = TRowWindow<const uint8_t>;
using TResultRows = TRowWindow<uint8_t>;

TSourceRows WholeSource(const TBitmap& picture) { return {picture.Bits(), picture.RowBytes(), 0}; }
TResultRows WholeResult(TBitmap& picture) { return {picture.Bits(), picture.RowBytes(), 0}; }

// Result pixels a thread is given at the least: below that, starting it costs more than it saves.
constexpr int64_t kMinPixelsPerThread = int64_t{1} << 17;

// Box modes of a run of destination columns.
constexpr int kNoBox = -1;    // no box step (an axis is enlarged or kept)
constexpr int kAnyBox = 0;    // boxes of any extent and cell weights
// 1..4: every box covers exactly that many whole source columns from the sample's own column

// The per-call state of one smooth or super resampling. Sum holds box sums and ColumnSum the
// per-column sums of the box rows (16 bits where they fit, to halve their memory traffic).
template <int Bpp, typename Sum, typename ColumnSum>
class TResampler {
 public:
  TResampler(int32_t sourceWidth, int32_t sourceHeight, int32_t grid, TAxis&& cols, TAxis&& rows)
      : grid_(grid), ws_(sourceWidth), hs_(sourceHeight), wd_(static_cast<int32_t>(cols.samples.size())),
        cols_(std::move(cols)), rows_(std::move(rows)),
        box_(cols_.boxSize > 0 && rows_.boxSize > 0) {
    const size_t rowValues = static_cast<size_t>(ws_ + 1) * Bpp;  // one black pixel past the end
    blend_.assign(rowValues, 0.0);
    if (box_) {
      columnSums_.assign(rowValues, 0);
      FindUniformColumns();
      dividers_.resize(cols_.samples.size() - static_cast<size_t>(uniformEnd_));
    }
    // Source columns whose vertical blend some destination column reads, as runs [first, end).
    int32_t runFirst = -1, runEnd = -1;
    for (const TAxisSample& c : cols_.samples) {
      const int32_t first = c.pos, end = std::min(c.pos + 2, ws_);
      if (first <= runEnd) {
        runEnd = std::max(runEnd, end);
      } else {
        if (runFirst >= 0) blendRuns_.push_back({runFirst, runEnd});
        runFirst = first;
        runEnd = end;
      }
    }
    blendRuns_.push_back({runFirst, runEnd});
  }

  // Result rows [first, end) from the source rows in `source` into `result`. Every row is
  // computed from the source alone, so bands of rows can go to different resamplers (one per
  // thread), or be made as the source rows arrive, and give the same bytes.
  void Run(int32_t first, int32_t end, TSourceRows source, TResultRows result) {
    source_ = source;
    result_ = result;
    int64_t dividerRowCells = -1;
    for (int32_t i = first; i < end; ++i) {
      const TAxisSample& r = rows_.samples[static_cast<size_t>(i)];
      const uint8_t* top = source_.Row(r.pos);
      const uint8_t* bottom = r.pos < hs_ - 1 ? source_.Row(r.pos + 1) : nullptr;
      uint8_t* out = result_.Row(i);
      if (box_) {
        SumRows(r);
        if (r.cells != dividerRowCells) {
          dividerRowCells = r.cells;
          const uint64_t uniformDivisor = static_cast<uint64_t>(grid_ * uniformColumns_ * r.cells) + 1;
          uniformDivider_ = TDivider<Sum>(uniformDivisor);
          uniformDivider16_ = TDivider16(uniformDivisor, 255 * uniformDivisor);
          for (size_t j = 0; j < dividers_.size(); ++j) {
            const TAxisSample& c = cols_.samples[j + static_cast<size_t>(uniformEnd_)];
            dividers_[j] = TDivider<Sum>(static_cast<uint64_t>(c.cells * r.cells) + 1);
          }
        }
      }
      if (r.w == 0 && cols_.allWhole) {
        // Every sample falls on a source pixel: the blend is that pixel's value.
        Columns<false>(top, out);
      } else {
        BlendRows(top, bottom, r);
        Columns<true>(nullptr, out);
      }
    }
  }

 private:
  struct TRun {
    int32_t first, end;
  };

  // The longest run of leading columns whose boxes all cover the same number (1 to 4) of whole
  // source columns starting at the sample's own column; those take the short path.
  void FindUniformColumns() {
    const TAxisSample& c0 = cols_.samples[0];
    const int64_t count = c0.boxLast - c0.boxFirst + 1;
    if (c0.cells == 0 || count > 4) return;
    auto uniform = [&](const TAxisSample& c) {
      return c.cells == grid_ * count && c.boxFirst == c.pos && c.boxLast - c.boxFirst + 1 == count &&
             c.firstCells == grid_ && (count == 1 || c.lastCells == grid_);
    };
    int32_t j = 0;
    while (j < static_cast<int32_t>(cols_.samples.size()) && uniform(cols_.samples[static_cast<size_t>(j)])) ++j;
    uniformColumns_ = static_cast<int32_t>(count);
    uniformEnd_ = j;
  }

  // blend_ := the vertical blend of source rows top and bottom (bottom black when absent), each
  // value rounded to float. The products come from two 256-entry tables made for this row.
  void BlendRows(const uint8_t* top, const uint8_t* bottom, const TAxisSample& r) {
    double* d = blend_.data();
    if (r.w == 0) {
      for (const TRun& run : blendRuns_)
        for (size_t k = static_cast<size_t>(run.first) * Bpp, end = static_cast<size_t>(run.end) * Bpp; k < end; ++k)
          d[k] = top[k];
      return;
    }
    double upper[256], lower[256];
    for (int v = 0; v < 256; ++v) {
      upper[v] = v * r.u;
      lower[v] = v * r.w;
    }
    for (const TRun& run : blendRuns_) {
      const size_t first = static_cast<size_t>(run.first) * Bpp, end = static_cast<size_t>(run.end) * Bpp;
      if (bottom) {
        for (size_t k = first; k < end; ++k) d[k] = static_cast<float>(upper[top[k]] + lower[bottom[k]]);
      } else {
        for (size_t k = first; k < end; ++k) d[k] = static_cast<float>(upper[top[k]]);
      }
    }
  }

  // columnSums_ := for each source column, the weighted sum of the box's source rows.
  void SumRows(const TAxisSample& r) {
    ColumnSum* c = columnSums_.data();
    const size_t n = static_cast<size_t>(ws_) * Bpp;
    if (r.cells == 0) {
      std::fill(c, c + n, ColumnSum{0});
      return;
    }
    const uint8_t* row = source_.Row(r.boxFirst);
    const ColumnSum firstWeight = static_cast<ColumnSum>(r.firstCells);
    if (firstWeight == 1) {
      for (size_t k = 0; k < n; ++k) c[k] = row[k];
    } else {
      for (size_t k = 0; k < n; ++k) c[k] = static_cast<ColumnSum>(firstWeight * row[k]);
    }
    if (r.boxLast == r.boxFirst) return;
    for (int32_t y = r.boxFirst + 1; y < r.boxLast; ++y) {
      row = source_.Row(y);
      if (grid_ == 1) {
        for (size_t k = 0; k < n; ++k) c[k] = static_cast<ColumnSum>(c[k] + row[k]);
      } else {
        for (size_t k = 0; k < n; ++k) c[k] = static_cast<ColumnSum>(c[k] + 4 * row[k]);
      }
    }
    row = source_.Row(r.boxLast);
    const ColumnSum lastWeight = static_cast<ColumnSum>(r.lastCells);
    if (lastWeight == 1) {
      for (size_t k = 0; k < n; ++k) c[k] = static_cast<ColumnSum>(c[k] + row[k]);
    } else {
      for (size_t k = 0; k < n; ++k) c[k] = static_cast<ColumnSum>(c[k] + lastWeight * row[k]);
    }
  }

  template <bool Blended>
  void Columns(const uint8_t* top, uint8_t* out) {
    const int32_t width = wd_;
    if (!box_) {
      Span<Blended, kNoBox>(top, out, 0, width);
      return;
    }
    int32_t j0 = 0;
#if defined(__SSE2__)
    if constexpr (!Blended && sizeof(ColumnSum) == 2) {
      if (uniformDivider16_.valid) {
        switch (uniformColumns_) {
          case 1: j0 = WholeSpanSse2<1>(top, out); break;
          case 2: j0 = WholeSpanSse2<2>(top, out); break;
          case 3: j0 = WholeSpanSse2<3>(top, out); break;
          case 4: j0 = WholeSpanSse2<4>(top, out); break;
          default: break;
        }
      }
    }
#endif
    switch (uniformColumns_) {
      case 1: Span<Blended, 1>(top, out, j0, uniformEnd_); break;
      case 2: Span<Blended, 2>(top, out, j0, uniformEnd_); break;
      case 3: Span<Blended, 3>(top, out, j0, uniformEnd_); break;
      case 4: Span<Blended, 4>(top, out, j0, uniformEnd_); break;
      default: break;
    }
    Span<Blended, kAnyBox>(top, out, uniformEnd_, width);
  }

#if defined(__SSE2__)
  // Span<false, Box> for the leading uniform columns with the three channels of a pixel in the
  // 16-bit lanes of one register (a fourth lane rides along and is overwritten or cleared).
  // Stops before a column whose 4-byte loads or store would pass the end of a row; returns the
  // first column not done.
  template <int Box>
  int32_t WholeSpanSse2(const uint8_t* top, uint8_t* out) {
    const TAxisSample* cols = cols_.samples.data();
    const uint16_t* sums = reinterpret_cast<const uint16_t*>(columnSums_.data());
    const int32_t end = std::min(uniformEnd_, wd_ - 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i grid = _mm_set1_epi16(static_cast<int16_t>(grid_));
    const __m128i mult = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(uniformDivider16_.m)));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(uniformDivider16_.s));
    const uint32_t keep = Bpp == 4 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    int32_t j = 0;
    for (; j < end && cols[j].pos + 1 < ws_; ++j, out += Bpp) {
      const size_t at = static_cast<size_t>(cols[j].pos) * Bpp;
      uint32_t pixel;
      std::memcpy(&pixel, top + at, 4);
      const __m128i value = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pixel)), zero);
      __m128i box = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + at));
      for (int t = 1; t < Box; ++t)
        box = _mm_add_epi16(box, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + at + t * Bpp)));
      const __m128i total = _mm_add_epi16(value, _mm_mullo_epi16(box, grid));
      const __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(total, mult), shift);
      const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(q, q))) & keep;
      std::memcpy(out, &bytes, 4);
    }
    return j;
  }
#endif

  // Destination columns [j0, j1) of one row. Blended: samples come from blend_; otherwise
  // straight from source row `top`.
  template <bool Blended, int Box>
  void Span(const uint8_t* top, uint8_t* out, int32_t j0, int32_t j1) {
    const TAxisSample* cols = cols_.samples.data();
    const double* blend = blend_.data();
    const ColumnSum* sums = columnSums_.data();
    const TDivider<Sum> uniformDivider = uniformDivider_;
    const Sum grid = static_cast<Sum>(grid_);
    out += static_cast<size_t>(j0) * Bpp;
    for (int32_t j = j0; j < j1; ++j, out += Bpp) {
      const TAxisSample& c = cols[j];
      const size_t at = static_cast<size_t>(c.pos) * Bpp;
      Sum v[3];
      for (int ch = 0; ch < 3; ++ch) {
        if constexpr (Blended) {
          // pos + 1 is the black pixel past the end when pos is the last column.
          v[ch] = static_cast<Sum>(blend[at + ch] * c.u + blend[at + Bpp + ch] * c.w);
        } else {
          v[ch] = top[at + ch];
        }
      }
      if constexpr (Box > 0) {
        const ColumnSum* s = sums + at;
        Sum b[3] = {s[0], s[1], s[2]};
        for (int t = 1; t < Box; ++t)
          for (int ch = 0; ch < 3; ++ch) b[ch] += s[t * Bpp + ch];
        for (int ch = 0; ch < 3; ++ch) v[ch] = uniformDivider.Divide(v[ch] + grid * b[ch]);
      } else if constexpr (Box == kAnyBox) {
        if (c.cells > 0) {
          const ColumnSum* s = sums + static_cast<size_t>(c.boxFirst) * Bpp;
          Sum b[3];
          for (int ch = 0; ch < 3; ++ch) b[ch] = static_cast<Sum>(c.firstCells) * s[ch];
          if (c.boxLast > c.boxFirst) {
            Sum mid[3] = {0, 0, 0};
            for (int32_t x = c.boxFirst + 1; x < c.boxLast; ++x) {
              s += Bpp;
              for (int ch = 0; ch < 3; ++ch) mid[ch] += s[ch];
            }
            s += Bpp;
            for (int ch = 0; ch < 3; ++ch) b[ch] += grid * mid[ch] + static_cast<Sum>(c.lastCells) * s[ch];
          }
          const TDivider<Sum>& divider = dividers_[static_cast<size_t>(j - uniformEnd_)];
          for (int ch = 0; ch < 3; ++ch) v[ch] = divider.Divide(v[ch] + b[ch]);
        }
      }
      for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>(v[ch]);
      if constexpr (Bpp == 4) out[3] = 0;
    }
  }

  TSourceRows source_;
  TResultRows result_;
  const int32_t grid_;
  const int32_t ws_, hs_, wd_;  // source width and height, result width
  const TAxis cols_, rows_;
  const bool box_;
  int32_t uniformColumns_ = 0;  // source columns in each box of the leading uniform columns
  int32_t uniformEnd_ = 0;      // columns [0, uniformEnd_) are uniform
  TDivider<Sum> uniformDivider_;
  TDivider16 uniformDivider16_;
  std::vector<double> blend_;
  std::vector<ColumnSum> columnSums_;
  std::vector<TDivider<Sum>> dividers_;
  std::vector<TRun> blendRuns_;
};

void CheckSize(int32_t newWidth, int32_t newHeight) {
  if (newWidth < 1 || newHeight < 1)
    throw Exception("Invalid picture size " + std::to_string(newWidth) + "x" + std::to_string(newHeight));
  if (int64_t{newWidth} * newHeight > kMaxPicturePixels) throw Exception("Not enough memory");
}


// The resamplers of one resampling, one per thread at most, kept for every band of result rows
// it is run on. A band's rows are split among the threads; part 0 runs on the calling thread.
// The resamplers are made on the caller before any thread starts, so a failed allocation throws
// there; a thread that cannot be started leaves its part to the caller.
class TBandRunner {
 public:
  virtual ~TBandRunner() = default;
  virtual void Run(int32_t first, int32_t end, TSourceRows source, TResultRows result) = 0;
};

template <typename Resampler>
class TBandRunnerOf final : public TBandRunner {
 public:
  TBandRunnerOf(int32_t sourceWidth, int32_t sourceHeight, int32_t grid, const TAxis& cols, const TAxis& rows,
                int threads)
      : ws_(sourceWidth), hs_(sourceHeight), grid_(grid), cols_(cols), rows_(rows), threads_(threads) {}

  void Run(int32_t first, int32_t end, TSourceRows source, TResultRows result) override {
    const int32_t height = end - first;
    const int64_t pixels = static_cast<int64_t>(cols_.samples.size()) * height;
    const int64_t wanted = std::min<int64_t>(threads_, pixels / kMinPixelsPerThread);
    const int parts = static_cast<int>(std::clamp<int64_t>(wanted, 1, std::max(1, height)));
    while (resamplers_.size() < static_cast<size_t>(parts))
      resamplers_.push_back(std::make_unique<Resampler>(ws_, hs_, grid_, TAxis(cols_), TAxis(rows_)));
    auto partRows = [&](int b) { return first + static_cast<int32_t>(int64_t{height} * b / parts); };
    RunPartsOnThreads(parts, [&](int b) {
      resamplers_[static_cast<size_t>(b)]->Run(partRows(b), partRows(b + 1), source, result);
    });
  }

 private:
  const int32_t ws_, hs_, grid_;
  const TAxis& cols_;
  const TAxis& rows_;
  const int threads_;
  std::vector<std::unique_ptr<Resampler>> resamplers_;
};

// The axes of one resampling and the runner whose sum widths fit its largest box.
struct TResampling {
  TAxis cols, rows;
  std::unique_ptr<TBandRunner> runner;
};

template <int Bpp>
void MakeResampling(TResampling& r, int32_t sourceWidth, int32_t sourceHeight, int32_t newWidth, int32_t newHeight,
                    int32_t grid, int threads) {
  r.cols = SampleAxis(newWidth, sourceWidth, grid);
  r.rows = SampleAxis(newHeight, sourceHeight, grid);
  // The largest box sum: every cell of the largest box at 255, plus the blended sample.
  const int64_t maxSum = (r.cols.maxCells * r.rows.maxCells + 1) * 255;
  if (maxSum < (int64_t{1} << 31) && r.rows.maxCells * 255 <= 0xFFFF) {
    r.runner = std::make_unique<TBandRunnerOf<TResampler<Bpp, uint32_t, uint16_t>>>(sourceWidth, sourceHeight, grid,
                                                                                     r.cols, r.rows, threads);
  } else if (maxSum < (int64_t{1} << 31)) {
    r.runner = std::make_unique<TBandRunnerOf<TResampler<Bpp, uint32_t, uint32_t>>>(sourceWidth, sourceHeight, grid,
                                                                                     r.cols, r.rows, threads);
  } else {
    r.runner = std::make_unique<TBandRunnerOf<TResampler<Bpp, uint64_t, uint64_t>>>(sourceWidth, sourceHeight, grid,
                                                                                     r.cols, r.rows, threads);
  }
}

template <int Bpp>
void RunResampler(const TBitmap& source, TBitmap& result, int32_t grid, int threads) {
  TResampling r;
  MakeResampling<Bpp>(r, source.Width(), source.Height(), result.Width(), result.Height(), grid, threads);
  r.runner->Run(0, result.Height(), WholeSource(source), WholeResult(result));
}

void ResampleOnGrid(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination,
                    int32_t grid, int threads) {
  if (source.Empty()) return;
  CheckSize(newWidth, newHeight);
  const TPixelFormat format = source.PixelFormat();
  if (format != pf24bit && format != pf32bit) {
    // Other layouts are resampled through 24 bits and brought back to their own format.
    TBitmap wide;
    CopyPixels(source, wide);
    TBitmap resampled;
    ResampleOnGrid(newWidth, newHeight, wide, resampled, grid, threads);
    TTarget target(destination, &source, format, source.Palette(), newWidth, newHeight);
    target.Picture().Draw(resampled);
    target.Commit();
    return;
  }
  TTarget target(destination, &source, format, source.Palette(), newWidth, newHeight);
  if (format == pf32bit) {
    RunResampler<4>(source, target.Picture(), grid, threads);
  } else {
    RunResampler<3>(source, target.Picture(), grid, threads);
  }
  target.Commit();
}

}  // namespace

void ResampleRough(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination) {
  if (source.Empty()) return;
  CheckSize(newWidth, newHeight);
  TTarget target(destination, &source, source.PixelFormat(), source.Palette(), newWidth, newHeight);
  target.Picture().StretchDraw(newWidth, newHeight, source);
  target.Commit();
}

void ResampleSmooth(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination) {
  ResampleOnGrid(newWidth, newHeight, source, destination, 1, 1);
}

void ResampleSuper(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination) {
  ResampleOnGrid(newWidth, newHeight, source, destination, 4, 1);
}

void ResampleSmoothOnThreads(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination,
                             int threads) {
  ResampleOnGrid(newWidth, newHeight, source, destination, 1, threads);
}

void ResampleSuperOnThreads(int32_t newWidth, int32_t newHeight, const TBitmap& source, TBitmap& destination,
                            int threads) {
  ResampleOnGrid(newWidth, newHeight, source, destination, 4, threads);
}

struct TStripResampler::TState : TResampling {
  int32_t sourceWidth = 0, sourceHeight = 0, newWidth = 0, newHeight = 0;
  bool rough = false;
  bool box = false;
  // Rough: the source row of a result row and the source column of a result column, as
  // TBitmap::StretchDraw takes them.
  int32_t RoughRow(int32_t i) const {
    return static_cast<int32_t>(((2 * int64_t{i} + 1) * sourceHeight) / (2 * int64_t{newHeight}));
  }
  std::vector<int32_t> roughColumns;
};

TStripResampler::TStripResampler(int32_t sourceWidth, int32_t sourceHeight, int32_t newWidth, int32_t newHeight,
                                 TStripKind kind, int threads)
    : state_(std::make_unique<TState>()) {
  CheckSize(newWidth, newHeight);
  if (sourceWidth < 1 || sourceHeight < 1)
    throw Exception("Invalid picture size " + std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight));
  TState& s = *state_;
  s.sourceWidth = sourceWidth;
  s.sourceHeight = sourceHeight;
  s.newWidth = newWidth;
  s.newHeight = newHeight;
  s.rough = kind == skRough;
  if (s.rough) {
    s.roughColumns.resize(static_cast<size_t>(newWidth));
    for (int32_t j = 0; j < newWidth; ++j)
      s.roughColumns[static_cast<size_t>(j)] =
          static_cast<int32_t>(((2 * int64_t{j} + 1) * sourceWidth) / (2 * int64_t{newWidth}));
    return;
  }
  MakeResampling<3>(s, sourceWidth, sourceHeight, newWidth, newHeight, kind == skSuper ? 4 : 1, threads);
  s.box = s.cols.boxSize > 0 && s.rows.boxSize > 0;
}

TStripResampler::~TStripResampler() = default;

void TStripResampler::SourceRows(int32_t resultFirst, int32_t resultEnd, int32_t& first, int32_t& end) const {
  const TState& s = *state_;
  first = s.sourceHeight;
  end = 0;
  for (int32_t i = resultFirst; i < resultEnd; ++i) {
    if (s.rough) {
      const int32_t y = s.RoughRow(i);
      first = std::min(first, y);
      end = std::max(end, y + 1);
      continue;
    }
    const TAxisSample& r = s.rows.samples[static_cast<size_t>(i)];
    first = std::min(first, r.pos);
    end = std::max(end, std::min(r.pos + 2, s.sourceHeight));
    if (s.box && r.cells > 0) {
      first = std::min(first, r.boxFirst);
      end = std::max(end, r.boxLast + 1);
    }
  }
  if (first > end) first = end;
}

void TStripResampler::Run(int32_t resultFirst, int32_t resultEnd, const uint8_t* source, size_t sourceStride,
                          int32_t sourceFirst, uint8_t* result, size_t resultStride) {
  const TSourceRows in{source, sourceStride, sourceFirst};
  const TResultRows out{result, resultStride, resultFirst};
  const TState& s = *state_;
  if (!s.rough) {
    s.runner->Run(resultFirst, resultEnd, in, out);
    return;
  }
  for (int32_t i = resultFirst; i < resultEnd; ++i) {
    const uint8_t* row = in.Row(s.RoughRow(i));
    uint8_t* d = out.Row(i);
    for (const int32_t x : s.roughColumns) {
      const uint8_t* p = row + 3 * static_cast<size_t>(x);
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
      d += 3;
    }
  }
}

}  // namespace kavlo
