// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include "common/test_support.h"

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace kavlo::test {

// Gives tests their surroundings and inputs: scratch folders, whole-file reading and writing,
// shell commands, and pictures made by formula or from a seed. Text and PPM files go through the
// same byte functions, so nothing translates line ends on the way. GIFs are encoded by giflib into
// a vector in memory through a write callback. Failure to create a scratch folder or encode a GIF
// throws, while the corpus lookup returns an empty path when its folder is absent.
std::filesystem::path TestDataDir() {
  std::filesystem::path p = KAVLO_TESTDATA_DIR;
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return p;
  return {};
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kavlo-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so tmpl holds the real folder name only after
  // this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// A test may have taken away the owner's rights to the folder, which would keep its contents from
// being removed, so they are given back first. The error_code forms keep file system errors from
// being thrown out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// A missing file gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::filesystem::path& p) {
  const std::vector<uint8_t> bytes = ReadBytes(p);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::filesystem::path& p, const std::string& text) {
  WriteBytes(p, std::vector<uint8_t>(text.begin(), text.end()));
}

TBitmap MakePattern(int width, int height, TPixelFormat format) {
  TBitmap bmp;
  if (format == pf8bit) {
    std::vector<TRGBQuad> palette(256);
    for (int i = 0; i < 256; ++i)
      palette[i] = TRGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
    bmp.SetPixelFormat(pf8bit);
    bmp.SetPalette(palette);
  } else {
    bmp.SetPixelFormat(format);
  }
  bmp.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (format == pf8bit) {
        // Steps of 5 across and 11 down, modulo 256, keep neighbouring indices different: pixel
        // (60, 0) gets 300 - 256 = 44.
        bmp.ScanLine(y)[x] = static_cast<uint8_t>(x * 5 + y * 11);
      } else {
        // Each channel has its own steps and wraps at 256: pixel (10, 2) gets red 376 - 256 = 120,
        // green 108 and blue 164.
        const uint32_t r = (x * 37 + y * 3) & 0xFF, g = (x * 5 + y * 29) & 0xFF, b = (x * 13 + y * 17) & 0xFF;
        bmp.SetPixelBGRA(x, y, (r << 16) | (g << 8) | b);
      }
    }
  return bmp;
}

TBitmap RandomPicture(int width, int height, TPixelFormat format, uint32_t seed) {
  std::mt19937 rng(seed);
  TBitmap bmp;
  bmp.SetPixelFormat(format);
  if (format == pf1bit || format == pf4bit || format == pf8bit) {
    std::vector<TRGBQuad> pal(format == pf1bit ? 2 : format == pf4bit ? 16 : 256);
    // Values in braces are evaluated left to right, so a seed gives the same palette with any
    // compiler. The palette is drawn before the pixels; changing that order changes the picture a
    // seed stands for.
    for (auto& q : pal) q = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    bmp.SetPalette(pal);
  }
  bmp.SetSize(width, height);
  const size_t bits = static_cast<size_t>(width) * bmp.BitsPerPixel();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (size_t i = 0; i < (bits + 7) / 8; ++i) row[i] = static_cast<uint8_t>(rng());
    // Keeps only the leading bits that belong to pixels. An 11 pixel wide pf1bit row has 3 bits in
    // its second byte, and 0xFF00 >> 3 leaves the mask 0xE0.
    if (bits % 8) row[bits / 8] &= static_cast<uint8_t>(0xFF00u >> (bits % 8));
  }
  return bmp;
}

::testing::AssertionResult SamePicture(const TBitmap& a, const TBitmap& b) {
  // Sizes come first because the pixel loop uses a's bounds for both pictures.
  if (a.Width() != b.Width() || a.Height() != b.Height())
    return ::testing::AssertionFailure() << a.Width() << "x" << a.Height() << " vs " << b.Width() << "x" << b.Height();
  if (a.PixelFormat() != b.PixelFormat())
    return ::testing::AssertionFailure() << "format " << a.PixelFormat() << " vs " << b.PixelFormat();
  // Pixels are compared by the values PixelBGRA returns, so row padding plays no part.
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.PixelBGRA(x, y) != b.PixelBGRA(x, y))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y;
  return ::testing::AssertionSuccess();
}

// For orientations 5 to 8 the result is h wide and w high, so x runs below h and y below w. With 6
// and a 4x3 source, result pixel (0, 0) comes from (0, 2), the bottom left corner.
void SourceOf(int orientation, int w, int h, int x, int y, int& sx, int& sy) {
  switch (orientation) {
    case 2: sx = w - 1 - x; sy = y; break;
    case 3: sx = w - 1 - x; sy = h - 1 - y; break;
    case 4: sx = x; sy = h - 1 - y; break;
    case 5: sx = y; sy = x; break;
    case 6: sx = y; sy = h - 1 - x; break;
    case 7: sx = w - 1 - y; sy = h - 1 - x; break;
    case 8: sx = w - 1 - y; sy = x; break;
    default: sx = x; sy = y; break;
  }
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote added
  // and the string reopened: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The exit status is dropped, so a command that fails silently looks like one with nothing to
  // say.
  pclose(pipe);
  return out;
}

std::filesystem::path PictureFixture(const std::string& name) {
  return std::filesystem::path(KAVLO_SOURCE_DIR) / "tests/picture/fixtures" / name;
}

}  // namespace kavlo::test

namespace kavlo::test {

namespace {

// giflib hands back the vector given to EGifOpen as UserData; returning count tells it that
// everything was written.
int WriteToVector(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

// GIF colour tables have a power of two entries, at least 2, so the rest is filled with black: 5
// colours make a table of 8. The caller frees the map.
ColorMapObject* MakeMap(const std::vector<uint32_t>& colours) {
  int size = 2;
  while (size < static_cast<int>(colours.size())) size *= 2;
  std::vector<GifColorType> entries(static_cast<size_t>(size), GifColorType{0, 0, 0});
  for (size_t i = 0; i < colours.size(); ++i)
    entries[i] = GifColorType{GifByteType(colours[i] >> 16), GifByteType(colours[i] >> 8), GifByteType(colours[i])};
  return GifMakeMapObject(size, entries.data());
}

}  // namespace

// Each frame needs at least Width * Height indices, since rows are copied from Indices without a
// length check.
std::vector<uint8_t> MakeGif(int width, int height, const std::vector<uint32_t>& globalColours,
                             const std::vector<TGifFrameSpec>& frames, int loopCount) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  if (!gif) throw std::runtime_error("EGifOpen failed");
  // Extensions belong to GIF89a, and the version must be chosen before the screen descriptor call
  // writes the header.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = MakeMap(globalColours);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, global) == GIF_OK;
  // giflib keeps its own copy of the map, so this one can go at once, whether or not the call
  // succeeded.
  GifFreeMapObject(global);
  if (ok && loopCount >= 0) {
    // Sub-block 1 carries the loop count, low byte first: 300 is stored as 44, 1, and 0 means
    // forever.
    const GifByteType loop[3] = {1, GifByteType(loopCount & 0xFF), GifByteType(loopCount >> 8)};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  for (const TGifFrameSpec& frame : frames) {
    if (!ok) break;
    GraphicsControlBlock control{frame.Disposal, false, frame.DelayCs, frame.Transparent};
    GifByteType gcb[4];
    EGifGCBToExtension(&control, gcb);
    ColorMapObject* local = frame.LocalColours.empty() ? nullptr : MakeMap(frame.LocalColours);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gcb) == GIF_OK &&
         EGifPutImageDesc(gif, frame.Left, frame.Top, frame.Width, frame.Height, false, local) == GIF_OK;
    if (local) GifFreeMapObject(local);
    std::vector<GifPixelType> row(static_cast<size_t>(frame.Width));
    for (int y = 0; ok && y < frame.Height; ++y) {
      // EGifPutLine takes a pointer to non-const pixels, so each row is copied out of the const
      // frame.
      std::memcpy(row.data(), frame.Indices.data() + size_t(y) * frame.Width, row.size());
      ok = EGifPutLine(gif, row.data(), frame.Width) == GIF_OK;
    }
  }
  // Closing comes first in the condition so that it also happens after an earlier failure; it
  // writes the trailer too, so out is complete only from here.
  if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("GIF encoding failed");
  return out;
}

std::vector<uint8_t> FullPaletteGif() {
  std::vector<uint32_t> global, local;
  for (uint32_t j = 0; j < 256; ++j) {
    global.push_back(j << 16 | (255 - j) << 8 | ((j * 37) & 255));
    local.push_back(((j * 7) & 255) << 16 | ((j * 91 + 13) & 255) << 8 | 128);
  }
  // second is copied while first has no indices yet; both lists are filled below.
  TGifFrameSpec first{0, 0, 32, 16, 1, 10, -1, {}, {}}, second = first, third{8, 0, 16, 16, 1, 10, 0, local, {}};
  for (int i = 0; i < 512; ++i) {
    first.Indices.push_back(uint8_t(i));
    // Pixel 300 keeps index 44 as in the first frame, and every other pixel moves on by one, 255
    // wrapping to 0. Index 45, which pixel 300 would have had, still occurs at pixel 44, so all
    // 256 colours stay in use.
    second.Indices.push_back(uint8_t(i == 300 ? i : i + 1));
  }
  for (int i = 0; i < 256; ++i) third.Indices.push_back(uint8_t(i));
  return MakeGif(32, 16, global, {first, second, third}, 0);
}

void WritePpm(const TBitmap& picture, const std::string& path) {
  std::string bytes = "P6\n" + std::to_string(picture.Width()) + " " + std::to_string(picture.Height()) + "\n255\n";
  for (int y = 0; y < picture.Height(); ++y) {
    const uint8_t* p = picture.ScanLine(y);
    // Rows hold blue, green, red, and PPM wants red first. This reads 3 bytes per pixel, so the
    // picture must be pf24bit.
    for (int x = 0; x < picture.Width(); ++x, p += 3) bytes += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
  }
  WriteText(path, bytes);
}

bool ReadPpm(const std::string& path, TBitmap& picture) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  int w = 0, h = 0, max = 0, used = 0;
  // %n stores the length read so far and is not counted in the result, hence 3. For a 64x48 header
  // with single separators it gives 12, and the pixels start at 13.
  if (std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P6 %d %d %d%n", &w, &h, &max, &used) != 3) return false;
  ++used;  // the one white-space byte after the maximum
  // Checked before picture is touched, so a refused file leaves it as it was; bytes after the
  // pixels are ignored.
  if (max != 255 || bytes.size() < static_cast<size_t>(used) + size_t{3} * w * h) return false;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(w, h);
  const uint8_t* s = bytes.data() + used;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = picture.ScanLine(y);
    for (int x = 0; x < w; ++x, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return true;
}

bool HaveImageMagick() { return !CommandOutput("convert -version 2>/dev/null").empty(); }

}  // namespace kavlo::test
