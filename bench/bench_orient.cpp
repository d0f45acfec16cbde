// SPDX-License-Identifier: GPL-3.0-or-later
// Turning photos upright: a 24-megapixel (6000x4000) JPEG read with orientation 6 against the
// same file without the tag, both through the conversion's load (LoadPhoto with the defaults),
// the turn alone on the decoded picture, and the transpose into a picture already made.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "convert/photo_extras.h"
#include "imaging/pixel_formats.h"
#include "picture/zujpg.h"

namespace {

using namespace kavlo;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like picture: gradients with noise, written at quality 90 once per process.
struct TFiles {
  std::string plain = "/tmp/kavlo-bench-orient-" + std::to_string(getpid()) + "-plain.jpg";
  std::string six = "/tmp/kavlo-bench-orient-" + std::to_string(getpid()) + "-six.jpg";
  TFiles() {
    TBitmap p;
    p.SetSize(kWidth, kHeight);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = p.ScanLine(y);
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          const int v = (c == 0 ? x * 255 / kWidth : c == 1 ? y * 255 / kHeight : 128) + noise(rng);
          row[3 * x + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    // Orientation 6 in a minimal big-endian EXIF block.
    const std::string exif("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const TPictureMetadata none;
    const TPictureMetadata tagged{exif, "", ""};
    TJPGImage::WriteJPG(p, plain, 90, &none);
    TJPGImage::WriteJPG(p, six, 90, &tagged);
  }
  ~TFiles() {
    std::remove(plain.c_str());
    std::remove(six.c_str());
  }
};

const TFiles& Files() {
  static const TFiles files;
  return files;
}

void Load(benchmark::State& state, bool tagged) {
  const std::string& file = tagged ? Files().six : Files().plain;
  const TExtras defaults;
  for (auto _ : state) {
    TBitmap picture;
    TPhotoState photo;
    if (!LoadPhoto(file, picture, defaults, photo) || picture.Width() != (tagged ? kHeight : kWidth))
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(picture.Bits());
  }
  state.counters["Mpx"] = kWidth * kHeight / 1e6;
}

void BM_LoadJpeg24MpNoTag(benchmark::State& state) { Load(state, false); }
void BM_LoadJpeg24MpOrientation6(benchmark::State& state) { Load(state, true); }

// The turn alone (a fresh copy each time, outside the timing).
void BM_Turn24MpOrientation6(benchmark::State& state) {
  TBitmap decoded;
  TPhotoState photo;
  TExtras plain;
  plain.AutoOrient = false;
  LoadPhoto(Files().plain, decoded, plain, photo);
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap picture;
    picture.Assign(decoded);
    state.ResumeTiming();
    OrientPicture(picture, 6);
    benchmark::DoNotOptimize(picture.Bits());
  }
}

// The transpose alone into a picture that already has the result's size, so no page of the
// result is faulted in or zeroed inside the timing: the kernel's own cost.
void BM_Transpose24MpIntoReadyPicture(benchmark::State& state) {
  TBitmap decoded;
  TPhotoState photo;
  TExtras plain;
  plain.AutoOrient = false;
  LoadPhoto(Files().plain, decoded, plain, photo);
  TBitmap result;
  TransposePicture(decoded, result);
  for (auto _ : state) {
    TransposePicture(decoded, result);
    benchmark::DoNotOptimize(result.Bits());
  }
}

BENCHMARK(BM_LoadJpeg24MpNoTag)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoadJpeg24MpOrientation6)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Turn24MpOrientation6)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Transpose24MpIntoReadyPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
