// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every list the front ends share: target formats, operations, smoothing levels and the JPEG
// quality list. The enum values are the lists' indices as the window shows them, as the
// settings file and profiles store them, and as kavlo-batch accepts them, so they never change
// meaning: new entries go after the last one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "picture/picture_format.h"

namespace kavlo {

// The four original target formats; the entries after them are the other writable formats of
// the picture table, in its order.
enum TTargetFormat : int32_t {
  fmtBmp = 0,
  fmtJpg = 1,
  fmtPng = 2,
  fmtTga = 3,
};

enum TOperation : int32_t {
  opCopy = 0,
  opResize = 1,     // "Resize ???x???": the sizes typed in the two edits
  opHalf = 2,
  opQuarter = 3,
  opDouble = 4,
  opQuadruple = 5,
  opRotate = 6,     // the diagonal transpose
  opTo16Bit = 7,
  opTo15Bit = 8,
  opTo24Bit = 9,
};

enum TSmoothing : int32_t {
  smRough = 0,
  smSmooth = 1,
  smSuper = 2,
};

// One entry of a list: its command-line name and the caption the window shows.
struct TChoiceEntry {
  const char* Name;
  const char* Caption;
};

struct TFormatEntry {
  int32_t Format;                  // the entry's index
  const TPictureFormat* Record;    // the writer
  std::string Name;                // command-line name (the record's Id)
  std::string Caption;             // the window's format list
  std::string Extension;           // of the output file, with the dot
  bool UsesQuality;                // the quality controls apply to it
};

std::span<const TFormatEntry> Formats();
std::span<const TChoiceEntry> Operations();
std::span<const TChoiceEntry> Smoothings();

// The entry of a format index; null when the index selects no entry.
const TFormatEntry* FormatEntry(int32_t index);
// The index itself when it selects an entry of a list of count entries, else -1 (no selection).
inline int32_t IndexInList(int32_t index, size_t count) {
  return index >= 0 && static_cast<size_t>(index) < count ? index : -1;
}
// The index of an entry by its command-line name (ASCII case ignored) or by its index written
// as a number; nothing when neither matches.
std::optional<int32_t> FindFormat(const std::string& text);
std::optional<int32_t> FindOperation(const std::string& text);
std::optional<int32_t> FindSmoothing(const std::string& text);

// The operations that resample and so work on a 24-bit copy of the picture.
constexpr bool IsResizeOperation(int32_t operation) { return operation >= opResize && operation <= opQuadruple; }

// ---- the JPEG quality list ----------------------------------------------------------------------
// Ten entries, 100 down to 10 in steps of 10; "safe saving" caps the quality at 95.
inline constexpr int32_t kQualityListCount = 10;
inline constexpr int32_t kSafeJpegQuality = 95;
constexpr int32_t QualityForIndex(int32_t index) { return 100 - 10 * index; }
// The entry showing quality, or -1 when the list has none.
constexpr int32_t QualityIndexFor(int32_t quality) {
  return quality >= 10 && quality <= 100 && quality % 10 == 0 ? (100 - quality) / 10 : -1;
}
constexpr int32_t CappedQuality(int32_t quality, bool safeJpeg) {
  return safeJpeg && quality > kSafeJpegQuality ? kSafeJpegQuality : quality;
}

}  // namespace kavlo
