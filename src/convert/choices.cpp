// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/choices.h"

#include "platform/strings.h"

namespace kavlo {

namespace {

constexpr TFormatEntry kFormats[] = {
    {fmtBmp, "bmp", "Windows or OS/2 BitMap files (*.bmp)", ".bmp", false},
    {fmtJpg, "jpg", "JPEG files (*.jpg;*.jpeg)", ".jpg", true},
    {fmtPng, "png", "Portable Network Graphics files (*.png)", ".png", false},
    {fmtTga, "tga", "Truevision Targa files (*.tga)", ".tga", false},
    {fmtWebp, "webp", "WebP files (*.webp)", ".webp", true},
    {fmtTiff, "tiff", "TIFF files (*.tif;*.tiff)", ".tif", false},
    {fmtAvif, "avif", "AVIF files (*.avif)", ".avif", true},
};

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

bool SameName(const std::string& text, const char* name) {
  size_t i = 0;
  for (; name[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return i == text.size();
}

template <class Entry>
std::optional<int32_t> Find(std::span<const Entry> list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameName(text, list[i].Name)) return static_cast<int32_t>(i);
  int32_t number = 0;
  if (TryStrToInt(text, number) && IndexInList(number, list.size()) >= 0) return number;
  return std::nullopt;
}

}  // namespace

std::span<const TFormatEntry> Formats() { return kFormats; }
std::span<const TChoiceEntry> Operations() { return kOperations; }
std::span<const TChoiceEntry> Smoothings() { return kSmoothings; }

const TFormatEntry* FormatEntry(int32_t index) {
  return IndexInList(index, std::size(kFormats)) >= 0 ? &kFormats[index] : nullptr;
}

std::optional<int32_t> FindFormat(const std::string& text) { return Find(Formats(), text); }
std::optional<int32_t> FindOperation(const std::string& text) { return Find(Operations(), text); }
std::optional<int32_t> FindSmoothing(const std::string& text) { return Find(Smoothings(), text); }

}  // namespace kavlo
