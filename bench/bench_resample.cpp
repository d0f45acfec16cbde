// SPDX-License-Identifier: GPL-3.0-or-later
// Resampling kernels on a 4000x3000 24-bit picture, beside a 24->24 pixel copy of the same
// picture as the memory-bandwidth yardstick of the same run. Counters, from processor time: ns per
// output pixel ("ns/px") and the time relative to the copy ("x_copy").
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <random>

#include "imaging/pixel_formats.h"
#include "imaging/resample.h"

namespace {

using namespace kavlo;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like picture: smooth gradients with noise, so that no value pattern is special.
const TBitmap& Source() {
  static const TBitmap picture = [] {
    TBitmap p;
    p.SetPixelFormat(pf24bit);
    p.SetSize(kWidth, kHeight);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = p.ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        const int base[3] = {x * 255 / kWidth, y * 255 / kHeight, (x + y) * 127 / (kWidth + kHeight) + 64};
        for (int c = 0; c < 3; ++c) {
          const int v = base[c] + noise(rng);
          row[3 * x + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    }
    return p;
  }();
  return picture;
}

// Processor time of this thread: the machine may be shared, and the ratio must not depend on it.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(int64_t{t.tv_sec} * 1000000000 + t.tv_nsec));
  }
};

// Seconds per iteration of the copy, measured first in the same run.
double copySeconds = 0;

double SetCounters(benchmark::State& state, Clock::duration elapsed, double outputPixels) {
  const double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
  state.counters["ns/px"] = seconds * 1e9 / outputPixels;
  if (copySeconds > 0) state.counters["x_copy"] = seconds / copySeconds;
  return seconds;
}

void BM_CopyPixels24(benchmark::State& state) {
  const TBitmap& source = Source();
  TBitmap destination;
  destination.SetPixelFormat(pf24bit);
  CopyPixels(source, destination);  // sized once: each iteration is the copy alone
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    CopyPixels(source, destination);
    benchmark::DoNotOptimize(destination.Bits());
    benchmark::ClobberMemory();
  }
  copySeconds = SetCounters(state, Clock::now() - start, double{kWidth} * kHeight);
}
BENCHMARK(BM_CopyPixels24)->Unit(benchmark::kMillisecond);

template <void (*Resample)(int32_t, int32_t, const TBitmap&, TBitmap&)>
void BM_Resample(benchmark::State& state) {
  const TBitmap& source = Source();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  TBitmap destination;
  Resample(w, h, source, destination);  // sized once, reused as the worker's result would be
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    Resample(w, h, source, destination);
    benchmark::DoNotOptimize(destination.Bits());
    benchmark::ClobberMemory();
  }
  SetCounters(state, Clock::now() - start, static_cast<double>(w) * h);
}

#define KAVLO_RESAMPLE_CASES(fn)                                                                    \
  BENCHMARK(BM_Resample<fn>)                                                                       \
      ->Name(#fn)                                                                                  \
      ->Args({kWidth / 2, kHeight / 2})                                                            \
      ->Args({kWidth / 4, kHeight / 4})                                                            \
      ->Args({kWidth * 2, kHeight * 2})                                                            \
      ->Args({400, 300})                                                                           \
      ->Unit(benchmark::kMillisecond)

KAVLO_RESAMPLE_CASES(ResampleRough);
KAVLO_RESAMPLE_CASES(ResampleSmooth);
KAVLO_RESAMPLE_CASES(ResampleSuper);

}  // namespace

BENCHMARK_MAIN();
