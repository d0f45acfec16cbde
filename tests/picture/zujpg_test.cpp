// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/zujpg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <lcms2.h>

#include "common/test_support.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using Bytes = std::vector<uint8_t>;

// Checks the JPEG image class against bytes made by calling libjpeg directly. The helpers build
// pictures, encode them through plain libjpeg or write a bare header by hand; Saved and Load pass
// them through the class under test, and LoadError turns a thrown exception into its text so that
// messages compare as strings. The writing tests compare whole files byte for byte, which works
// because both sides use one libjpeg with equal settings. The reading tests cover failures, cut
// data, grey and CMYK files and size limits, and the last one walks a corpus listed in a manifest.
std::string JpegError(int code) { return "JPEG error #" + std::to_string(code); }

// A smooth picture with some detail, the kind JPEG is made for.
TBitmap Gradient(int width, int height, TPixelFormat format = pf24bit) {
  // Drawn at 32 bits first and converted at the end, so that for a given size every format starts
  // from the same colours.
  TBitmap bmp;
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(width, height);
  // Seeded from the size alone, so two calls with the same size give the same picture, fourth
  // bytes included.
  std::mt19937 rng(static_cast<unsigned>(width * 31 + height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The max keeps a picture one pixel wide or high from dividing by zero. At width 17, column
      // 8 gives 8 * 255 / 16 = 127.
      const uint32_t b = (x * 255) / std::max(1, width - 1);
      const uint32_t g = (y * 255) / std::max(1, height - 1);
      const uint32_t r = ((x + y) * 255) / std::max(1, width + height - 2);
      // The fourth byte is random noise, so a writer that let it reach the file would not match
      // one that drops it.
      bmp.SetPixelBGRA(x, y, b | (g << 8) | (r << 16) | ((rng() & 0xFF) << 24));
    }
  if (format != pf32bit) bmp.SetPixelFormat(format);
  return bmp;
}

// Copies the whole buffer including row padding, so a comparison before and after a call shows a
// change to any byte.
Bytes Pixels(const TBitmap& bmp) { return Bytes(bmp.Bits(), bmp.Bits() + bmp.RowBytes() * bmp.Height()); }

// libjpeg's plain path: RGB rows in, the same settings as the writer's.
Bytes EncodeFromRgbRows(const TBitmap& bmp, int quality) {
  // The standard error manager ends the process on an error, so this is for valid pictures only.
  // It has to be set before jpeg_create_compress, which may already report through it.
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // A null buffer of size 0 makes jpeg_mem_dest allocate its own memory, which the caller must
  // release with free.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(bmp.Width());
  cinfo.image_height = static_cast<JDIMENSION>(bmp.Height());
  // The input layout must be set before jpeg_set_defaults, which chooses the stored colour space
  // from it: RGB input is stored as YCbCr.
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint32_t> colours(static_cast<size_t>(bmp.Width()));
  Bytes row(static_cast<size_t>(bmp.Width()) * 3);
  for (int y = 0; y < bmp.Height(); ++y) {
    // Each colour arrives as one number with red in bits 16 to 23, so 0x0A141E becomes the bytes
    // 10, 20, 30. The casts drop whatever lies above.
    bmp.DecodeRow(y, 0, bmp.Width(), colours.data());
    for (size_t x = 0; x < colours.size(); ++x) {
      row[3 * x] = static_cast<uint8_t>(colours[x] >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(colours[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(colours[x]);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  // out and outSize hold their final values only after jpeg_finish_compress, and the bytes must be
  // copied before the buffer is freed.
  Bytes result(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return result;
}

// A file of any colour space, made with libjpeg from one sample value per component.
Bytes EncodeUniform(int width, int height, J_COLOR_SPACE in, int components, J_COLOR_SPACE stored,
                    std::vector<uint8_t> sample, int quality = 95, bool progressive = false) {
  // sample must hold exactly one value per component, because libjpeg reads width * components
  // bytes from each row.
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = in;
  jpeg_set_defaults(&cinfo);
  // Must follow jpeg_set_defaults, which would otherwise replace the stored space with its own
  // choice.
  jpeg_set_colorspace(&cinfo, stored);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // The progressive scan script depends on the stored components, so it is made after the colour
  // space is set.
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row;
  // One row serves the whole picture: {200, 100, 50} at width 16 gives 48 bytes, written height
  // times.
  for (int x = 0; x < width; ++x) row.insert(row.end(), sample.begin(), sample.end());
  for (int y = 0; y < height; ++y) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes result(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return result;
}

// Reads only the header, so the answer is the number of components stored in the file and not what
// a decoder would put out. The file must be valid, since the standard error manager ends the
// process otherwise.
int ComponentsInFile(const Bytes& file) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  const int n = cinfo.num_components;
  jpeg_destroy_decompress(&cinfo);
  return n;
}

TJPGImage Load(const Bytes& file) {
  TJPGImage image;
  image.LoadJPGFromBuffer(file.data(), file.size());
  return image;
}

// Gives the message of the failure, or "(loaded)" when nothing was thrown, which matches no
// expected message and so fails the comparison. Only the project's Exception is caught; another
// type escapes and fails the test.
std::string LoadError(const std::function<void()>& load) {
  try {
    load();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(loaded)";
}

// Each call has a folder of its own, and the bytes are read into the result before that folder
// object is destroyed.
Bytes Saved(const TBitmap& bmp, int quality) {
  TempDir dir;
  TJPGImage::WriteJPG(bmp, dir.File("s.jpg"), quality);
  return ReadBytes(dir.File("s.jpg"));
}

// A hand-made header that claims a size and carries almost no data.
Bytes TinyClaim(int width, int height, size_t totalSize) {
  // The header takes 25 bytes, so a total of 40 leaves 15 zero bytes as image data. Sizes are
  // stored high byte first: 60000 is 0xEA60 and becomes EA, 60. There are no quantisation or
  // Huffman tables, so decoding cannot begin even when the header is accepted.
  Bytes f = {0xFF, 0xD8,                                              // SOI
             0xFF, 0xC0, 0x00, 0x0B, 0x08,                            // SOF0, 8-bit
             uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
             0x01, 0x01, 0x11, 0x00,                                  // one component
             0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};  // SOS
  f.resize(totalSize, 0);
  return f;
}

// ---- writing -----------------------------------------------------------------------------

TEST(JpgWrite, RoundTripKeepsSizeAndColours) {
  TempDir dir;
  // A single pixel, a size that fills no whole 8x8 block in either direction, and one that divides
  // evenly into blocks.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{17, 9}, std::pair{64, 48}}) {
    TJPGImage image;
    image.Assign(Gradient(w, h));
    image.Quality = 95;
    EXPECT_TRUE(image.SaveJPG(dir.File("rt.jpg")));
    TJPGImage back;
    back.LoadJPG(dir.File("rt.jpg"));
    // These assertions stop the test before the loops below index both pictures with the same size
    // and three bytes per pixel.
    ASSERT_EQ(back.Width(), w);
    ASSERT_EQ(back.Height(), h);
    ASSERT_EQ(back.PixelFormat(), pf24bit);
    long total = 0;
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(int(back.ScanLine(y)[3 * x + c]) - int(image.ScanLine(y)[3 * x + c]));
          total += d;
          worst = std::max(worst, d);
        }
    // The average difference must stay below 4 per channel: for 17x9 that is a total below 4 * 17
    // * 9 * 3 = 1836. The separate limit on the worst value catches a single bad spot that the
    // average would hide.
    EXPECT_LT(total, 4L * w * h * 3) << w << "x" << h;
    EXPECT_LT(worst, 48) << w << "x" << h;
  }
}

// Blue-green-red rows go to libjpeg as they are; the file must be the one RGB rows give.
TEST(JpgWrite, BgrRowsGiveTheSameFileAsRgbRows) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    for (int quality : {75, 100}) {
      // An odd width leaves padding at the end of 24-bit rows, so a writer that ran rows together
      // would give another file.
      const TBitmap picture = Gradient(45, 31, format);
      EXPECT_EQ(Saved(picture, quality), EncodeFromRgbRows(picture, quality)) << "format " << format << " q " << quality;
    }
  }
}

TEST(JpgWrite, ThirtyTwoBitPicturesAreWrittenWithoutTheFourthByte) {
  TBitmap picture = Gradient(20, 12, pf32bit);
  TBitmap narrow;
  // A new bitmap is 24-bit unless told otherwise, so drawing into it drops the fourth byte and
  // gives the reference picture.
  narrow.SetSize(20, 12);
  narrow.Draw(picture);
  const Bytes before = Pixels(picture);
  EXPECT_EQ(Saved(picture, 90), Saved(narrow, 90));
  // The picture's random fourth bytes must still be there after writing, so the writer may not
  // clear or reorder them in place.
  EXPECT_EQ(Pixels(picture), before);
}

TEST(JpgWrite, OtherFormatsAreWidenedToTwentyFourBits) {
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit}) {
    const TBitmap picture = Gradient(37, 21, format);
    const Bytes before = Pixels(picture);
    TBitmap wide;
    wide.SetSize(37, 21);
    // The bitmap's own drawing defines how each narrow format is widened, and the writer has to
    // arrive at the same 24-bit pixels.
    wide.Draw(picture);
    const Bytes file = Saved(picture, 80);
    EXPECT_EQ(file, Saved(wide, 80)) << "format " << format;
    EXPECT_EQ(ComponentsInFile(file), 3);
    EXPECT_EQ(picture.PixelFormat(), format);
    EXPECT_EQ(Pixels(picture), before) << "format " << format;
  }
}

TEST(JpgWrite, QualityIsClampedToOneToHundred) {
  const TBitmap picture = Gradient(24, 24);
  // Each row pairs a given quality with the one it must act like. 256 + 50 has to give 100, while
  // keeping only the low byte would give 50.
  const struct {
    int given, used;
  } table[] = {{0, 1}, {-7, 1}, {1, 1}, {55, 55}, {100, 100}, {150, 100}, {300, 100}, {256 + 50, 100}};
  for (const auto& c : table) EXPECT_EQ(Saved(picture, c.given), Saved(picture, c.used)) << c.given;
  // Not the low byte: 300 is not 44.
  EXPECT_NE(Saved(picture, 300), Saved(picture, 44));
  TJPGImage fresh;  // quality 0 until set: written at 1
  fresh.Assign(picture);
  TempDir dir;
  fresh.SaveJPG(dir.File("q.jpg"));
  EXPECT_EQ(ReadBytes(dir.File("q.jpg")), Saved(picture, 1));
}

TEST(JpgWrite, PictureWithoutPixelsGivesAnEmptyFile) {
  TempDir dir;
  // Both sides zero, only the height zero, and only the width zero: none of them may throw, and
  // each leaves a file of 0 bytes.
  for (auto [w, h] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 3}}) {
    TBitmap empty;
    empty.SetSize(w, h);
    TJPGImage::WriteJPG(empty, dir.File("e.jpg"), 90);
    ASSERT_TRUE(std::filesystem::exists(dir.File("e.jpg")));
    EXPECT_EQ(std::filesystem::file_size(dir.File("e.jpg")), 0u);
  }
}

TEST(JpgWrite, FailuresLeaveExistingFilesAlone) {
  TempDir dir;
  // The writer does not create missing folders, and its message carries the full path.
  const std::string noFolder = dir.File("missing/x.jpg");
  EXPECT_EQ(LoadError([&] { TJPGImage::WriteJPG(Gradient(4, 4), noFolder, 90); }), "Cannot create file " + noFolder);

  // Wider than libjpeg can encode: the codec's error, and the old file stays as it was.
  WriteBytes(dir.File("old.jpg"), Bytes{1, 2, 3});
  TBitmap wide;
  // libjpeg accepts at most 65500 pixels on a side, so 70000 fails inside the encoder after the
  // target name has been accepted.
  wide.SetSize(70000, 1);
  EXPECT_EQ(LoadError([&] { TJPGImage::WriteJPG(wide, dir.File("old.jpg"), 90); }), JpegError(JERR_IMAGE_TOO_BIG));
  EXPECT_EQ(ReadBytes(dir.File("old.jpg")), (Bytes{1, 2, 3}));
  // The only regular file left is old.jpg, so neither failed write left a partial or temporary
  // file behind.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// ---- reading -----------------------------------------------------------------------------

TEST(JpgRead, Failures) {
  TempDir dir;
  EXPECT_EQ(LoadError([&] { TJPGImage().LoadJPG(dir.File("none.jpg")); }), "File not found");

  // The first bytes are not a JPEG start marker, and that shows up while the header is read.
  WriteBytes(dir.File("text.jpg"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
  EXPECT_EQ(LoadError([&] { TJPGImage().LoadJPG(dir.File("text.jpg")); }), "Read file error");

  // An empty file passes the header step and fails where decoding begins.
  WriteBytes(dir.File("empty.jpg"), Bytes{});
  EXPECT_EQ(LoadError([&] { TJPGImage().LoadJPG(dir.File("empty.jpg")); }), JpegError(JERR_INPUT_EMPTY));

  const Bytes good = EncodeUniform(16, 16, JCS_RGB, 3, JCS_YCbCr, {200, 100, 50});
  // The message depends on how far loading got. Anything that stops the header from being read, a
  // height of 0 included, gives the fixed "Read file error"; once the header is accepted, the
  // libjpeg error code is reported, as for the missing tables.
  const struct {
    const char* name;
    Bytes file;
    std::string message;
  } table[] = {
      {"just SOI", Bytes{0xFF, 0xD8}, "Read file error"},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 100), "Read file error"},
      {"height 0", TinyClaim(16, 0, 40), "Read file error"},
      {"no tables", TinyClaim(16, 16, 40), JpegError(JERR_NO_QUANT_TABLE)},
  };
  for (const auto& c : table) EXPECT_EQ(LoadError([&] { Load(c.file); }), c.message) << c.name;

  // A failed load keeps the picture loaded before.
  TJPGImage image;
  image.LoadJPGFromBuffer(good.data(), good.size());
  const Bytes before = Pixels(image);
  EXPECT_THROW(image.LoadJPGFromBuffer(good.data(), 100), Exception);
  EXPECT_EQ(image.Width(), 16);
  EXPECT_EQ(Pixels(image), before);
}

TEST(JpgRead, DamagedDataIsDecodedAsFarAsItGoes) {
  const Bytes whole = Saved(Gradient(64, 64), 90);
  // Only the last quarter is dropped, so the header and tables stay whole and just image data is
  // missing.
  const Bytes cut(whole.begin(), whole.begin() + whole.size() * 3 / 4);
  const TJPGImage full = Load(whole);
  const TJPGImage part = Load(cut);
  ASSERT_EQ(part.Width(), 64);
  ASSERT_EQ(part.Height(), 64);
  // Missing data throws nothing, so this flag is how a caller can tell a partly decoded picture
  // from a complete one.
  EXPECT_TRUE(part.EndedEarly);
  EXPECT_FALSE(full.EndedEarly);
  // The rows whose data arrived are the same as from the whole file.
  EXPECT_EQ(Bytes(part.ScanLine(0), part.ScanLine(0) + 64 * 3), Bytes(full.ScanLine(0), full.ScanLine(0) + 64 * 3));
  EXPECT_NE(Bytes(part.ScanLine(63), part.ScanLine(63) + 64 * 3), Bytes(full.ScanLine(63), full.ScanLine(63) + 64 * 3));
}

TEST(JpgRead, GreyscaleFileGivesEightBitsWith236Greys) {
  TBitmap grey;
  {
    // A grey ramp, one component in the file.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = 256;
    cinfo.image_height = 8;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(256);
    // Column x holds the grey x in all eight rows, so each column later has a known average.
    for (int x = 0; x < 256; ++x) row[x] = static_cast<uint8_t>(x);
    for (int y = 0; y < 8; ++y) {
      JSAMPROW p = row.data();
      jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    const Bytes file(out, out + outSize);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    ASSERT_EQ(ComponentsInFile(file), 1);

    TJPGImage image = Load(file);
    ASSERT_EQ(image.PixelFormat(), pf8bit);
    ASSERT_EQ(image.Palette().size(), 236u);
    for (int i = 0; i < 236; ++i) {
      // Adding 117, half of 235, rounds to the nearest grey: entry 0 gives 0, entry 1 gives 372 /
      // 235 = 1, and entry 235 gives 60042 / 235 = 255.
      const uint8_t g = static_cast<uint8_t>((i * 255 + 117) / 235);  // evenly spaced, 0 to 255
      EXPECT_EQ(image.Palette()[i], (TRGBQuad{g, g, g, 0})) << i;
    }
    // Dithering keeps the greys of every column close to the ramp.
    for (int x = 0; x < 256; x += 15) {
      int sum = 0;
      // A single pixel can only hold a palette grey, so the eight pixels of a column are averaged
      // before they are compared with x. Red stands for all three channels, which the loop above
      // found equal.
      for (int y = 0; y < 8; ++y) sum += image.Palette()[image.ScanLine(y)[x]].rgbRed;
      EXPECT_NEAR(sum / 8.0, x, 3.0) << "column " << x;
    }
    // Keeps the 8-bit picture beyond this block, to be saved below.
    grey.Assign(image);
  }
  // Saved again it is a colour file.
  const Bytes again = Saved(grey, 90);
  EXPECT_EQ(ComponentsInFile(again), 3);
}

// Without a profile of their own, CMYK files go through the standard CMYK profile when the
// system has it, and through the plain ink formula when not.
TEST(JpgRead, CmykAndYcckFilesLoadAsTwentyFourBits) {
  const uint8_t c = 240, m = 128, y = 20, k = 200;  // as libjpeg delivers Adobe files: 255 is no ink
  // The ink formula in the blue, green, red order of the rows: 20 * 200 / 255 = 15, 128 * 200 /
  // 255 = 100 and 240 * 200 / 255 = 188.
  uint8_t want[3] = {uint8_t(y * k / 255), uint8_t(m * k / 255), uint8_t(c * k / 255)};
  const char* standard = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  if (std::filesystem::exists(standard)) {
    cmsHPROFILE in = cmsOpenProfileFromFile(standard, "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The _REV layout matches samples where 255 is no ink, and the BGR output overwrites want in
    // the order the rows use. The intent is part of the expected result, since another one may
    // give other colours.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8_REV, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const uint8_t ink[4] = {c, m, y, k};
    cmsDoTransform(t, ink, want, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
  }
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    // libjpeg adds the Adobe marker for both stored spaces. YCCK takes one more conversion each
    // way, but the decoded inks and the expected colour are the same.
    TJPGImage image = Load(EncodeUniform(16, 16, JCS_CMYK, 4, stored, {c, m, y, k}, 100));
    ASSERT_EQ(image.PixelFormat(), pf24bit);
    const uint8_t* p = image.ScanLine(7) + 3 * 7;
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], want[ch], 3) << "stored " << stored << ", channel " << ch;
  }
}

TEST(JpgRead, SizesAreCheckedBeforeAnythingLargeIsMade) {
  // 60000 * 60000 is 3.6 billion pixels, refused for the size alone, with a different message from
  // the data check below.
  EXPECT_EQ(LoadError([&] { Load(TinyClaim(60000, 60000, 40)); }), "Not enough memory");
  // Within the cap, but more pixels than 40 bytes of Huffman data can describe.
  EXPECT_EQ(LoadError([&] { Load(TinyClaim(8000, 8000, 40)); }), JpegError(JERR_IMAGE_TOO_BIG));
  // A small claim from a short file is decoded as damaged data, not refused.
  EXPECT_EQ(LoadError([&] { Load(TinyClaim(64, 64, 40)); }), JpegError(JERR_NO_QUANT_TABLE));

  // Real files of a plain colour are as small as JPEG gets, and still load.
  for (bool progressive : {false, true}) {
    // Quality 1 and one flat colour give very few bytes per pixel, so a data check set too
    // strictly would refuse these valid files. Progressive files are tried as well because their
    // scans are coded differently.
    const Bytes plain = EncodeUniform(3000, 2000, JCS_RGB, 3, JCS_YCbCr, {128, 128, 128}, 1, progressive);
    TJPGImage image = Load(plain);
    EXPECT_EQ(image.Width(), 3000) << "progressive " << progressive << ", " << plain.size() << " bytes";
    const Bytes greyPlain = EncodeUniform(3000, 2000, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, {77}, 1, progressive);
    EXPECT_EQ(Load(greyPlain).Height(), 2000) << "progressive " << progressive << ", " << greyPlain.size() << " bytes";
  }
}

// ---- third-party corpus --------------------------------------------------------------------

TEST(JpgCorpus, EveryFileLoadsOrFailsCleanly) {
  KAVLO_REQUIRE_TESTDATA();
  std::ifstream in(test::TestDataDir() / "MANIFEST.tsv");
  // 8-bit files in a process libjpeg decodes.
  const std::regex eightBit("jpeg: (baseline|progressive|extended sequential|arithmetic sequential) 8-bit");
  // Matched against the whole message, so a failure with any other wording counts as an error.
  const std::regex messages("Read file error|JPEG error #[0-9]+|Not enough memory");
  std::string line;
  int checked = 0, loaded = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    // The fields used are the path in 1, the kind in 2, width and height in 3 and 4, "yes" in 5
    // and a description in 6. Shorter lines are skipped before any field is read.
    if (f.size() < 7 || f[2] != "jpeg") continue;
    ++checked;
    const Bytes file = ReadBytes(test::TestDataDir() / f[1]);
    // Only files marked "yes" in one of the listed 8-bit processes must load. The others may load
    // or fail, but a failure needs one of the known messages.
    const bool mustLoad = f[5] == "yes" && std::regex_search(f[6], eightBit);
    try {
      TJPGImage image = Load(file);
      ++loaded;
      if (f[5] == "yes") {
        EXPECT_EQ(image.Width(), std::stoi(f[3])) << f[1];
        EXPECT_EQ(image.Height(), std::stoi(f[4])) << f[1];
      }
      // One component in the file means 8-bit output with the fixed greys, and anything else means
      // 24 bits.
      const bool oneComponent = f[6].find(" 1 comp ") != std::string::npos;
      EXPECT_EQ(image.PixelFormat(), oneComponent ? pf8bit : pf24bit) << f[1];
      if (oneComponent) {
        EXPECT_EQ(image.Palette().size(), 236u) << f[1];
      }
    } catch (const Exception& e) {
      EXPECT_FALSE(mustLoad) << f[1] << ": " << e.Message();
      EXPECT_TRUE(std::regex_match(e.Message(), messages)) << f[1] << ": " << e.Message();
    }
  }
  // A missing or cut manifest would give no lines and no failures, so these minimums keep the test
  // from passing on nothing.
  EXPECT_GT(checked, 150);
  EXPECT_GT(loaded, 90);
}

}  // namespace
}  // namespace kavlo
