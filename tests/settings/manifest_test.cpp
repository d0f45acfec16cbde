// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/manifest_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"

namespace kavlo {
namespace {

using test::ReadText;
using test::TempDir;

// Pins the manifest text and the way it reaches the disk. kExpected is the complete output for one
// name and description, and the first test compares the written file with it, both for a new file
// and for one that replaces older content. The other tests look at escaping and line structure
// through ManifestText, at the file name derived from the executable path, and at failed writes,
// which are reported by the return value.
const char kExpected[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"\r\n"
    "manifestVersion=\"1.0\">\r\n"
    "<assemblyIdentity\r\n"
    "name=\"kavlo\"\r\n"
    "processorArchitecture=\"x86\"\r\n"
    "version=\"1.0.0.0\"\r\n"
    "type=\"win32\"/>\r\n"
    "<description>KAVLO picture converter</description>\r\n"
    "<dependency>\r\n"
    "<dependentAssembly>\r\n"
    "<assemblyIdentity\r\n"
    "type=\"win32\"\r\n"
    "name=\"Microsoft.Windows.Common-Controls\"\r\n"
    "version=\"6.0.0.0\"\r\n"
    "processorArchitecture=\"x86\"\r\n"
    "publicKeyToken=\"6595b64144ccf1df\"\r\n"
    "language=\"*\"\r\n"
    "/>\r\n"
    "</dependentAssembly>\r\n"
    "</dependency>\r\n"
    "</assembly>\r\n";

TEST(ManifestTest, TwentyTwoLinesByteForByte) {
  TempDir dir;
  const std::string path = dir.File("kavlo.manifest");
  ASSERT_TRUE(WriteManifestFile(path, "kavlo", "KAVLO picture converter"));
  EXPECT_EQ(ReadText(path), kExpected);

  // A hand-edited manifest is replaced whole by the fixed text.
  test::WriteBytes(path, std::vector<uint8_t>(5000, 'x'));
  // The 5000 bytes are longer than the manifest, so a write that did not truncate would leave a
  // tail of x after the last line.
  ASSERT_TRUE(WriteManifestFile(path, "kavlo", "KAVLO picture converter"));
  EXPECT_EQ(ReadText(path), kExpected);
}

TEST(ManifestTest, TextsStayOnTheirLinesAndKeepTheFileWellFormed) {
  std::string text = ManifestText("a\"b", "x<y>&\r\nz");
  // The line breaks in the searched text prove that the attribute has a line to itself.
  EXPECT_NE(text.find("\r\nname=\"a&quot;b\"\r\n"), std::string::npos);
  // CR and LF inside the description become character references, so the caller's text cannot add
  // a line.
  EXPECT_NE(text.find("\r\n<description>x&lt;y&gt;&amp;&#13;&#10;z</description>\r\n"), std::string::npos);
  size_t lines = 0;
  for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2) ++lines;
  // The same count as in kExpected, although the description contained a line break.
  EXPECT_EQ(lines, 22u);
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

TEST(ManifestTest, NamedAfterTheWholeExecutableName) {
  EXPECT_EQ(ManifestFileNameFor("/opt/k/kavlo"), "/opt/k/kavlo.manifest");
  // The suffix is appended and ".exe" stays, unlike the settings file name, where the extension is
  // replaced.
  EXPECT_EQ(ManifestFileNameFor("/x/convert.exe"), "/x/convert.exe.manifest");
}

TEST(ManifestTest, FailedWriteGivesFalseWithoutThrowing) {
  TempDir dir;
  EXPECT_FALSE(WriteManifestFile(dir.File("none/kavlo.manifest"), "kavlo", "d"));
  EXPECT_FALSE(WriteManifestFile(dir.Path().string(), "kavlo", "d"));
  // The first path lacks its parent folder and the second is itself a folder; neither attempt may
  // create that parent or leave a partial file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace kavlo
