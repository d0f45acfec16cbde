// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/name_rules.h"


#include "platform/paths.h"

namespace kavlo {

namespace {

// Latin text of А..Я (U+0410..U+042F) in capital form; the lower-case letters use the same
// text in lower case. Ъ and Ь give nothing.
const char* const kCapitals[32] = {"A", "B", "V", "G", "D", "E", "Zh", "Z", "I", "Y", "K",
                                   "L", "M", "N", "O", "P", "R", "S",  "T", "U", "F", "H",
                                   "C", "Ch", "Sh", "Sh", "", "I", "", "E", "U", "Ya"};

// letter is the offset from А, 0 to 31, and is not checked here, so the caller must test the range
// first.
void AppendLatin(std::string& out, int letter, bool capital) {
  const char* text = kCapitals[letter];
  for (const char* p = text; *p; ++p) {
    char c = *p;
    // Only the first character can stay capital: Ж gives "Zh" and ж gives "zh".
    if (!capital || p != text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    out.push_back(c);
  }
}

}  // namespace

std::string TransliterateName(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // Lead bytes D0 and D1 cover U+0400 to U+047F; one that ends the text has no partner and is
    // copied as it is.
    if ((b0 == 0xD0 || b0 == 0xD1) && i + 1 < n) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      // For Ж, bytes D0 96, this is 0x400 | 0x16 = 0x416, which is entry 6 of the table.
      const unsigned cp = ((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu);
      if ((b1 & 0xC0) == 0x80) {
        if (cp >= 0x410 && cp <= 0x42F) {
          AppendLatin(out, static_cast<int>(cp - 0x410), true);
          ++i;
          continue;
        }
        if (cp >= 0x430 && cp <= 0x44F) {
          AppendLatin(out, static_cast<int>(cp - 0x430), false);
          ++i;
          continue;
        }
        // Ё and ё lie outside the two runs of 32 letters, so the table cannot serve them.
        if (cp == 0x401 || cp == 0x451) {  // Ё ё
          out.push_back(cp == 0x401 ? 'E' : 'e');
          ++i;
          continue;
        }
      }
    }
    // Other characters pass through byte by byte; UTF-8 continuation bytes are 80 to BF and cannot
    // be mistaken for a lead byte.
    out.push_back(static_cast<char>(b0));
  }
  return out;
}

std::string RemoveSpaces(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

std::string SpacesToUnderscores(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

std::string ApplyNameRules(const std::string& path, bool transliterate, int spaceRule) {
  std::string folder = ExtractFilePath(path);
  std::string name = ExtractFileName(path);
  if (transliterate) name = TransliterateName(name);
  // Any spaceRule other than 1 or 2 keeps the spaces.
  if (spaceRule == 1) name = RemoveSpaces(name);
  else if (spaceRule == 2) name = SpacesToUnderscores(name);
  // No separator is added here, so folder has to end with its own.
  return folder + name;
}

}  // namespace kavlo
