// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/source_parts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "picture/format_table.h"
#include "picture/heif_files.h"
#include "picture/tiff_files.h"
#include "picture/zujpg.h"

namespace kavlo {

namespace {

// The array is 29 bytes long, 28 characters and the zero; comparing and skipping sizeof bytes
// takes in that zero, so the packet starts right after it.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // with its terminating zero

struct TJpegHead {
  std::string Xmp;
  bool Mpf = false;  // an APP2 "MPF" segment: more pictures follow the first
};

// The segments before the first scan: that is where XMP and MPF live. Every length is checked
// against the bytes left.
TJpegHead ReadJpegHead(const uint8_t* data, size_t size) {
  // Whatever stops the walk, the fields found so far are returned; data that does not start with
  // the JPEG marker gives an empty packet and Mpf false.
  TJpegHead head;
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return head;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) break;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    // The length counts its own two bytes but not the marker's. With 00 10 it is 16: the body is
    // 14 bytes and the next marker stands 18 bytes after this one.
    const size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
    if (length < 2 || at + 2 + length > size) break;
    const uint8_t* body = data + at + 4;
    const size_t bodySize = length - 2;
    // The size test comes first, so the comparison stays inside the segment and at least one byte
    // of packet is left. The first packet found is kept.
    if (marker == 0xE1 && bodySize > sizeof kXmpSignature &&
        std::memcmp(body, kXmpSignature, sizeof kXmpSignature) == 0 && head.Xmp.empty()) {
      head.Xmp.assign(reinterpret_cast<const char*>(body) + sizeof kXmpSignature, bodySize - sizeof kXmpSignature);
    } else if (marker == 0xE2 && bodySize >= 4 && std::memcmp(body, "MPF", 4) == 0) {
      head.Mpf = true;
    }
    at += 2 + length;
  }
  return head;
}

// The cast matters: XMP may hold bytes above 127, and isalnum is undefined for a negative char.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.'; }

// The number that follows name as an attribute (name="123") or an element (<name>123<).
size_t NumberAfter(std::string_view text, std::string_view name, size_t from = 0) {
  size_t at = text.find(name, from);
  while (at != std::string_view::npos) {
    size_t p = at + name.size();
    // A longer name that merely begins with this one fails here, and the search goes on to the
    // next occurrence.
    if (p < text.size() && (text[p] == '=' || text[p] == '>')) {
      ++p;
      if (p < text.size() && (text[p] == '"' || text[p] == '\'')) ++p;
      size_t value = 0;
      bool digits = false;
      // The limit stops the digits before the multiplication can overflow 64 bits.
      while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && value < (size_t{1} << 40)) {
        value = value * 10 + static_cast<size_t>(text[p] - '0');
        digits = true;
        ++p;
      }
      if (digits) return value;
    }
    at = text.find(name, at + 1);
  }
  return 0;
}

// The Length of the Container:Directory item whose Semantic is semantic (0: none).
size_t ContainerItemLength(std::string_view xmp, std::string_view semantic) {
  const std::string wanted = "Semantic=\"" + std::string(semantic) + "\"";
  const size_t at = xmp.find(wanted);
  if (at == std::string_view::npos) return 0;
  // The search is confined to the tag around the match, so Item:Length may stand before or after
  // Semantic, and a neighbouring item's length is not taken.
  const size_t open = xmp.rfind('<', at);
  const size_t close = xmp.find('>', at);
  if (open == std::string_view::npos || close == std::string_view::npos) return 0;
  return NumberAfter(xmp.substr(open, close - open + 1), "Item:Length");
}

size_t MotionVideoBytes(const std::string& xmp, size_t fileSize) {
  // The single offset attribute is tried first; the directory is consulted only when that gives 0.
  size_t length = NumberAfter(xmp, "GCamera:MicroVideoOffset");
  if (length == 0 && (xmp.find("MotionPhoto") != std::string::npos))
    length = ContainerItemLength(xmp, "MotionPhoto");
  // The video must leave the picture something before it.
  return length > 0 && length < fileSize ? length : 0;
}

// Searches the whole file, since the second picture's XMP lies beyond the first scan, where
// ReadJpegHead stops.
bool Contains(const uint8_t* data, size_t size, std::string_view what) {
  return std::string_view(reinterpret_cast<const char*>(data), size).find(what) != std::string_view::npos;
}

// Removes every property whose name starts with prefix: attributes (prefix...="...") and
// elements (<prefix...>...</prefix...>, or <prefix.../>).
std::string WithoutProperties(std::string xmp, std::string_view prefix) {
  size_t at = 0;
  while ((at = xmp.find(prefix, at)) != std::string::npos) {
    // The prefix is extended to the full name, so GCamera:MicroVideo also removes
    // GCamera:MicroVideoOffset.
    size_t nameEnd = at + prefix.size();
    while (nameEnd < xmp.size() && IsNameChar(xmp[nameEnd]) && xmp[nameEnd] != '.') ++nameEnd;
    const std::string name = xmp.substr(at, nameEnd - at);
    if (at > 0 && xmp[at - 1] == '<') {
      const size_t tagEnd = xmp.find('>', nameEnd);
      if (tagEnd == std::string::npos) break;
      size_t end = tagEnd + 1;
      if (xmp[tagEnd - 1] != '/') {
        const size_t closing = xmp.find("</" + name + ">", tagEnd);
        if (closing == std::string::npos) break;
        // The 3 covers the "</" and ">" around the name.
        end = closing + name.size() + 3;
      }
      xmp.erase(at - 1, end - (at - 1));
      at = at - 1;
    } else if (at > 0 && std::isspace(static_cast<unsigned char>(xmp[at - 1])) && nameEnd + 1 < xmp.size() &&
               xmp[nameEnd] == '=' && (xmp[nameEnd + 1] == '"' || xmp[nameEnd + 1] == '\'')) {
      // The value ends at the same kind of quote that opened it; without one the rest of the text
      // is left as it is.
      const size_t valueEnd = xmp.find(xmp[nameEnd + 1], nameEnd + 2);
      if (valueEnd == std::string::npos) break;
      // The space before the attribute goes with it: <a hdrgm:V="1" b="2"/> becomes <a b="2"/>.
      size_t start = at;
      while (start > 0 && std::isspace(static_cast<unsigned char>(xmp[start - 1]))) --start;
      xmp.erase(start, valueEnd + 1 - start);
      at = start;
    } else {
      // Neither an element's start nor an attribute, such as a stray closing tag: stepping past it
      // keeps the loop moving.
      at = nameEnd;
    }
  }
  return xmp;
}

}  // namespace

std::string JpegXmpPacket(const uint8_t* data, size_t size) { return ReadJpegHead(data, size).Xmp; }

TSourceParts SurveySourceParts(const uint8_t* data, size_t size) {
  TSourceParts parts;
  if (kJpegFormat.IsContent(data, size)) {
    const TJpegHead head = ReadJpegHead(data, size);
    parts.Jpeg = true;
    parts.VideoBytes = MotionVideoBytes(head.Xmp, size);
    // Ultra HDR names its gain map in the first picture's XMP; Apple's says so in the second's.
    parts.GainMap = head.Mpf && (head.Xmp.find("hdrgm:") != std::string::npos ||
                                 head.Xmp.find("Semantic=\"GainMap\"") != std::string::npos ||
                                 Contains(data, size, "urn:com:apple:photo:2020:aux:hdrgainmap"));
  } else if (const TPictureFormat* format = PictureFormatOfContent(data, size); format && format->PageCount) {
    // PageCount gives 0 for a file it cannot read, which still counts as one page.
    parts.Pages = std::max(1, format->PageCount(data, size));
  } else if (kHeifFormat.IsContent(data, size) || kAvifFormat.IsContent(data, size)) {
    parts.GainMap = HEIFHasGainMap(data, size);
  }
  return parts;
}

// The directory is removed as a whole element, with every item inside it.
std::string XmpWithoutMotionPhoto(const std::string& xmp) {
  std::string out = WithoutProperties(xmp, "GCamera:MicroVideo");
  out = WithoutProperties(out, "GCamera:MotionPhoto");
  return WithoutProperties(out, "Container:Directory");
}

std::string XmpWithoutGainMap(const std::string& xmp) { return WithoutProperties(xmp, "hdrgm:"); }

}  // namespace kavlo
