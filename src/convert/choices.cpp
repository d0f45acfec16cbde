// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/choices.h"

#include <algorithm>

#include <vector>

#include "picture/format_table.h"
#include "platform/strings.h"

namespace kavlo {

namespace {

// The four entries the list has always had, with their own captions, by the Id of their record.
constexpr struct {
  const char* Id;
  const char* Caption;
} kFirstFormats[] = {
    {"bmp", "Windows or OS/2 BitMap files (*.bmp)"},
    {"jpg", "JPEG files (*.jpg;*.jpeg)"},
    {"png", "Portable Network Graphics files (*.png)"},
    {"tga", "Truevision Targa files (*.tga)"},
};

// The caller passes the position the entry is about to take, since FormatEntry finds entries by
// position. SaveExtensions must hold at least one word; the first becomes the output's extension.
TFormatEntry EntryFor(const TPictureFormat& record, int32_t index, std::string caption) {
  return {index, &record, record.Id, std::move(caption), RecordWords(record.SaveExtensions).at(0), record.Quality};
}

// The caption of an appended entry: the display name and the extensions it writes, as the
// first four captions have them ("TIFF files (*.tif;*.tiff)").
std::string CaptionOf(const TPictureFormat& record) {
  std::string patterns;
  for (const std::string& ext : RecordWords(record.SaveExtensions))
    patterns += (patterns.empty() ? "*" : ";*") + ext;
  return std::string(record.DisplayName) + " (" + patterns + ")";
}

// The fixed four go in first, so they hold indices 0 to 3 as TTargetFormat names them. The
// remaining records that have a Save function follow from index 4 on.
std::vector<TFormatEntry> MakeFormats() {
  std::vector<TFormatEntry> list;
  // The lookup result is dereferenced unchecked, so each Id in kFirstFormats must exist in the
  // picture table.
  for (const auto& first : kFirstFormats)
    list.push_back(EntryFor(*PictureFormatById(first.Id), static_cast<int32_t>(list.size()), first.Caption));
  std::vector<const TPictureFormat*> writable;
  for (const TPictureFormat* record : PictureFormats())
    if (record->Save != nullptr) writable.push_back(record);
  // Records with equal TargetPlace keep the table's order, which a plain sort would not promise.
  std::stable_sort(writable.begin(), writable.end(),
                   [](const TPictureFormat* a, const TPictureFormat* b) { return a->TargetPlace < b->TargetPlace; });
  for (const TPictureFormat* record : writable) {
    bool listed = false;
    for (const auto& first : kFirstFormats) listed = listed || std::string(first.Id) == record->Id;
    if (!listed) list.push_back(EntryFor(*record, static_cast<int32_t>(list.size()), CaptionOf(*record)));
  }
  return list;
}

const std::vector<TFormatEntry>& FormatList() {
  // Built once, on first use, and not changed afterwards, so the spans and entry pointers handed
  // out stay valid.
  static const std::vector<TFormatEntry> list = MakeFormats();
  return list;
}

// The position is the stored TOperation value, so the order here must match that enum.
constexpr TChoiceEntry kOperations[] = {
    {"copy", "Copy"},
    {"resize", "Resize ???x???"},
    {"half", "Resize x1/2"},
    {"quarter", "Resize x1/4"},
    {"double", "Resize x2"},
    {"quadruple", "Resize x4"},
    {"rotate", "Rotate 90*"},
    {"16bit", "bits 24/32 to 16 bits"},
    {"15bit", "bits 24/32 to 15 bits"},
    {"24bit", "bits ??? to 24 bits"},
};

constexpr TChoiceEntry kSmoothings[] = {
    {"rough", "Грубо (быстро)"},
    {"smooth", "Плавно (норма)"},
    {"super", "Супер (медленно)"},
};

// Only text is folded to lower case: "PNG" matches "png", but a list name written with capitals
// could never match.
bool SameName(const std::string& text, const std::string& name) {
  size_t i = 0;
  for (; i < name.size(); ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  // Text left over after the name is a mismatch: "pngx" against "png" stops at 3 of 4 characters.
  return i == text.size();
}

template <class Entry>
std::optional<int32_t> Find(std::span<const Entry> list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameName(text, list[i].Name)) return static_cast<int32_t>(i);
  int32_t number = 0;
  // Numbers are tried after all names. With ten operations "9" selects the last entry, while "10"
  // and "-1" select nothing.
  if (TryStrToInt(text, number) && IndexInList(number, list.size()) >= 0) return number;
  return std::nullopt;
}

}  // namespace

std::span<const TFormatEntry> Formats() { return FormatList(); }
std::span<const TChoiceEntry> Operations() { return kOperations; }
std::span<const TChoiceEntry> Smoothings() { return kSmoothings; }

const TFormatEntry* FormatEntry(int32_t index) {
  return IndexInList(index, FormatList().size()) >= 0 ? &FormatList()[index] : nullptr;
}

std::optional<int32_t> FindFormat(const std::string& text) { return Find(Formats(), text); }
std::optional<int32_t> FindOperation(const std::string& text) { return Find(Operations(), text); }
std::optional<int32_t> FindSmoothing(const std::string& text) { return Find(Smoothings(), text); }

}  // namespace kavlo
