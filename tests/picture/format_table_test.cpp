// SPDX-License-Identifier: GPL-3.0-or-later
// The picture format table checked against itself, against the desktop's MIME database and
// against the files the build derives from it: every extension reads, every writer writes what
// its record says, and the menu entry and the completion offer exactly the table.
#include "picture/format_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/dng_fixture.h"
#include "common/test_support.h"
#include "picture/picture_files.h"
#include "platform/paths.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;


// A sample file of each read-only format (writable ones are written by their own writer).
const std::map<std::string, std::string> kReadOnlySamples = {{"gif", "gif_plain.gif"}, {"heif", "heic_rgb.heic"}, {"svg", "svg_icon.svg"}, {"pdf", "pdf_two_sizes.pdf"}};

TBitmap Pattern(TPixelFormat format) {
  TBitmap picture;
  picture.SetPixelFormat(format);
  picture.SetSize(17, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x)
      // Smooth colours (lossy writers halve the chroma), a busy alpha.
      picture.SetPixelBGRA(x, y, uint32_t((x * 29 + y * 7) % 256) << 24 | uint32_t(x * 12) << 16 |
                                     uint32_t(y * 24) << 8 | uint32_t(200 - x * 5));
  return picture;
}

int WorstDifference(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 256;
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a.PixelBGRA(x, y) >> shift) & 255) - int((b.PixelBGRA(x, y) >> shift) & 255)));
  return worst;
}

std::string Output(const std::string& command) {
  std::string text = test::CommandOutput(command);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool Has(const char* list, const std::string& word) {
  for (const std::string& w : RecordWords(list))
    if (w == word) return true;
  return false;
}

// A sample of the format's files, in the format itself.
std::vector<uint8_t> Sample(const TPictureFormat& format, const TempDir& dir) {
  if (format.Save == nullptr) {
    if (format.Id == std::string("raw")) return test::MakeDng({});
    const auto sample = kReadOnlySamples.find(format.Id);
    if (sample == kReadOnlySamples.end()) {
      ADD_FAILURE() << "no sample of the read-only format " << format.Id;
      return {};
    }
    return ReadBytes(test::PictureFixture(sample->second));
  }
  const std::string file = dir.File(std::string("sample_") + format.Id);
  format.Save(Pattern(pf24bit), file, TSaveRequest{});
  return ReadBytes(file);
}

TEST(FormatTable, RecordsAreWholeAndDoNotOverlap) {
  std::set<std::string> ids, extensions, mimeTypes;
  for (const TPictureFormat* format : PictureFormats()) {
    SCOPED_TRACE(format->Id);
    EXPECT_TRUE(ids.insert(format->Id).second) << "Id twice";
    EXPECT_NE(std::string(format->DisplayName), "");
    EXPECT_NE(format->Load, nullptr);
    ASSERT_FALSE(RecordWords(format->Extensions).empty());
    for (const std::string& ext : RecordWords(format->Extensions)) {
      EXPECT_EQ(ext[0], '.') << ext;
      EXPECT_EQ(ext.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << ext;
      EXPECT_TRUE(extensions.insert(ext).second) << ext << " in two records";
    }
    for (const std::string& type : RecordWords(format->MimeTypes)) {
      EXPECT_TRUE(type.rfind("image/", 0) == 0 || type == "application/pdf") << type;
      EXPECT_TRUE(mimeTypes.insert(type).second) << type << " in two records";
    }
    if (format->Save != nullptr) {
      ASSERT_FALSE(RecordWords(format->SaveExtensions).empty());
      for (const std::string& ext : RecordWords(format->SaveExtensions)) EXPECT_TRUE(Has(format->Extensions, ext)) << ext;
    } else {
      EXPECT_TRUE(RecordWords(format->SaveExtensions).empty());
      EXPECT_FALSE(format->Quality || format->Lossless || format->Alpha || format->Metadata != 0);
    }
    EXPECT_TRUE(!format->SafeQuality || format->Quality);
  }
}

// The desktop offers a program for a MIME type under every name its database gives the type, so
// a record must read every one of them (else the menu entry offers files the program refuses).
TEST(FormatTable, EveryNameTheMimeDatabaseGivesItsTypesIsRead) {
  std::ifstream globs("/usr/share/mime/globs2");
  if (!globs) GTEST_SKIP() << "no shared MIME database here";
  std::string line;
  int checked = 0;
  while (std::getline(globs, line)) {
    // weight:type:glob[:flags]
    std::istringstream fields(line);
    std::string weight, type, glob;
    if (line.empty() || line[0] == '#' || !std::getline(fields, weight, ':') || !std::getline(fields, type, ':') ||
        !std::getline(fields, glob, ':') || glob.rfind("*.", 0) != 0)
      continue;
    for (const TPictureFormat* format : PictureFormats()) {
      if (!Has(format->MimeTypes, type)) continue;
      ++checked;
      const std::string ext = glob.substr(1);
      EXPECT_TRUE(Has(format->Extensions, ext)) << type << " is also " << glob << ": the " << format->Id
                                                << " record does not read it";
      EXPECT_EQ(PictureFormatOfName("x" + ext), format) << glob;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(FormatTable, EveryExtensionReadsInAnyCase) {
  TempDir dir;
  for (const TPictureFormat* format : PictureFormats()) {
    SCOPED_TRACE(format->Id);
    const std::vector<uint8_t> bytes = Sample(*format, dir);
    for (const std::string& ext : RecordWords(format->Extensions)) {
      for (const std::string& name : {"a" + ext, "b" + UpperCaseAscii(ext)}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsReadablePictureName(name));
        WriteBytes(dir.Path() / name, bytes);
        TBitmap picture;
        EXPECT_TRUE(LoadPictureFile(dir.File(name), picture)) << LoadFailureReason();
        EXPECT_FALSE(picture.Empty());
      }
    }
  }
  for (const char* name : {"a.txt", "a", "a.jpg.txt", "jpg", "a.jpgx"}) EXPECT_FALSE(IsReadablePictureName(name)) << name;
}

// Each writer writes its own format, recognised as one of its record's MIME types by file(1),
// and reads back: exactly when lossless, alpha kept when the record says so.
TEST(FormatTable, EveryWriterWritesWhatItsRecordSays) {
  TempDir dir;
  const bool haveFile = std::system("command -v file >/dev/null 2>&1") == 0;
  for (const TPictureFormat* format : PictureFormats()) {
    if (format->Save == nullptr) continue;
    SCOPED_TRACE(format->Id);
    for (const TPixelFormat pixels : {pf24bit, pf32bit}) {
      const TBitmap picture = Pattern(pixels);
      const std::string file = dir.File(std::string(pixels == pf32bit ? "alpha" : "plain") +
                                        RecordWords(format->SaveExtensions)[0]);
      ASSERT_TRUE(SavePictureFileAs(*format, file, picture, TSaveRequest{}));
      EXPECT_EQ(PictureFormatOfContent(ReadBytes(file).data(), ReadBytes(file).size()),
                format->IsContent != nullptr ? format : nullptr);
      if (haveFile) {
        const std::string type = Output("file --brief --mime-type '" + file + "'");
        EXPECT_TRUE(Has(format->MimeTypes, type)) << "file(1) says " << type;
      }
      TBitmap back;
      ASSERT_TRUE(LoadPictureFile(file, back)) << LoadFailureReason();
      if (pixels == pf32bit) {
        if (format->Alpha) {
          EXPECT_EQ(back.PixelFormat(), pf32bit);
        }
        // Lossy writers may change the colour of nearly transparent pixels at will.
        // A palette keeps alpha all or nothing.
        if (!format->Alpha || format->Quality || format->Palette) continue;
      }
      EXPECT_LE(WorstDifference(back, picture), format->Quality || format->Palette ? 48 : 0);
    }
  }
}

// A save by name writes only under a record's SaveExtensions (".JPEG" is not one, as before).
TEST(FormatTable, SaveByNameTakesOnlyTheWrittenExtensions) {
  TempDir dir;
  const TBitmap picture = Pattern(pf24bit);
  for (const char* name : {"a.jpg", "a.JPG", "a.tif", "a.tiff", "a.bmp", "a.png", "a.tga", "a.webp", "a.avif", "a.gif"})
    EXPECT_TRUE(SavePictureFileAs(dir.File(name), picture)) << name;
  for (const char* name : {"b.jpeg", "b.jpe", "b.dib", "b.heic", "b.avifs", "b.txt", "b"}) {
    EXPECT_FALSE(SavePictureFileAs(dir.File(name), picture)) << name;
    EXPECT_FALSE(fs::exists(dir.File(name))) << name;
  }
}

// The files the build fills from the table: the menu entry's MimeType=, the metainfo's media
// types and the completion's extension pattern.
TEST(FormatTable, InstalledFilesOfferExactlyTheTable) {
  std::string desktopTypes, metainfo, pattern;
  for (const std::string& type : ReadableMimeTypes()) {
    desktopTypes += type + ";";
    metainfo += "<mediatype>" + type + "</mediatype>";
  }
  for (const std::string& ext : ReadableExtensions()) {
    pattern += pattern.empty() ? "" : "|";
    for (char c : ext.substr(1)) pattern += std::isalpha(static_cast<unsigned char>(c)) ? std::string("[") + c + char(std::toupper(c)) + "]" : std::string(1, c);
  }
  const fs::path data = fs::path(KAVLO_BINARY_DIR) / "data";

  const std::vector<uint8_t> completion = ReadBytes(data / "kavlo-batch.bash");
  EXPECT_NE(std::string(completion.begin(), completion.end()).find("_filedir '@(" + pattern + ")'"), std::string::npos)
      << pattern;

  const fs::path desktop = data / (std::string(KAVLO_APP_ID) + ".desktop");
  if (!fs::exists(desktop)) GTEST_SKIP() << "the window is not built: no menu entry";
  std::ifstream entry(desktop);
  std::string line, mimeLine;
  while (std::getline(entry, line))
    if (line.rfind("MimeType=", 0) == 0) mimeLine = line;
  EXPECT_EQ(mimeLine, "MimeType=" + desktopTypes);

  const std::vector<uint8_t> bytes = ReadBytes(data / (std::string(KAVLO_APP_ID) + ".metainfo.xml"));
  std::string xml(bytes.begin(), bytes.end()), found;
  for (size_t at = xml.find("<mediatype>"); at != std::string::npos; at = xml.find("<mediatype>", at + 1))
    found += xml.substr(at, xml.find("</mediatype>", at) + 12 - at);
  EXPECT_EQ(found, metainfo);
}

// The package's description, written by hand in debian/control (dpkg reads it before any build),
// names the formats as the table does; a format added to the table fails here until it is named,
// in lines lintian takes.
TEST(FormatTable, PackageDescriptionNamesTheTablesFormats) {
  std::ifstream control(fs::path(KAVLO_SOURCE_DIR) / "debian/control");
  ASSERT_TRUE(control) << "no debian/control";
  std::string line, description;
  bool inside = false;
  while (std::getline(control, line)) {
    if (line.rfind("Description:", 0) == 0) inside = true;
    else if (inside && !line.empty() && line[0] == ' ') {
      // lintian's limit for a line of the long description
      EXPECT_LE(line.size(), 80u) << line;
      description += line.substr(1) + " ";
    } else if (inside) {
      break;
    }
  }
  for (const std::string& expected :
       {"It reads " + FormatNamesText(TFormatSelection::Readable, " and ") + " pictures,",
        "writes " + FormatNamesText(TFormatSelection::Writable, " or ") + ",",
        FormatNamesText(TFormatSelection::Animated, " and ") + " animations stay animated."})
    EXPECT_NE(description.find(expected), std::string::npos) << expected << "\nin: " << description;
}

}  // namespace
}  // namespace kavlo
