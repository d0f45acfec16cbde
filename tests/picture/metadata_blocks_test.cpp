// SPDX-License-Identifier: GPL-3.0-or-later
// Kept EXIF blocks edited where they stand: read back with libexif, an independent reader.
#include "picture/metadata_blocks.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <memory>
#include <string>

#include "common/exif_fixture.h"

namespace kavlo {
namespace {

using test::TTiffBuilder;

struct TExifFree {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};
using TExif = std::unique_ptr<ExifData, TExifFree>;

TExif Read(const std::string& block) {
  const std::string framed = std::string("Exif\0\0", 6) + block;
  TExif data(exif_data_new());
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(framed.data()), static_cast<unsigned>(framed.size()));
  return data;
}

// The value of a one-value SHORT or LONG entry, -1 when absent; format receives its type.
long Number(const TExif& data, ExifIfd ifd, ExifTag tag, ExifFormat* format = nullptr) {
  ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
  if (!e || e->components != 1) return -1;
  if (format) *format = e->format;
  const ExifByteOrder order = exif_data_get_byte_order(data.get());
  return e->format == EXIF_FORMAT_SHORT ? exif_get_short(e->data, order) : exif_get_long(e->data, order);
}

std::string Text(const TExif& data, ExifIfd ifd, ExifTag tag) {
  ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
  return e ? std::string(reinterpret_cast<const char*>(e->data), e->size > 0 ? e->size - 1 : 0) : std::string();
}

// A small camera block in either byte order: IFD0 (orientation 6, a GPS pointer), EXIF (pixel
// sizes as SHORT, colour space uncalibrated, an Adobe RGB interoperability index) and IFD1.
// gpsAt overrides the GPS pointer (0: the real GPS directory); a 6-byte strip thumbnail ends the
// block, declared at stripAt (0: where it is) with stripBytes.
std::string Block(bool motorola, uint32_t gpsAt = 0, uint32_t stripAt = 0, uint32_t stripBytes = 6) {
  TTiffBuilder t(motorola);
  const uint32_t ifd0 = t.Directory({t.Ascii(0x010F, "Maker"), t.Short(0x0112, {6}), t.Pointer(0x8769), t.Pointer(0x8825)});
  const uint32_t exif = t.Directory({t.Short(0xA001, {65535}), t.Short(0xA002, {640}), t.Long(0xA003, 480), t.Pointer(0xA005)});
  t.Point(ifd0, 0x8769, exif);
  const uint32_t interop = t.Directory({t.Ascii(0x0001, "R03")});
  t.Point(exif, 0xA005, interop);
  const uint32_t gps = t.Directory({t.Ascii(0x0001, "N")});
  t.Point(ifd0, 0x8825, gpsAt ? gpsAt : gps);
  const uint32_t ifd1 = t.Directory({t.Short(0x0103, {1}), t.Pointer(0x0111), t.Long(0x0117, stripBytes)});
  t.Link(ifd0, ifd1);
  const uint32_t strip = t.Append(std::string(6, 'T'));
  t.Point(ifd1, 0x0111, stripAt ? stripAt : strip);
  return t.Block;
}

TEST(ExifForOutputTest, PatchesInPlaceAndKeepsEveryOtherByte) {
  for (const bool motorola : {false, true}) {
    SCOPED_TRACE(motorola ? "Motorola" : "Intel");
    const std::string good = Block(motorola);
    TExifChanges changes;
    changes.Width = 70000;  // beyond a SHORT: the SHORT becomes a LONG in the same bytes
    changes.Height = 30;
    changes.Orientation = 1;
    const std::string out = ExifForOutput(good, changes);
    ASSERT_EQ(out.size(), good.size());
    const TExif data = Read(out);
    ExifFormat format{};
    EXPECT_EQ(Number(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION, &format), 1);
    EXPECT_EQ(format, EXIF_FORMAT_SHORT);
    EXPECT_EQ(Number(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, &format), 70000);
    EXPECT_EQ(format, EXIF_FORMAT_LONG);
    EXPECT_EQ(Number(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, &format), 30);
    EXPECT_EQ(format, EXIF_FORMAT_LONG);  // LONG as found
    EXPECT_EQ(Number(data, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE), 65535);  // no conversion: as found
    EXPECT_EQ(Text(data, EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX), "R03");
    EXPECT_EQ(Text(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF)), "N");
    EXPECT_EQ(Number(data, EXIF_IFD_1, EXIF_TAG_STRIP_BYTE_COUNTS), 6);  // a sound thumbnail stays
    // Only the values the picture changed differ: the bytes of every entry's tag, and each
    // value stored apart, stay at their offsets.
    size_t differing = 0;
    for (size_t i = 0; i < out.size(); ++i) differing += out[i] != good[i];
    EXPECT_LE(differing, 8u);
  }
}

TEST(ExifForOutputTest, SrgbConversionClearsTheAdobeRgbMarks) {
  TExifChanges changes;
  changes.Srgb = true;
  const TExif data = Read(ExifForOutput(Block(false), changes));
  EXPECT_EQ(Number(data, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE), 1);
  EXPECT_EQ(Text(data, EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX), "R98");
}

// Pointers and thumbnails that lead outside the block go, and nothing is made up in their place.
TEST(ExifForOutputTest, DropsWhatPointsOutsideTheBlock) {
  struct TCase {
    const char* name;
    uint32_t gpsAt, stripAt, stripBytes;
    bool drop;
    bool gpsKept, thumbnailKept;
  } cases[] = {
      {"all sound", 0, 0, 6, false, true, true},
      {"GPS pointer past the end", 0xFFFF0, 0, 6, false, false, true},
      {"GPS pointer into the header", 2, 0, 6, false, false, true},
      {"strip past the end", 0, 0xFFFFFF, 6, false, true, false},
      {"strip running over the end", 0, 40, 0xFFFF, false, true, false},
      {"thumbnail dropped on request", 0, 0, 6, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Block(true, c.gpsAt, c.stripAt, c.stripBytes);
    TExifChanges changes;
    changes.DropThumbnail = c.drop;
    const std::string out = ExifForOutput(source, changes);
    ASSERT_FALSE(out.empty());
    EXPECT_LE(out.size(), source.size());
    const TExif data = Read(out);
    EXPECT_EQ(data->ifd[EXIF_IFD_GPS]->count > 0, c.gpsKept);
    EXPECT_EQ(data->ifd[EXIF_IFD_1]->count > 0, c.thumbnailKept);
    EXPECT_EQ(Text(data, EXIF_IFD_0, EXIF_TAG_MAKE), "Maker");
  }
}

TEST(ExifForOutputTest, BrokenBlocksAreNotKept) {
  const std::string good = Block(false);
  for (const std::string& broken : {std::string(), std::string("II*\0", 4), std::string("XX*\0\x08\0\0\0", 8),
                                    good.substr(0, 4) + std::string("\xF0\xFF\0\0", 4) + good.substr(8),
                                    good.substr(0, 12)})
    EXPECT_EQ(ExifForOutput(broken, {}), "") << broken.size();
}


// Canon PowerShot S30 style: the EXIF directory has no link after its entries and its first
// value (ExposureTime) starts right where a link would be. Taking out its bad interoperability
// pointer must move only the entries after it, never that value.
TEST(ExifForOutputTest, RemovingAPointerLeavesTheValuesAfterTheEntries) {
  for (const bool motorola : {false, true}) {
    SCOPED_TRACE(motorola ? "Motorola" : "Intel");
    TTiffBuilder t(motorola);
    const uint32_t ifd0 = t.Directory({t.Ascii(0x010F, "Canon"), t.Pointer(0x8769)});
    // By hand: three entries (ExposureTime, the interoperability pointer, a SHORT) and no link.
    const auto exif = static_cast<uint32_t>(t.Block.size());
    const uint32_t valueAt = exif + 2 + 3 * 12;
    t.Block += t.U16(3);
    t.Block += t.U16(0x829A) + t.U16(5) + t.U32(1) + t.U32(valueAt);
    t.Block += t.U16(0xA005) + t.U16(4) + t.U32(1) + t.U32(0x7FFFFF);
    t.Block += t.U16(0xA002) + t.U16(3) + t.U32(1) + t.U16(640) + t.U16(0);
    t.Block += t.U32(1) + t.U32(640);  // 1/640 s
    t.Point(ifd0, 0x8769, exif);
    const std::string out = ExifForOutput(t.Block, {});
    ASSERT_EQ(out.size(), t.Block.size());
    const TExif data = Read(out);
    ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_EXPOSURE_TIME);
    ASSERT_NE(e, nullptr);
    const ExifRational r = exif_get_rational(e->data, exif_data_get_byte_order(data.get()));
    EXPECT_EQ(r.numerator, 1u);
    EXPECT_EQ(r.denominator, 640u);
    EXPECT_EQ(exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_INTEROPERABILITY_IFD_POINTER), nullptr);
    EXPECT_EQ(Number(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), 0);  // set to the written width
  }
}

// Every way a packet names the place goes, in any namespace and either form; what is not about
// the place stays byte for byte.
TEST(XmpForOutputTest, DropLocationTakesOutEveryPositionAndPlaceName) {
  const std::string head = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\"";
  const std::string tail = "</rdf:Description></rdf:RDF></x:xmpmeta>";
  struct TCase {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"attributes of many namespaces", head + " xmp:Label=\"a\" exif:GPSLatitude=\"46,7.4N\"\n drone-dji:GpsLongitude='7.6'"
                                            " drone-dji:AbsoluteAltitude=\"+1.5\" drone-dji:GpsLongtitude=\"7\" dc:format=\"x\">" + tail,
       head + " xmp:Label=\"a\" dc:format=\"x\">" + tail},
      {"elements, empty and nested structures",
       head + "><exif:GPSAltitude>1/1</exif:GPSAltitude><exif:GPSAltitudeRef/><xmp:Rating>3</xmp:Rating>"
              "<Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><Iptc4xmpExt:City>Z</Iptc4xmpExt:City>"
              "</rdf:li></rdf:Bag></Iptc4xmpExt:LocationShown>" + tail,
       head + "><xmp:Rating>3</xmp:Rating>" + tail},
      {"place names", head + " photoshop:City=\"Z\" photoshop:State=\"W\" photoshop:Country=\"S\" Iptc4xmpCore:Location=\"G\""
                             " Iptc4xmpCore:CountryCode=\"CH\" photoshop:Credit=\"c\">" + tail,
       head + " photoshop:Credit=\"c\">" + tail},
      {"a subject's place in the frame is no location", head + " exif:SubjectLocation=\"1 2\">" + tail,
       head + " exif:SubjectLocation=\"1 2\">" + tail},
      {"cut off inside a location element", head + "><xmp:Rating>3</xmp:Rating><exif:GPSLatitude>46",
       head + "><xmp:Rating>3</xmp:Rating>"},
  };
  TExifChanges changes;
  changes.DropLocation = true;
  for (const auto& c : cases) EXPECT_EQ(XmpForOutput(c.in, changes), c.out) << c.name;
}

// A UTF-16 packet (as some Windows tools write it) is given to every container as UTF-8, and
// its location goes as in any other.
TEST(XmpForOutputTest, Utf16PacketsBecomeUtf8) {
  const std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description xmp:Label=\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7\""
                           " exif:GPSLatitude=\"46\"/></x:xmpmeta>";
  // UTF-16 by hand: every character here is one unit but the camera, a surrogate pair.
  auto utf16 = [&](bool big) {
    std::string out = big ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    auto unit = [&](unsigned u) {
      out += big ? std::string{char(u >> 8), char(u)} : std::string{char(u), char(u >> 8)};
    };
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) unit(c);
      else if (c == 0xC3) unit(0xC0 | (static_cast<unsigned char>(text[++i]) & 0x3F));
      else { unit(0xD83D); unit(0xDCF7); i += 3; }
    }
    return out;
  };
  TExifChanges keep;
  TExifChanges drop;
  drop.DropLocation = true;
  for (const bool big : {true, false}) {
    EXPECT_EQ(XmpForOutput(utf16(big), keep), text) << big;
    EXPECT_EQ(XmpForOutput(utf16(big), drop).find("GPS"), std::string::npos) << big;
  }
  EXPECT_EQ(XmpForOutput(text, keep), text);  // UTF-8 stays as it is
}

// Photoshop resources lose the IPTC place names (and the digest that no longer fits), nothing else.
TEST(PhotoshopForOutputTest, DropLocationTakesThePlaceNamesOutOfIptc) {
  auto dataset = [](int number, const std::string& value) {
    return std::string{'\x1C', '\x02', char(number), char(value.size() >> 8), char(value.size())} + value;
  };
  auto resource = [](unsigned id, const std::string& data) {
    std::string r = "8BIM" + std::string{char(id >> 8), char(id)} + std::string(2, '\0');
    for (int shift = 24; shift >= 0; shift -= 8) r += char(data.size() >> shift);
    return r + data + (data.size() % 2 ? std::string(1, '\0') : "");
  };
  const std::string kept = dataset(0, std::string("\0\4", 2)) + dataset(25, "keyword") + dataset(120, "caption");
  const std::string iptc = dataset(0, std::string("\0\4", 2)) + dataset(90, "Zermatt") + dataset(25, "keyword") +
                           dataset(92, "Gornergrat") + dataset(95, "Wallis") + dataset(101, "Switzerland") +
                           dataset(100, "CHE") + dataset(120, "caption");
  const std::string other = resource(0x03ED, std::string(16, '\1'));
  const std::string resources = other + resource(0x0404, iptc) + resource(0x0425, std::string(16, '\2'));
  TExifChanges changes;
  EXPECT_EQ(PhotoshopForOutput(resources, changes), resources);
  changes.DropLocation = true;
  EXPECT_EQ(PhotoshopForOutput(resources, changes), other + resource(0x0404, kept));
  // A record that does not parse cannot be cleaned, so it goes whole.
  EXPECT_EQ(PhotoshopForOutput(other + resource(0x0404, iptc.substr(0, 9)), changes), other);
}

// A maker note moved within a TIFF structure: offsets counted from the structure's start follow
// it, offsets counted from the note stay, and a note with a value outside itself cannot move.
TEST(MoveMakerNoteTest, FollowsOnlyWhatCountsFromTheStructure) {
  for (const bool motorola : {false, true}) {
    SCOPED_TRACE(motorola ? "Motorola" : "Intel");
    const TTiffBuilder t(motorola);
    // One directory of two entries, the second's 8-byte value stored after the directory.
    auto note = [&](const std::string& head, uint32_t valueOffset) {
      return head + t.U16(2) + t.U16(1) + t.U16(3) + t.U32(1) + t.U16(7) + t.U16(0) + t.U16(2) + t.U16(2) +
             t.U32(8) + t.U32(valueOffset) + t.U32(0) + "ABCDEFG";
    };
    const uint32_t from = 1000, to = 5000;
    const uint32_t valueAt = 2 + 24 + 4;  // within the note
    std::string canon = note("", from + valueAt);
    EXPECT_TRUE(MoveMakerNote(canon, motorola, from, to));
    EXPECT_EQ(canon, note("", to + valueAt));
    std::string olympus = note(std::string("OLYMP\0\1\0", 8), from + 8 + valueAt);
    EXPECT_TRUE(MoveMakerNote(olympus, motorola, from, to));
    EXPECT_EQ(olympus, note(std::string("OLYMP\0\1\0", 8), to + 8 + valueAt));
    std::string own = note(std::string("FUJIFILM", 8), 8 + valueAt);  // counted from the note
    EXPECT_TRUE(MoveMakerNote(own, motorola, from, to));
    EXPECT_EQ(own, note(std::string("FUJIFILM", 8), 8 + valueAt));
    std::string outside = note("", 40000);
    EXPECT_FALSE(MoveMakerNote(outside, motorola, from, to));
    std::string garbage(40, '\xEE');
    EXPECT_FALSE(MoveMakerNote(garbage, motorola, from, to));
  }
}

// A Minolta note's preview lived in the JPEG's trailer, which no output carries: the pair of
// tags that points there goes from the note, every other entry stays. A preview inside the
// block, or another maker's tag of that number, is left alone.
TEST(ExifForOutputTest, MinoltaPreviewOutsideTheBlockIsTakenOut) {
  struct TCase {
    const char* name;
    const char* make;
    bool inside;
    bool dropped;
  } cases[] = {
      {"preview in the trailer", "Minolta Co., Ltd.", false, true},
      {"Konica Minolta", "KONICA MINOLTA", false, true},
      {"preview inside the block", "Minolta Co., Ltd.", true, false},
      {"another maker", "Kavlo", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTiffBuilder t(true);
    const uint32_t ifd0 = t.Directory({t.Ascii(0x010F, c.make), t.Pointer(0x8769)});
    const uint32_t exif = t.Directory({t.Pointer(0x927C, 7)});
    t.Point(ifd0, 0x8769, exif);
    const uint32_t note = t.Directory({t.Bytes(0x0000, 7, "MLT0"), t.Long(0x0088, c.inside ? 8 : 90000),
                                       t.Long(0x0089, 16), t.Short(0x0100, {3})});
    t.Point(exif, 0x927C, note, t.End() - note);
    const std::string out = ExifForOutput(t.Block, {});
    ASSERT_EQ(out.size(), t.Block.size());
    const TTiffBuilder order(true);
    const std::string entries = out.substr(note, 2);
    EXPECT_EQ(entries, order.U16(c.dropped ? 2 : 4));
    if (c.dropped) {
      EXPECT_EQ(out.substr(note + 2, 2), order.U16(0x0000));
      EXPECT_EQ(out.substr(note + 14, 2), order.U16(0x0100));
    } else {
      EXPECT_EQ(out.substr(note, 50), t.Block.substr(note, 50));
    }
  }
}

}  // namespace
}  // namespace kavlo
