// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the core tests: scratch folders, small files, pattern pictures and the
// third-party corpora.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace kavlo::test {

// ../shared/testdata beside the project, or an empty path when it is absent.
std::filesystem::path TestDataDir();

// Skips the calling test with a message when the corpora are absent.
#define KAVLO_REQUIRE_TESTDATA()                                                      \
  do {                                                                              \
    if (::kavlo::test::TestDataDir().empty())                                       \
      GTEST_SKIP() << "../shared/testdata is absent; third-party corpus not tested"; \
  } while (0)

// A fresh empty folder under the system temp folder, removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p);
void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
// The same for text files (INI files, profiles, logs).
std::string ReadText(const std::filesystem::path& p);
void WriteText(const std::filesystem::path& p, const std::string& text);

// A picture whose every pixel differs from its neighbours, in the given format (pf8bit gets a
// palette of its own).
TBitmap MakePattern(int width, int height, TPixelFormat format = pf24bit);
// Random pixels from seed: a random palette for palette formats, random bytes for every pixel,
// and 0 in the bits past the last pixel and in the row padding, as a clean picture has them.
TBitmap RandomPicture(int width, int height, TPixelFormat format, uint32_t seed);
// Same size, format and every pixel.
::testing::AssertionResult SamePicture(const TBitmap& a, const TBitmap& b);

// Where result pixel (x, y) of a picture turned upright comes from in its w x h source, as the
// EXIF orientations 1-8 define the turns (any other value: unchanged).
void SourceOf(int orientation, int w, int h, int x, int y, int& sx, int& sy);

// Text in single quotes for sh, each quote inside escaped.
std::string Quote(const std::string& text);
// Everything a shell command prints on its standard output ("" when it cannot be started).
std::string CommandOutput(const std::string& command);
// A file of tests/picture/fixtures.
std::filesystem::path PictureFixture(const std::string& name);

// A 24-bit picture as a binary PPM (P6), the plain form ImageMagick reads and writes; ReadPpm
// takes such a file without comments back into a 24-bit picture (false for any other).
void WritePpm(const TBitmap& picture, const std::string& path);
bool ReadPpm(const std::string& path, TBitmap& picture);
// Whether ImageMagick's convert is on this machine.
bool HaveImageMagick();

}  // namespace kavlo::test

namespace kavlo::test {

// One frame of a GIF made by MakeGif: its rectangle, graphic control values and colour indices
// (row by row); LocalColours (0xRRGGBB) non-empty gives the frame a colour table of its own.
struct TGifFrameSpec {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Disposal = 0;      // 0 none, 1 keep, 2 background, 3 previous
  int DelayCs = 0;       // hundredths of a second
  int Transparent = -1;  // the transparent index, -1 none
  std::vector<uint32_t> LocalColours;
  std::vector<uint8_t> Indices;
};
// A GIF file through giflib's encoder; loopCount < 0 writes no loop extension.
std::vector<uint8_t> MakeGif(int width, int height, const std::vector<uint32_t>& globalColours,
                             const std::vector<TGifFrameSpec>& frames, int loopCount);
// 32x16, three frames of 256 colours each: the global table's 256 on every pixel twice, the same
// shifted by one but for one pixel left as it was, and a 16x16 frame of 255 colours of its own
// table and a transparent index. Exact copies need a table of 256 per frame.
std::vector<uint8_t> FullPaletteGif();

}  // namespace kavlo::test
