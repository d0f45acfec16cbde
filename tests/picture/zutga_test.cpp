// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/zutga.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/exception.h"

namespace kavlo {
namespace {

using test::RandomPicture;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

using Bytes = std::vector<uint8_t>;

// A small valid Targa file, built field by field so each test can change one thing.
struct TTgaBuilder {
  // The defaults describe an uncompressed 24-bit picture of 3x2 pixels stored bottom row first,
  // and the constructor supplies the 18 data bytes that go with them.
  uint8_t colorMapType = 0;
  uint8_t imageType = 2;
  int width = 3;
  int height = 2;
  uint8_t bits = 24;
  uint8_t descriptor = 0;
  // Written directly after the 18-byte header; its length goes into header byte 0, so it must stay
  // at or below 255 bytes.
  Bytes id;
  Bytes data;  // pixel data or packets, as stored

  // Tests that want other pixels must assign or clear data first, because Append adds after these
  // 18 bytes.
  TTgaBuilder() {
    // Stored rows for a 3x2 24-bit picture: pixel i has blue i, green 10+i, red 20+i.
    for (int i = 0; i < 6; ++i) Append({uint8_t(i), uint8_t(10 + i), uint8_t(20 + i)});
  }
  void Append(std::initializer_list<uint8_t> bytes) { data.insert(data.end(), bytes); }

  // Nothing here checks that data fits width, height and bits. A test that changes the size alone
  // therefore gets a file whose header asks for more or fewer bytes than follow, which the failure
  // tests rely on. Header bytes 3 to 11 stay zero.
  Bytes Build() const {
    Bytes f(18, 0);
    f[0] = static_cast<uint8_t>(id.size());
    f[1] = colorMapType;
    f[2] = imageType;
    // Sizes are stored low byte first in 16 bits: 4000 is 0x0FA0, so bytes 12 and 13 become 0xA0
    // and 0x0F.
    f[12] = static_cast<uint8_t>(width);
    f[13] = static_cast<uint8_t>(width >> 8);
    f[14] = static_cast<uint8_t>(height);
    f[15] = static_cast<uint8_t>(height >> 8);
    f[16] = bits;
    f[17] = descriptor;
    f.insert(f.end(), id.begin(), id.end());
    f.insert(f.end(), data.begin(), data.end());
    return f;
  }
};

// The name takes part in the error texts, and the default must match the "pic.tga" spelled out in
// kDepth, kColorMap and kRead.
TTGAImage Load(const Bytes& file, const std::string& name = "pic.tga") {
  TTGAImage image;
  image.LoadTGAFromBuffer(file.data(), file.size(), name);
  return image;
}

// Turns the outcome into a string, so that a table can compare it exactly. Just Exception is
// caught; another exception type escapes and fails the test by itself.
std::string LoadError(const Bytes& file, const std::string& name = "pic.tga") {
  try {
    Load(file, name);
  } catch (const Exception& e) {
    return e.Message();
  }
  // Differs from each expected message, so a load that should have failed shows up as a plain
  // mismatch.
  return "(loaded)";
}

// Packs a pixel the way DecodeRow returns it, blue in the lowest byte: Bgr(4, 5, 6, 200) is
// 0xC8060504. The fourth byte defaults to 0, which is what the tests expect of 24-bit pixels.
// Widening before the shift keeps a value such as 200 << 24 out of signed int.
uint32_t Bgr(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0) {
  return b | (uint32_t{g} << 8) | (uint32_t{r} << 16) | (uint32_t{a} << 24);
}

// Reads a whole row through DecodeRow rather than ScanLine, so rows of 24-bit and 32-bit pictures
// compare as the same kind of value and bytes beyond the last pixel play no part.
std::vector<uint32_t> Row(const TBitmap& bmp, int y) {
  std::vector<uint32_t> row(static_cast<size_t>(bmp.Width()));
  bmp.DecodeRow(y, 0, bmp.Width(), row.data());
  return row;
}

// ---- reading -----------------------------------------------------------------------------

TEST(TgaRead, RowOrderFollowsDescriptorBit5) {
  TTgaBuilder b;
  TTGAImage bottomUp = Load(b.Build());
  ASSERT_EQ(bottomUp.Width(), 3);
  ASSERT_EQ(bottomUp.Height(), 2);
  EXPECT_EQ(bottomUp.PixelFormat(), pf24bit);
  // Without bit 5 the first stored row is the bottom row.
  EXPECT_EQ(Row(bottomUp, 1), (std::vector<uint32_t>{Bgr(0, 10, 20), Bgr(1, 11, 21), Bgr(2, 12, 22)}));
  EXPECT_EQ(Row(bottomUp, 0), (std::vector<uint32_t>{Bgr(3, 13, 23), Bgr(4, 14, 24), Bgr(5, 15, 25)}));

  b.descriptor = 0x20;
  TTGAImage topDown = Load(b.Build());
  EXPECT_EQ(Row(topDown, 0), Row(bottomUp, 1));
  EXPECT_EQ(Row(topDown, 1), Row(bottomUp, 0));

  // The other descriptor bits change nothing.
  b.descriptor = 0x20 | 0x10 | 0x0F;
  TTGAImage otherBits = Load(b.Build());
  EXPECT_EQ(Row(otherBits, 0), Row(topDown, 0));
  EXPECT_EQ(Row(otherBits, 1), Row(topDown, 1));
}

TEST(TgaRead, ThirtyTwoBitKeepsTheFourthByte) {
  TTgaBuilder b;
  b.bits = 32;
  b.width = 2;
  b.height = 1;
  // Two pixels of four bytes. The fourth bytes 0 and 200 show that the value is passed on as
  // stored, neither forced to opaque nor dropped.
  b.data = {1, 2, 3, 0, 4, 5, 6, 200};
  TTGAImage image = Load(b.Build());
  EXPECT_EQ(image.PixelFormat(), pf32bit);
  EXPECT_EQ(Row(image, 0), (std::vector<uint32_t>{Bgr(1, 2, 3, 0), Bgr(4, 5, 6, 200)}));
}

TEST(TgaRead, RunLengthPackets) {
  TTgaBuilder b;
  b.imageType = 10;
  b.width = 7;
  b.height = 1;
  // The constructor's raw pixels would otherwise be read as the first packets.
  b.data.clear();
  // The high bit marks a run and the low seven bits hold the count less one: 0x83 gives 3 + 1 = 4
  // pixels, 0x02 gives 2 + 1 = 3 raw ones. Together they fill the width of 7.
  b.Append({0x83, 1, 2, 3});                       // run: four times (1,2,3)
  b.Append({0x02, 10, 11, 12, 20, 21, 22, 30, 31, 32});  // raw: three pixels
  TTGAImage image = Load(b.Build());
  const uint32_t a = Bgr(1, 2, 3);
  EXPECT_EQ(Row(image, 0), (std::vector<uint32_t>{a, a, a, a, Bgr(10, 11, 12), Bgr(20, 21, 22), Bgr(30, 31, 32)}));
}

TEST(TgaRead, PacketsRunAcrossRows) {
  TTgaBuilder b;
  b.imageType = 10;
  b.descriptor = 0x20;
  b.width = 3;
  b.height = 3;
  b.data.clear();
  // The counts are 4, 3 and 2, nine pixels for 3x3, and neither of the first two packets ends at a
  // row boundary. A decoder that began a fresh packet at each row would go wrong in row 1.
  b.Append({0x83, 1, 1, 1});                     // row 0 and the first pixel of row 1
  b.Append({0x02, 2, 2, 2, 3, 3, 3, 4, 4, 4});   // the rest of row 1 and the first of row 2
  b.Append({0x81, 5, 5, 5});                     // the end of row 2
  TTGAImage image = Load(b.Build());
  const uint32_t p1 = Bgr(1, 1, 1), p2 = Bgr(2, 2, 2), p3 = Bgr(3, 3, 3), p4 = Bgr(4, 4, 4), p5 = Bgr(5, 5, 5);
  EXPECT_EQ(Row(image, 0), (std::vector<uint32_t>{p1, p1, p1}));
  EXPECT_EQ(Row(image, 1), (std::vector<uint32_t>{p1, p2, p3}));
  EXPECT_EQ(Row(image, 2), (std::vector<uint32_t>{p4, p5, p5}));

  // The same packets without bit 5 fill the picture from the bottom row up.
  b.descriptor = 0;
  TTGAImage bottomUp = Load(b.Build());
  EXPECT_EQ(Row(bottomUp, 2), Row(image, 0));
  EXPECT_EQ(Row(bottomUp, 0), Row(image, 2));
}

TEST(TgaRead, PacketsPastTheLastPixelAreCutOff) {
  TTgaBuilder b;
  b.imageType = 10;
  b.width = 2;
  b.height = 1;
  b.data.clear();
  b.Append({0xFF, 9, 8, 7});      // 128 pixels for a picture of 2
  b.Append({0x7F, 1, 1, 1});      // a raw packet that never gets its pixels
  TTGAImage image = Load(b.Build());
  // The run fills both pixels and its remaining 126 are dropped. Decoding then stops, so the
  // second packet, which announces 128 pixels and brings one, causes no error.
  EXPECT_EQ(Row(image, 0), (std::vector<uint32_t>{Bgr(9, 8, 7), Bgr(9, 8, 7)}));
}

TEST(TgaRead, IdentificationFieldIsSkipped) {
  TTgaBuilder b;
  TTGAImage plain = Load(b.Build());
  // Build puts 5 in header byte 0 and the five letters ahead of the pixels. If they were not
  // skipped, the pixel data would be read five bytes too early and the rows would differ.
  b.id = {'h', 'e', 'l', 'l', 'o'};
  TTGAImage withId = Load(b.Build());
  for (int y = 0; y < 2; ++y) EXPECT_EQ(Row(withId, y), Row(plain, y));
}

// One field of a valid file changed at a time, with the failure it must give.
struct TMutation {
  const char* name;
  // Runs before Build and can set fields or data; it may be null when patch does the work.
  std::function<void(TTgaBuilder&)> change;
  // For damage the builder cannot express, such as a shortened header or a length byte that
  // disagrees with id. It may be null too, and calling a null std::function throws, hence the
  // tests before both calls.
  std::function<void(Bytes&)> patch;  // applied to the built bytes
  std::string message;
};

// The messages are compared whole, so a change of wording in the loader has to be repeated here.
const std::string kDepth = "Couldn't load \"pic.tga\". Only 24 and 32 bit TGA files supported.";
const std::string kColorMap = "Couldn't load \"pic.tga\". Colormapped TGA files not supported.";
const std::string kRead = "Couldn't read file \"pic.tga\".";
const std::string kTypes = "Only support 24 or 32 bit images";

// Leaves the size at 3x2 with no packets, so the caller must append packets, and set another size
// if it wants one.
void Rle(TTgaBuilder& b) {
  b.imageType = 10;
  b.data.clear();
}

TEST(TgaRead, SingleFieldMutations) {
  // Rows with two faults pin the order of the checks: image type, then colour map, then depth,
  // then size. For instance, 15 bits with width 0 must report the depth. In the stream cases, 0x82
  // gives three of six pixels and the next run lacks a byte, while raw packet 0x05 needs 18 bytes
  // and gets 10.
  const std::vector<TMutation> table = {
      {"colour-mapped type", [](TTgaBuilder& b) { b.imageType = 1; }, nullptr, kTypes},
      {"colour-mapped with a map", [](TTgaBuilder& b) { b.imageType = 1, b.colorMapType = 1; }, nullptr, kTypes},
      {"greyscale type", [](TTgaBuilder& b) { b.imageType = 3; }, nullptr, kTypes},
      {"RLE greyscale type", [](TTgaBuilder& b) { b.imageType = 11; }, nullptr, kTypes},
      {"no image data type", [](TTgaBuilder& b) { b.imageType = 0; }, nullptr, kTypes},
      {"colour map on true colour", [](TTgaBuilder& b) { b.colorMapType = 1; }, nullptr, kColorMap},
      {"colour map on RLE", [](TTgaBuilder& b) { b.imageType = 10, b.colorMapType = 1; }, nullptr, kColorMap},
      {"colour map before depth", [](TTgaBuilder& b) { b.colorMapType = 1, b.bits = 16; }, nullptr, kColorMap},
      {"16 bits", [](TTgaBuilder& b) { b.bits = 16; }, nullptr, kDepth},
      {"8 bits", [](TTgaBuilder& b) { b.bits = 8; }, nullptr, kDepth},
      {"0 bits", [](TTgaBuilder& b) { b.bits = 0; }, nullptr, kDepth},
      {"depth before size", [](TTgaBuilder& b) { b.bits = 15, b.width = 0; }, nullptr, kDepth},
      {"zero width", [](TTgaBuilder& b) { b.width = 0; }, nullptr, "Not enough memory"},
      {"zero height", [](TTgaBuilder& b) { b.height = 0; }, nullptr, "Not enough memory"},
      {"over 2^28 pixels", [](TTgaBuilder& b) { b.width = 65535, b.height = 65535; }, nullptr, "Not enough memory"},
      {"header cut short", nullptr, [](Bytes& f) { f.resize(17); }, kRead},
      {"empty file", nullptr, [](Bytes& f) { f.clear(); }, kRead},
      {"last pixel byte missing", nullptr, [](Bytes& f) { f.pop_back(); }, kRead},
      {"identification field past the end", nullptr, [](Bytes& f) { f[0] = 200; }, kRead},
      {"large picture, little data", [](TTgaBuilder& b) { b.width = 4000, b.height = 4000; }, nullptr, kRead},
      {"RLE stream too short for the picture",
       [](TTgaBuilder& b) { Rle(b), b.width = 4000, b.height = 4000, b.Append({0xFF, 1, 2, 3}); }, nullptr, kRead},
      {"RLE data ends before the last pixel",
       [](TTgaBuilder& b) { Rle(b), b.Append({0x82, 1, 2, 3, 0x80, 1, 2}); }, nullptr, kRead},
      {"RLE raw packet cut short",
       [](TTgaBuilder& b) { Rle(b), b.Append({0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); }, nullptr, kRead},
  };
  for (const TMutation& m : table) {
    // A fresh builder for each row keeps one mutation from leaking into the next.
    TTgaBuilder b;
    if (m.change) m.change(b);
    Bytes file = b.Build();
    if (m.patch) m.patch(file);
    EXPECT_EQ(LoadError(file), m.message) << m.name;
  }
}

// What the file cannot hold is refused by the header stage, before the picture is allocated;
// other damage shows only in the decode, after it.
TEST(TgaRead, DataTheFileCannotHoldIsRefusedBeforeAllocating) {
  struct TCase {
    const char* name;
    std::function<void(TTgaBuilder&)> change;
    // True when CheckTGAHeader alone must throw; false when it must pass and the failure has to
    // come from decoding.
    bool refusedByHeader;
  };
  // The bound for a compressed stream takes the best case, in which each packet is a run of 128
  // pixels. At 24 bits such a packet is 4 bytes, so a stream shorter than that cannot fill the
  // picture whatever it contains.
  const std::vector<TCase> table = {
      {"large picture, little data", [](TTgaBuilder& b) { b.width = 4000, b.height = 4000; }, true},
      // 16 million pixels need at least 125,000 packets of 4 bytes.
      {"RLE stream too short for the picture",
       [](TTgaBuilder& b) { Rle(b), b.width = 4000, b.height = 4000, b.Append({0xFF, 1, 2, 3}); }, true},
      {"RLE stream one packet short of the bound",
       [](TTgaBuilder& b) {
         Rle(b), b.width = 256, b.height = 1;
         // 256 pixels need at least two runs of 128, or 8 bytes; these 4 fall below the bound.
         b.Append({0xFF, 1, 2, 3});
       },
       true},
      {"RLE data ends before the last pixel", [](TTgaBuilder& b) { Rle(b), b.Append({0x82, 1, 2, 3, 0x80, 1, 2}); }, false},
      {"RLE stream at the bound but runs too short",
       [](TTgaBuilder& b) {
         Rle(b), b.width = 256, b.height = 1;
         // Eight bytes meet the bound for 256 pixels, but 0x80 is a run of one, so the packets
         // yield two pixels and the shortage appears while decoding.
         b.Append({0x80, 1, 2, 3, 0x80, 1, 2, 3});
       },
       false},
  };
  for (const TCase& c : table) {
    SCOPED_TRACE(c.name);
    TTgaBuilder b;
    c.change(b);
    const Bytes file = b.Build();
    if (c.refusedByHeader) {
      // Calling the header stage directly is what tells the two kinds of failure apart, since the
      // message from a full load is the same.
      EXPECT_THROW(CheckTGAHeader(file.data(), file.size(), "pic.tga"), Exception);
    } else {
      EXPECT_NO_THROW(CheckTGAHeader(file.data(), file.size(), "pic.tga"));
    }
    EXPECT_EQ(LoadError(file), kRead);  // the same message either way
  }
}

TEST(TgaRead, FailedLoadKeepsThePreviousPicture) {
  TTGAImage image;
  const Bytes good = TTgaBuilder().Build();
  image.LoadTGAFromBuffer(good.data(), good.size(), "a.tga");
  TTgaBuilder bad;
  // Leaves 17 of the 18 pixel bytes, so the header fields are valid and the load fails for lack of
  // data.
  bad.data.pop_back();
  const Bytes badFile = bad.Build();
  EXPECT_THROW(image.LoadTGAFromBuffer(badFile.data(), badFile.size(), "b.tga"), Exception);
  EXPECT_EQ(image.Width(), 3);
  // Compares pixels as well as size, because a failed load could keep the width and still have
  // overwritten the rows.
  EXPECT_EQ(Row(image, 0), Row(Load(good), 0));
}

TEST(TgaRead, FromFile) {
  TempDir dir;
  // The lambda is called on the spot to turn the exception into a value. Both returns must deduce
  // the same type, which is why the last one names std::string.
  EXPECT_EQ([&] {
    try {
      TTGAImage().LoadTGA(dir.File("missing.tga"));
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string();
  }(), "File not found");

  TTgaBuilder b;
  WriteBytes(dir.File("ok.tga"), b.Build());
  TTGAImage image;
  image.LoadTGA(dir.File("ok.tga"));
  EXPECT_EQ(image.Width(), 3);

  b.bits = 16;
  WriteBytes(dir.File("deep.tga"), b.Build());
  try {
    image.LoadTGA(dir.File("deep.tga"));
    // FAIL returns from the test, so the catch block is reached just when LoadTGA throws.
    FAIL() << "a 16-bit file loaded";
  } catch (const Exception& e) {
    // A load from disk reports the full path it was given, not the bare file name.
    EXPECT_EQ(e.Message(), "Couldn't load \"" + dir.File("deep.tga") + "\". Only 24 and 32 bit TGA files supported.");
  }
}

// ---- writing -----------------------------------------------------------------------------

TEST(TgaWrite, ThreeByTwoPictureIsHeaderThenBottomRowThenTopRow) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(3, 2);
  // Each channel shows a different thing: blue numbers the pixels 0 to 5 from the top left, green
  // follows the column and red follows the row. Swapped channels, columns or rows would each
  // change the bytes.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) bmp.SetPixelBGRA(x, y, Bgr(uint8_t(y * 3 + x), uint8_t(50 + x), uint8_t(100 + y)));
  TempDir dir;
  TTGAImage::WriteTGA(bmp, dir.File("out.tga"));
  const Bytes file = ReadBytes(dir.File("out.tga"));
  // 18 header bytes plus two rows of 3 * 3 = 9 bytes. Rows are not padded; rounding them up to
  // multiples of four would give 42.
  ASSERT_EQ(file.size(), 36u);
  for (int i = 0; i < 18; ++i) {
    // Nonzero bytes are the type 2, the low bytes of width and height, and the depth. Descriptor
    // byte 17 must be 0, which matches the bottom row coming first.
    const int expected = i == 2 ? 2 : i == 12 ? 3 : i == 14 ? 2 : i == 16 ? 24 : 0;
    EXPECT_EQ(file[i], expected) << "header byte " << i;
  }
  const Bytes pixels(file.begin() + 18, file.end());
  // Blue 3, 4, 5 with red 101 is row 1, the bottom one; row 0 follows.
  EXPECT_EQ(pixels, (Bytes{3, 50, 101, 4, 51, 101, 5, 52, 101, 0, 50, 100, 1, 51, 100, 2, 52, 100}));
}

TEST(TgaWrite, RoundTripsTwentyFourAndThirtyTwoBitsByteForByte) {
  TempDir dir;
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    // At 24 bits, widths 1 and 5 give rows of 3 and 15 bytes, which are not multiples of four, and
    // 64 gives 192, which is. Padding mistakes would show in the first two.
    for (int width : {1, 5, 64}) {
      TBitmap original = RandomPicture(width, 7, format, static_cast<unsigned>(width));
      TTGAImage saved;
      saved.Assign(original);
      saved.SaveTGA(dir.File("rt.tga"));
      EXPECT_EQ(ReadBytes(dir.File("rt.tga")).size(), 18 + size_t(width) * 7 * (format == pf32bit ? 4 : 3));
      TTGAImage back;
      back.LoadTGA(dir.File("rt.tga"));
      // These must be fatal: the loop below reads the original's row length from both pictures,
      // and a different size or format could take it out of bounds.
      ASSERT_EQ(back.PixelFormat(), format);
      ASSERT_EQ(back.Width(), width);
      ASSERT_EQ(back.Height(), 7);
      // Limits the comparison to pixel bytes; whatever a scan line holds after them is not
      // compared.
      const size_t used = size_t(width) * (format == pf32bit ? 4 : 3);
      for (int y = 0; y < 7; ++y)
        EXPECT_EQ(Bytes(back.ScanLine(y), back.ScanLine(y) + used), Bytes(original.ScanLine(y), original.ScanLine(y) + used))
            << "format " << format << " width " << width << " row " << y;
    }
  }
}

TEST(TgaWrite, OtherFormatsAreWrittenAsTwentyFourBitsBottomUp) {
  TempDir dir;
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit}) {
    TBitmap source = RandomPicture(9, 4, format, 7);
    // Copies the pixel memory before writing, so that a conversion done in place on the caller's
    // bitmap would be noticed.
    const Bytes before(source.Bits(), source.Bits() + source.RowBytes() * 4);
    TTGAImage::WriteTGA(source, dir.File("c.tga"));
    // Unchanged caller.
    EXPECT_EQ(source.PixelFormat(), format);
    EXPECT_EQ(Bytes(source.Bits(), source.Bits() + source.RowBytes() * 4), before);

    // The expected pixels come from drawing the source onto a 24-bit bitmap, so the writer must
    // agree with Draw on how palette and 15/16-bit colours convert.
    TBitmap expected;
    expected.SetPixelFormat(pf24bit);
    expected.SetSize(9, 4);
    expected.Draw(source);
    const Bytes file = ReadBytes(dir.File("c.tga"));
    ASSERT_EQ(file.size(), 18u + 9 * 4 * 3) << "format " << format;
    EXPECT_EQ(file[16], 24);
    EXPECT_EQ(file[17], 0);
    for (int stored = 0; stored < 4; ++stored) {
      const uint8_t* row = expected.ScanLine(3 - stored);
      EXPECT_EQ(Bytes(file.begin() + 18 + stored * 27, file.begin() + 18 + (stored + 1) * 27), Bytes(row, row + 27))
          << "format " << format << " stored row " << stored;
    }
  }
}

TEST(TgaWrite, RefusesWhatItCannotWriteBeforeCreatingAFile) {
  TempDir dir;
  struct TCase {
    int width, height;
    std::string message;
  };
  // The header has 16 bits for each side, so 65536 is the first size that does not fit; both sides
  // are tried. The empty bitmap gets a different message.
  for (const TCase& c : {TCase{65536, 1, "Image too large for a TGA file"}, TCase{1, 65536, "Image too large for a TGA file"},
                         TCase{0, 0, "Not enough memory"}}) {
    TBitmap bmp;
    bmp.SetSize(c.width, c.height);
    try {
      TTGAImage::WriteTGA(bmp, dir.File("big.tga"));
      // Does not end the test, unlike FAIL, so the remaining cases still run.
      ADD_FAILURE() << c.width << "x" << c.height << " was written";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // An empty directory shows that the refusal leaves no partial file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
  // The largest side that fits is written.
  TBitmap wide;
  wide.SetSize(65535, 1);
  TTGAImage::WriteTGA(wide, dir.File("wide.tga"));
  const Bytes file = ReadBytes(dir.File("wide.tga"));
  EXPECT_EQ(file[12], 0xFF);
  EXPECT_EQ(file[13], 0xFF);
}

TEST(TgaWrite, ReplacesAnExistingFile) {
  TempDir dir;
  // The old file is longer than the new one, so writing over its start without truncating would
  // leave 1000 bytes instead of 30.
  WriteBytes(dir.File("x.tga"), Bytes(1000, 0xAB));
  TTGAImage::WriteTGA(RandomPicture(2, 2, pf24bit, 1), dir.File("x.tga"));
  EXPECT_EQ(ReadBytes(dir.File("x.tga")).size(), 18u + 12);
}

// ---- third-party corpus --------------------------------------------------------------------

struct TManifestRow {
  std::string path;
  int width = 0, height = 0;
  bool referenceDecodes = false;
  std::string notes;
};

// Reads the tab-separated list of sample files and keeps the rows marked tga. If the list cannot
// be opened, the result is empty, which the count at the end of the corpus test turns into a
// failure.
std::vector<TManifestRow> TgaManifest() {
  std::vector<TManifestRow> rows;
  std::ifstream in(test::TestDataDir() / "MANIFEST.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    // Seven cells are needed because f[6] is read below. getline yields no cell after a trailing
    // tab, so a row whose seventh and last cell is empty is skipped as well.
    if (f.size() < 7 || f[2] != "tga") continue;
    TManifestRow r;
    r.path = f[1];
    // An empty size becomes 0, as std::stoi throws when given no digits.
    r.width = f[3].empty() ? 0 : std::stoi(f[3]);
    r.height = f[4].empty() ? 0 : std::stoi(f[4]);
    r.notes = f[6];
    r.referenceDecodes = f[5] == "yes";
    rows.push_back(r);
  }
  return rows;
}

TEST(TgaCorpus, TrueColourFilesLoadAndOthersFailCleanly) {
  KAVLO_REQUIRE_TESTDATA();
  // Searched for within the notes, so other text may surround it. The notes decide which files
  // must load, and they also supply the expected depth below.
  const std::regex readable("hdr: type (2 truecolour|10 RLE truecolour), (24|32)bpp");
  int loaded = 0;
  for (const TManifestRow& r : TgaManifest()) {
    const Bytes file = ReadBytes(test::TestDataDir() / r.path);
    // Fuzz regressions claim true colour too; only files the reference decoder read are whole.
    const bool expectLoad = r.referenceDecodes && std::regex_search(r.notes, readable);
    try {
      TTGAImage image = Load(file, r.path);
      // A file that loads without being expected to is a failure too, so the test checks both
      // directions.
      EXPECT_TRUE(expectLoad) << r.path << " loaded";
      EXPECT_EQ(image.Width(), r.width) << r.path;
      EXPECT_EQ(image.Height(), r.height) << r.path;
      EXPECT_EQ(image.PixelFormat(), r.notes.find(", 32bpp") != std::string::npos ? pf32bit : pf24bit) << r.path;
      ++loaded;
    } catch (const Exception& e) {
      EXPECT_FALSE(expectLoad) << r.path << ": " << e.Message();
    }
  }
  // Without a minimum, an empty or wrongly parsed list would let the loop pass with nothing
  // loaded.
  EXPECT_GE(loaded, 13);
}

// The suites store one picture with different origins and encodings; all must come out alike.
TEST(TgaCorpus, OriginsAndEncodingsGiveTheSamePicture) {
  KAVLO_REQUIRE_TESTDATA();
  struct TPair {
    std::string a, b;
    // When set, row y of the first picture must equal row h - 1 - y of the second; with a height
    // of 4, row 0 is matched with row 3.
    bool flipped;  // the same stored rows under the other origin: upside down
  };
  const std::vector<TPair> pairs = {
      {"tga/ftrvxmtrx-tga/rgb24_top_left.tga", "tga/ftrvxmtrx-tga/rgb24_bottom_left_rle.tga", false},
      {"tga/ftrvxmtrx-tga/rgb32_bottom_left.tga", "tga/ftrvxmtrx-tga/rgb32_top_left_rle.tga", false},
      {"tga/truevision/utc24.tga", "tga/truevision/ctc24.tga", false},
      {"tga/truevision/utc32.tga", "tga/truevision/ctc32.tga", false},
      {"tga/image-rs/testsuite/top_left.tga", "tga/image-rs/testsuite/bottom_left.tga", true},
      // Bit 4 (right to left) is not used: the same picture as without it.
      {"tga/image-rs/testsuite/top_left.tga", "tga/image-rs/testsuite/top_right.tga", false},
  };
  for (const TPair& p : pairs) {
    TTGAImage first = Load(ReadBytes(test::TestDataDir() / p.a), p.a);
    TTGAImage second = Load(ReadBytes(test::TestDataDir() / p.b), p.b);
    // Equal heights are required before the loop, which uses the first picture's height to index
    // rows of both.
    ASSERT_EQ(first.Width(), second.Width()) << p.a;
    ASSERT_EQ(first.Height(), second.Height()) << p.a;
    const int h = first.Height();
    int differing = 0;
    // Each comparison adds 0 or 1, so a mismatch is reported once as a number of rows instead of
    // once per row.
    for (int y = 0; y < h; ++y) differing += Row(first, y) != Row(second, p.flipped ? h - 1 - y : y);
    EXPECT_EQ(differing, 0) << p.a << " vs " << p.b;
    // The picture does not read the same upside down, so the pairs do test the row order.
    if (p.a.find("truevision") == std::string::npos) {
      int asymmetric = 0;
      for (int y = 0; y < h; ++y) asymmetric += Row(first, y) != Row(first, h - 1 - y);
      // At least one row must differ from its mirror row; in a vertically symmetric picture a
      // wrong row order would go unnoticed. The truevision pairs are exempt from this check.
      EXPECT_GT(asymmetric, 0) << p.a;
    }
  }
}

}  // namespace
}  // namespace kavlo
