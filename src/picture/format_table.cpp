// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/format_table.h"

#include <algorithm>

#include "picture/bitmap_files.h"
#include "picture/gif_files.h"
#include "picture/heif_files.h"
#include "picture/pdf_files.h"
#include "picture/svg_files.h"
#include "picture/jxl_files.h"
#include "picture/raw_files.h"
#include "picture/tiff_files.h"
#include "picture/webp_files.h"
#include "picture/zujpg.h"
#include "picture/zupng.h"
#include "picture/zutga.h"
#include "platform/paths.h"

namespace kavlo {

namespace {

// Holds the fixed table of format records and answers questions about it by walking it from the
// front, so when two records match, the earlier one wins. Lookups by name reduce the file name to
// its upper-case extension and compare it with the words of a record's list, while lookup by
// content asks each record's own signature test. ReadingFormat then settles between those two
// answers. The remaining functions collect extensions, MIME types and display names in table
// order.
const TPictureFormat* const kFormats[] = {
    &kBitmapFormat, &kJpegFormat, &kTargaFormat, &kPngFormat, &kWebPFormat,
    &kTiffFormat,   &kGifFormat,  &kHeifFormat,  &kAvifFormat, &kJxlFormat,
    &kCameraRawFormat,
    &kSvgFormat,    &kPdfFormat,
};

// Only the list's words are upper-cased here, so the caller must pass the extension already in
// upper case.
bool ListHas(const char* list, const std::string& upperExtension) {
  if (upperExtension.empty()) return false;
  for (const std::string& word : RecordWords(list))
    if (UpperCaseAscii(word) == upperExtension) return true;
  return false;
}

// Keeps the first occurrence's place; the comparison is exact, so words differing in case both
// stay.
void AddOnce(std::vector<std::string>& list, const std::string& word) {
  if (std::find(list.begin(), list.end(), word) == list.end()) list.push_back(word);
}

}  // namespace

std::span<const TPictureFormat* const> PictureFormats() { return kFormats; }

std::vector<std::string> RecordWords(const char* list) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = list; p != nullptr; ++p) {
    // The terminator closes a word just as a space does, so ".tif .tiff" gives ".tif" at the space
    // and ".tiff" at the end. A null list gives no words.
    if (*p == ' ' || *p == '\0') {
      // Doubled, leading or trailing spaces add no empty words.
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

const TPictureFormat* PictureFormatById(const std::string& id) {
  for (const TPictureFormat* format : kFormats)
    if (id == format->Id) return format;
  return nullptr;
}

const TPictureFormat* PictureFormatOfName(const std::string& fileName) {
  const std::string ext = UpperCaseAscii(ExtractFileExt(fileName));
  for (const TPictureFormat* format : kFormats)
    if (ListHas(format->Extensions, ext)) return format;
  return nullptr;
}

const TPictureFormat* PictureFormatOfContent(const uint8_t* data, size_t size) {
  for (const TPictureFormat* format : kFormats)
    if (format->IsContent != nullptr && format->IsContent(data, size)) return format;
  return nullptr;
}

const TPictureFormat* ReadingFormat(const TPictureFormat* named, const TPictureFormat* content) {
  // Without a recognised signature the name decides, so the result is null only when both
  // arguments are. Container is compared by address and must point to the very record in the
  // table.
  if (content == nullptr || (named != nullptr && named->Container == content)) return named;
  return content;
}

const TPictureFormat* WritableFormatOfName(const std::string& fileName) {
  const std::string ext = UpperCaseAscii(ExtractFileExt(fileName));
  // SaveExtensions is consulted only for formats that have a Save function, and it may differ from
  // the Extensions used for reading.
  for (const TPictureFormat* format : kFormats)
    if (format->Save != nullptr && ListHas(format->SaveExtensions, ext)) return format;
  return nullptr;
}

std::vector<std::string> ReadableExtensions() {
  std::vector<std::string> list;
  for (const TPictureFormat* format : kFormats)
    for (const std::string& word : RecordWords(format->Extensions)) AddOnce(list, word);
  return list;
}

std::vector<std::string> ReadableMimeTypes() {
  std::vector<std::string> list;
  for (const TPictureFormat* format : kFormats)
    for (const std::string& word : RecordWords(format->MimeTypes)) AddOnce(list, word);
  return list;
}

std::string FormatNamesText(TFormatSelection which, const std::string& lastJoin) {
  std::vector<std::string> names;
  for (const TPictureFormat* format : kFormats) {
    if (which == TFormatSelection::Writable && !format->Save) continue;
    if (which == TFormatSelection::Animated && !format->Animation) continue;
    std::string name = format->DisplayName;
    const std::string suffix = " files";
    // The strict size test keeps a name that is nothing but the suffix from becoming empty.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      name.erase(name.size() - suffix.size());
    names.push_back(name);
  }
  std::string text;
  // With " and " as lastJoin, three names give "A, B and C", two give "A and B", and one stands
  // alone because the first-name test comes before the last-name test.
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? lastJoin : ", ") + names[i];
  return text;
}

}  // namespace kavlo
