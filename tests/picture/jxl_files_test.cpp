// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG XL reader and writer over libjxl, checked against libjxl's own tools (cjxl makes the
// files read here, djxl reads back the files written here): pixels, deep samples, metadata and
// orientation, the quality mapping, and the lossless recompression of JPEG files. The tests skip
// when libjxl-tools is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/exif_fixture.h"
#include "common/icc_fixture.h"
#include "common/test_support.h"
#include "imaging/pixel_formats.h"
#include "picture/jxl_files.h"
#include "picture/library_messages.h"
#include "picture/picture_files.h"
#include "picture/zujpg.h"
#include "picture/zupng.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::RandomPicture;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

bool HaveJxlTools() {
  return std::system("command -v cjxl >/dev/null 2>&1 && command -v djxl >/dev/null 2>&1") == 0;
}
#define REQUIRE_JXL_TOOLS()                                                 \
  do {                                                                      \
    if (!HaveJxlTools()) GTEST_SKIP() << "cjxl/djxl (libjxl-tools) not installed"; \
  } while (0)
int RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Reads a file with our own readers (djxl writes PNG here, which the PNG reader reads exactly).
TBitmap Load(const std::string& file) {
  TBitmap picture;
  EXPECT_TRUE(LoadPictureFile(file, picture)) << file << ": " << LoadFailureReason();
  return picture;
}

// The largest difference of any channel, alpha included when both have it.
int WorstDifference(const TBitmap& a, const TBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 256;
  const bool alpha = a.PixelFormat() == pf32bit && b.PixelFormat() == pf32bit;
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const uint32_t p = a.PixelBGRA(x, y), q = b.PixelBGRA(x, y);
      for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8)
        worst = std::max(worst, std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)));
    }
  return worst;
}

// ---- reading files cjxl made --------------------------------------------------------------

// A binary PNM (P5 grey, P6 RGB) with 8- or 16-bit samples (big-endian), or a PFM (little-endian
// floats, bottom row first), the inputs cjxl takes for every sample kind.
void WritePnm(const std::string& file, const char* magic, int w, int h, int maxval, const std::vector<uint32_t>& v) {
  std::string out = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                    std::to_string(maxval) + "\n";
  for (uint32_t s : v) {
    if (maxval > 255) out += char(s >> 8);
    out += char(s & 255);
  }
  WriteBytes(file, std::vector<uint8_t>(out.begin(), out.end()));
}
void WritePfm(const std::string& file, int w, int h, const std::vector<float>& v) {
  std::string out = "PF\n" + std::to_string(w) + " " + std::to_string(h) + "\n-1.0\n";
  for (int y = h - 1; y >= 0; --y) out.append(reinterpret_cast<const char*>(&v[size_t(y) * w * 3]), size_t(w) * 3 * 4);
  WriteBytes(file, std::vector<uint8_t>(out.begin(), out.end()));
}

TEST(JxlReader, EightBitFilesReadAsDjxlReadsThem) {
  REQUIRE_JXL_TOOLS();
  TempDir dir;
  const TBitmap rgb = RandomPicture(23, 17, pf24bit, 1);
  const TBitmap rgba = RandomPicture(23, 17, pf32bit, 2);
  TPNGImage::WritePNG(rgb, dir.File("rgb.png"));
  TPNGImage::WritePNG(rgba, dir.File("rgba.png"));
  std::vector<uint32_t> grey;
  for (int i = 0; i < 23 * 17; ++i) grey.push_back((i * 37) & 255);
  WritePnm(dir.File("grey.pgm"), "P5", 23, 17, 255, grey);
  struct TCase {
    const char* Source;
    const char* Options;
    TPixelFormat Format;
    int Tolerance;  // lossless files exactly; lossy ones within the rounding of the two decodes
  } cases[] = {{"rgb.png", "-d 0", pf24bit, 0},  {"rgba.png", "-d 0", pf32bit, 0}, {"grey.pgm", "-d 0", pf24bit, 0},
               {"rgb.png", "-d 1", pf24bit, 1},  {"rgba.png", "-d 2 -e 3", pf32bit, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Source) + " " + c.Options);
    const std::string jxl = dir.File("t.jxl"), back = dir.File("t.png");
    ASSERT_EQ(RunTool(std::string("cjxl ") + c.Options + " " + Quote(dir.File(c.Source)) + " " + Quote(jxl)), 0);
    ASSERT_EQ(RunTool("djxl " + Quote(jxl) + " " + Quote(back)), 0);
    TBitmap ours;
    LoadJXLFile(jxl, ours);
    EXPECT_EQ(ours.PixelFormat(), c.Format);
    EXPECT_LE(WorstDifference(ours, Load(back)), c.Tolerance);
    if (c.Tolerance == 0 && c.Format != pf24bit) {
      EXPECT_TRUE(test::SamePicture(ours, rgba));
    }
  }
}

// 16-bit and float samples are rounded to the nearest level (floats clipped to 0..1), not cut.
TEST(JxlReader, DeepSamplesAreRoundedToTheNearestLevel) {
  REQUIRE_JXL_TOOLS();
  TempDir dir;
  const int w = 29, h = 7;
  std::vector<uint32_t> deep;
  std::vector<float> floats;
  for (int i = 0; i < w * h * 3; ++i) {
    deep.push_back((uint32_t(i) * 40503u + 77u) & 0xFFFF);
    floats.push_back(i % 11 == 0 ? -0.25f : i % 13 == 0 ? 1.5f : float((i * 7919) % 1000) / 999.0f);
  }
  WritePnm(dir.File("deep.ppm"), "P6", w, h, 65535, deep);
  WritePfm(dir.File("float.pfm"), w, h, floats);
  for (const bool isFloat : {false, true}) {
    SCOPED_TRACE(isFloat ? "float" : "16-bit");
    const std::string jxl = dir.File("t.jxl");
    ASSERT_EQ(RunTool("cjxl -d 0 " + Quote(dir.File(isFloat ? "float.pfm" : "deep.ppm")) + " " + Quote(jxl)), 0);
    TBitmap ours;
    LoadJXLFile(jxl, ours);
    ASSERT_EQ(ours.Width(), w);
    ASSERT_EQ(ours.Height(), h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          const size_t i = (size_t(y) * w + x) * 3 + c;
          const double level = isFloat ? std::clamp(double(floats[i]), 0.0, 1.0) * 255 : deep[i] * 255.0 / 65535;
          const int expected = int(std::lround(level));
          const int got = int((ours.PixelBGRA(x, y) >> (16 - 8 * c)) & 255);
          if (got != expected) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
  }
}

// A codestream that says "sRGB primaries, gamma 0.45455" (cjxl's reading of a PNG's gAMA) is
// judged as the PNG reader judges that gAMA: the display's own gamma, so sRGB, its levels as
// they are. A gamma far from it keeps its profile, to be converted.
TEST(JxlReader, DisplayGammaCountsAsSrgbAsInPng) {
  REQUIRE_JXL_TOOLS();
  TempDir dir;
  const int w = 24, h = 16;
  std::vector<uint32_t> samples(size_t(w) * h * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint32_t>((i * 53) % 256);
  WritePnm(dir.File("p.ppm"), "P6", w, h, 255, samples);
  for (const auto& [space, srgb] : {std::pair{"RGB_D65_SRG_Rel_g0.45455", true}, std::pair{"RGB_D65_SRG_Rel_g0.46000", true},
                                    std::pair{"RGB_D65_SRG_Rel_g0.30000", false}}) {
    SCOPED_TRACE(space);
    const std::string jxl = dir.File("p.jxl");
    ASSERT_EQ(RunTool("cjxl -d 0 -x color_space=" + std::string(space) + " " + Quote(dir.File("p.ppm")) + " " + Quote(jxl)), 0);
    TBitmap picture;
    TPictureMetadata metadata;
    LoadJXLFile(jxl, picture, &metadata);
    EXPECT_EQ(metadata.Icc.empty(), srgb);
    int changed = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          changed += int(picture.PixelBGRA(x, y) >> (16 - 8 * c) & 0xFF) != int(samples[(size_t(y) * w + x) * 3 + c]);
    EXPECT_EQ(changed, 0);  // lossless: the levels as stored
  }
}

TEST(JxlReader, DamagedAndCutFilesFailCleanly) {
  REQUIRE_JXL_TOOLS();
  TempDir dir;
  TPNGImage::WritePNG(RandomPicture(16, 16, pf32bit, 3), dir.File("a.png"));
  ASSERT_EQ(RunTool("cjxl -d 0 " + Quote(dir.File("a.png")) + " " + Quote(dir.File("a.jxl"))), 0);
  const std::vector<uint8_t> bytes = ReadBytes(dir.File("a.jxl"));
  EXPECT_TRUE(IsJXLContent(bytes.data(), bytes.size()));
  // libjxl's own traces stay off stderr; a file that ends early says so.
  ::testing::internal::CaptureStderr();
  for (size_t size = 0; size < bytes.size(); size += 7) {
    TBitmap picture;
    try {
      LoadJXLFromBuffer(bytes.data(), size, picture);
      ADD_FAILURE() << size << " bytes read";
    } catch (const Exception& e) {
      if (size >= 2) {
        EXPECT_STREQ(e.what(), "JPEG XL: file cut short") << size;
      }
    }
    EXPECT_TRUE(picture.Empty());
  }
  std::vector<uint8_t> damaged = bytes;
  for (size_t i = damaged.size() / 2; i < damaged.size(); ++i) damaged[i] ^= 0x5A;
  {
    TBitmap picture;
    EXPECT_THROW(LoadJXLFromBuffer(damaged.data(), damaged.size(), picture), Exception);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  TBitmap picture;
  EXPECT_THROW(LoadJXLFromBuffer(bytes.data(), bytes.size(), picture, nullptr, 255), Exception);  // past the cap
  const uint8_t garbage[] = {0xFF, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_THROW(LoadJXLFromBuffer(garbage, sizeof garbage, picture), Exception);
  EXPECT_TRUE(IsJXLContent(garbage, sizeof garbage));  // a bare codestream's signature
  EXPECT_FALSE(IsJXLContent(garbage + 2, 6));
}

}  // namespace
}  // namespace kavlo

// The fortified entry the libraries print through (declared by glibc only in fortified builds).
extern "C" int __fprintf_chk(FILE* stream, int flag, const char* format, ...);

namespace kavlo {
namespace {

// While a thread keeps library messages, its stderr lines are kept; another thread's still print.
TEST(LibraryMessages, KeptOnTheirThreadOnly) {
  ::testing::internal::CaptureStderr();
  std::string kept;
  {
    TLibraryMessages messages;
    __fprintf_chk(stderr, 1, "%s:%d: missing input\n", "./lib/jxl/decode.cc", 2143);
    std::thread([] { __fprintf_chk(stderr, 1, "other thread\n"); }).join();
    kept = messages.LastLine();
  }
  __fprintf_chk(stderr, 1, "after\n");
  EXPECT_EQ(kept, "./lib/jxl/decode.cc:2143: missing input");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "other thread\nafter\n");
}

// A CMYK JPEG cannot be kept as JPEG inside JPEG XL; libjxl's traces of that stay off stderr.
TEST(JxlRecompression, RefusedJpegPrintsNothing) {
  KAVLO_REQUIRE_TESTDATA();
  const std::filesystem::path cmyk = test::TestDataDir() / "jpeg/jpeg-decoder/reftest/ycck.jpg";
  if (!std::filesystem::exists(cmyk)) GTEST_SKIP() << cmyk << " is absent";
  TempDir dir;
  const std::vector<uint8_t> jpeg = ReadBytes(cmyk);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(RecompressJPEGToJXLFile(jpeg.data(), jpeg.size(), dir.File("c.jxl"), false), Exception);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.File("c.jxl")));
}

// ---- writing ------------------------------------------------------------------------------

TEST(JxlWriter, LosslessPicturesComeBackFromDjxlExactly) {
  REQUIRE_JXL_TOOLS();
  TempDir dir;
  for (const TPixelFormat format : {pf24bit, pf32bit, pf8bit}) {
    SCOPED_TRACE(int(format));
    const TBitmap source = RandomPicture(31, 9, format, 7);
    const std::string jxl = dir.File("w.jxl"), back = dir.File("w.png");
    SaveJXLFile(source, jxl, 80, true);
    ASSERT_EQ(RunTool("djxl " + Quote(jxl) + " " + Quote(back)), 0);
    TBitmap expected;
    expected.SetPixelFormat(format == pf32bit ? pf32bit : pf24bit);
    CopyPixels(source, expected);
    EXPECT_EQ(WorstDifference(Load(back), expected), 0);
    TBitmap ours;
    LoadJXLFile(jxl, ours);
    EXPECT_TRUE(test::SamePicture(ours, expected));
  }
}

// The quality control means what cjxl's -q means: the same file as cjxl writes at that quality
// (effort 7), and quality 100 is lossless as there. (Below 30 cjxl's distance passes libjxl's
// documented top of 15 and its files differ a little from the library's; not compared.)
TEST(JxlWriter, QualityIsMappedToDistanceAsCjxlMapsIt) {
  REQUIRE_JXL_TOOLS();
  TempDir dir;
  const TBitmap source = RandomPicture(40, 24, pf24bit, 11);
  TPNGImage::WritePNG(source, dir.File("s.png"));
  for (const int quality : {95, 75, 40}) {
    SCOPED_TRACE(quality);
    SaveJXLFile(source, dir.File("ours.jxl"), quality, false);
    ASSERT_EQ(RunTool("cjxl -e 7 -q " + std::to_string(quality) + " " + Quote(dir.File("s.png")) + " " +
                  Quote(dir.File("theirs.jxl"))),
              0);
    EXPECT_EQ(ReadBytes(dir.File("ours.jxl")), ReadBytes(dir.File("theirs.jxl")));
  }
  SaveJXLFile(source, dir.File("q100.jxl"), 100, false);
  TBitmap back;
  LoadJXLFile(dir.File("q100.jxl"), back);
  EXPECT_TRUE(test::SamePicture(back, source));
}

// EXIF, XMP and the profile go into the file and come back; the EXIF orientation becomes the
// codestream's, so djxl and our reader both give the picture upright.
TEST(JxlWriter, MetadataAndOrientationGoThroughTheFile) {
  REQUIRE_JXL_TOOLS();
  TempDir dir;
  const TBitmap source = RandomPicture(12, 5, pf24bit, 5);
  TPictureMetadata metadata;
  metadata.Exif = test::OrientationExif(true, 6);
  metadata.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  metadata.Icc = test::WideGamutProfile();
  for (const bool lossless : {true, false}) {
    SCOPED_TRACE(lossless);
    const std::string jxl = dir.File("m.jxl");
    SaveJXLFile(source, jxl, 90, lossless, &metadata);
    TBitmap ours;
    TPictureMetadata read;
    LoadJXLFile(jxl, ours, &read);
    EXPECT_EQ(read.Exif, metadata.Exif);
    EXPECT_EQ(read.Xmp, metadata.Xmp);
    EXPECT_TRUE(read.Oriented);
    // Lossless pixels keep their profile; lossy ones come with one libjxl makes for the same
    // gamut, since the pixels are still wide-gamut.
    if (lossless) {
      EXPECT_EQ(read.Icc, metadata.Icc);
    } else {
      EXPECT_FALSE(read.Icc.empty());
    }
    ASSERT_EQ(RunTool("djxl " + Quote(jxl) + " " + Quote(dir.File("m.png"))), 0);
    const TBitmap theirs = Load(dir.File("m.png"));
    ASSERT_EQ(ours.Width(), 5);
    ASSERT_EQ(ours.Height(), 12);
    if (lossless) {
      TBitmap upright;
      upright.SetPixelFormat(pf24bit);
      CopyPixels(source, upright);
      OrientPicture(upright, 6);
      EXPECT_TRUE(test::SamePicture(ours, upright));
      EXPECT_TRUE(test::SamePicture(theirs, upright));
    }
  }
  // Without metadata nothing is made up: no profile for sRGB pixels, no boxes.
  SaveJXLFile(source, dir.File("plain.jxl"), 90, false);
  TBitmap ours;
  TPictureMetadata read;
  read.Exif = "stale";
  LoadJXLFile(dir.File("plain.jxl"), ours, &read);
  EXPECT_TRUE(read.Exif.empty() && read.Xmp.empty() && read.Icc.empty());
}

TEST(JxlWriter, FailuresLeaveNothingBehind) {
  TempDir dir;
  TBitmap empty;
  EXPECT_THROW(SaveJXLFile(empty, dir.File("e.jxl"), 90, false), Exception);
  const uint8_t notJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xD9};
  EXPECT_THROW(RecompressJPEGToJXLFile(notJpeg, sizeof notJpeg, dir.File("r.jxl"), true), Exception);
  EXPECT_THROW(RecompressJPEGToJXLFile(notJpeg, 5, dir.File("r.jxl"), false), Exception);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// ---- lossless recompression of JPEG files ------------------------------------------------

TEST(JxlRecompression, DjxlGivesBackTheJpegByteForByte) {
  REQUIRE_JXL_TOOLS();
  TempDir dir;
  // A photo-like picture: smooth areas with a little noise, as JPEG files usually hold.
  TBitmap source = RandomPicture(96, 64, pf24bit, 9);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      uint8_t* p = source.ScanLine(y) + 3 * x;
      p[0] = uint8_t(x * 2 + (p[0] & 7));
      p[1] = uint8_t(y * 3 + (p[1] & 7));
      p[2] = uint8_t((x + y) + (p[2] & 7));
    }
  TPictureMetadata metadata;
  metadata.Exif = test::OrientationExif(false, 1);
  metadata.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  metadata.Icc = test::WideGamutProfile();
  const std::string jpeg = dir.File("photo.jpg");
  TJPGImage::WriteJPG(source, jpeg, 85, &metadata);
  const std::vector<uint8_t> original = ReadBytes(jpeg);
  const std::string stripped = JPEGWithoutMetadata(original.data(), original.size());
  ASSERT_FALSE(stripped.empty());
  ASSERT_LT(stripped.size(), original.size());

  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    const std::string jxl = dir.File("photo.jxl"), back = dir.File("back.jpg");
    RecompressJPEGToJXLFile(original.data(), original.size(), jxl, keep);
    EXPECT_LT(fs::file_size(jxl), original.size() * 9 / 10);
    ASSERT_EQ(RunTool("djxl " + Quote(jxl) + " " + Quote(back)), 0);
    const std::vector<uint8_t> reconstructed = ReadBytes(back);
    if (keep) {
      EXPECT_EQ(reconstructed, original);
    } else {
      EXPECT_EQ(std::string(reconstructed.begin(), reconstructed.end()), stripped);
    }
    // Our reader gives the JPEG's pixels (the two decoders' IDCTs round a little apart) and,
    // kept, its metadata.
    TBitmap ours;
    TPictureMetadata read;
    LoadJXLFile(jxl, ours, &read);
    EXPECT_LE(WorstDifference(ours, Load(jpeg)), 3);
    EXPECT_EQ(read.Exif, keep ? metadata.Exif : "");
    EXPECT_EQ(read.Xmp, keep ? metadata.Xmp : "");
  }
}

// Only the coded picture and what its decoding needs go into the recompression: every segment
// a camera or editor adds (Kodak APP3, GoPro APP6, Olympus APP12, Canon CIFF in APP0, MPF,
// comments), before the scan or between scans, and whatever trails the picture are left out.
TEST(JxlRecompression, MetadataSegmentsAreLeftOutAndNothingElse) {
  using namespace std::string_literals;
  auto segment = [](uint8_t marker, const std::string& body) {
    return std::string{'\xFF', char(marker), char((body.size() + 2) >> 8), char((body.size() + 2) & 255)} + body;
  };
  const std::string app0 = segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  const std::string ciff = segment(0xE0, std::string("\0\0HEAPCCDR serial", 17));
  const std::string exif = segment(0xE1, std::string("Exif\0\0II*\0", 10));
  const std::string icc = segment(0xE2, std::string("ICC_PROFILE\0\1\1abc", 17));
  const std::string otherApp2 = segment(0xE2, "MPF\0xx"s);
  const std::string kodak = segment(0xE3, "META CameraOwner"s);
  const std::string gopro = segment(0xE6, "GoPro serial"s);
  const std::string olympus = segment(0xEC, "[picture info] SerialNumber"s);
  const std::string photoshop = segment(0xED, "Photoshop 3.0");
  const std::string adobe = segment(0xEE, std::string("Adobe\0\144\0\0\0\0\1", 12));
  const std::string comment = segment(0xFE, "owner's note"s);
  const std::string dqt = segment(0xDB, std::string(65, '\1'));
  const std::string sos = segment(0xDA, std::string("\1\1\0\0\77\0", 6));
  // Coded data with a stuffed 0xFF and a restart marker, a second scan after a table and a
  // maker's segment, then a trailer.
  const std::string coded = "\x12\xFF\x00\x34\xFF\xD0\x56"s;
  const std::string dht = segment(0xC4, std::string("\0\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1", 18));
  const std::string file = "\xFF\xD8" + app0 + ciff + exif + icc + otherApp2 + kodak + gopro + olympus + photoshop +
                           adobe + comment + "\xFF" + dqt + sos + coded + dht + kodak + sos + coded +
                           "\xFF\xD9" + "FotoStation IPTC trailer"s;
  auto strip = [](const std::string& f) {
    return JPEGWithoutMetadata(reinterpret_cast<const uint8_t*>(f.data()), f.size());
  };
  EXPECT_EQ(strip(file), "\xFF\xD8" + app0 + adobe + dqt + sos + coded + dht + sos + coded + "\xFF\xD9");
  EXPECT_EQ(strip(file.substr(0, 20)), "");          // a segment running past the end
  EXPECT_EQ(strip("\x89PNG" + file), "");            // not a JPEG
  // Cut short inside the coded data: kept as far as it goes.
  const std::string cut = "\xFF\xD8" + app0 + kodak + dqt + sos + coded;
  EXPECT_EQ(strip(cut), "\xFF\xD8" + app0 + dqt + sos + coded);
}

}  // namespace
}  // namespace kavlo
