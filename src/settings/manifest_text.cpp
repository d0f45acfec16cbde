// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/manifest_text.h"

#include <cstdio>
#include <iterator>

#include "platform/exception.h"
#include "platform/file_io.h"

namespace kavlo {

namespace {

// Keeps the file well-formed and on its 22 lines whatever the two texts hold.
std::string XmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Each source byte is handled once, so the '&' that begins a reference is not escaped again.
  // UTF-8 sequences pass through unchanged, as their bytes never equal an ASCII character.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // A raw line break would add a line to the file, and inside the name attribute an XML parser
      // would read it as a blank.
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string ManifestText(const std::string& name, const std::string& description) {
  // The two null slots are at indexes 4 and 8, which the loop below tests by number. Adding or
  // removing a line before either one means changing those numbers too, or a null pointer would be
  // appended as text.
  const char* const lines[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"",
      "manifestVersion=\"1.0\">",
      "<assemblyIdentity",
      nullptr,  // name
      "processorArchitecture=\"x86\"",
      "version=\"1.0.0.0\"",
      "type=\"win32\"/>",
      nullptr,  // description
      "<dependency>",
      "<dependentAssembly>",
      "<assemblyIdentity",
      "type=\"win32\"",
      "name=\"Microsoft.Windows.Common-Controls\"",
      "version=\"6.0.0.0\"",
      "processorArchitecture=\"x86\"",
      "publicKeyToken=\"6595b64144ccf1df\"",
      "language=\"*\"",
      "/>",
      "</dependentAssembly>",
      "</dependency>",
      "</assembly>",
  };
  std::string text;
  for (size_t i = 0; i < std::size(lines); ++i) {
    if (i == 4)
      text += "name=\"" + XmlText(name) + "\"";
    else if (i == 8)
      text += "<description>" + XmlText(description) + "</description>";
    else
      text += lines[i];
    text += "\r\n";
  }
  return text;
}

// The suffix follows the complete file name, so "/opt/app.exe" gives "/opt/app.exe.manifest" with
// the old extension kept.
std::string ManifestFileNameFor(const std::string& executablePath) { return executablePath + ".manifest"; }

bool WriteManifestFile(const std::string& fileName, const std::string& name, const std::string& description) {
  const std::string text = ManifestText(name, description);
  try {
    TSafeFileWriter writer(fileName);
    // A failed write becomes an exception so that it skips Commit and is reported by the same
    // handler as the writer's own errors.
    if (!writer.Write(text.data(), text.size())) throw Exception("Stream write error");
    writer.Commit();
  } catch (const Exception& e) {
    std::fprintf(stderr, "kavlo: %s not written: %s\n", fileName.c_str(), e.what());
    return false;
  }
  return true;
}

}  // namespace kavlo
