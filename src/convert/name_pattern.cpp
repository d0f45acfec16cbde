// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/name_pattern.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "convert/output_names.h"
#include "picture/metadata_blocks.h"
#include "picture/picture_files.h"
#include "picture/picture_metadata.h"
#include "picture/tiff_files.h"
#include "platform/bitmap.h"
#include "platform/paths.h"

namespace kavlo {

namespace {

// Builds an output base name by splitting a pattern into literal text and brace tokens, then
// appending the value of each token in order. Tokens is the one parser: the check for unknown
// tokens, the tests for date and size use, and the name builder all run it, so they agree on what
// a pattern means. The capture time has to be in the facts before the name is built, which
// WithCaptureTime sees to, because PatternedName itself opens no picture.
enum TTokenKind { tkText, tkName, tkExt, tkNumber, tkWidth, tkHeight, tkDate, tkFolder, tkUnknown };

struct TToken {
  TTokenKind Kind = tkText;
  std::string Text;  // tkText: the text; tkUnknown: the token as written; tkDate: the format
  int Width = 0;     // tkNumber: the digits to pad to
};

// The limit of three digits keeps std::stoi in TokenOf within range and the padding at 999 or
// less.
bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 3) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

TToken TokenOf(const std::string& inside) {
  TToken token;
  // Only the first colon splits, so "date:%H:%M" keeps "%H:%M" whole as its format.
  const size_t colon = inside.find(':');
  const std::string key = inside.substr(0, colon);
  const std::string argument = colon == std::string::npos ? std::string() : inside.substr(colon + 1);
  const bool bare = colon == std::string::npos;
  token.Kind = tkUnknown;
  // Keys are case-sensitive, and those tested with bare accept no argument: "name:x" stays
  // unknown, and so does "n:" because AllDigits refuses an empty text.
  if (bare && key == "name") token.Kind = tkName;
  else if (bare && key == "ext") token.Kind = tkExt;
  else if (bare && key == "w") token.Kind = tkWidth;
  else if (bare && key == "h") token.Kind = tkHeight;
  else if (bare && key == "folder") token.Kind = tkFolder;
  else if (key == "n" && (bare || AllDigits(argument))) {
    token.Kind = tkNumber;
    token.Width = bare ? 0 : std::stoi(argument);
  } else if (key == "date" && (bare || !argument.empty())) {
    token.Kind = tkDate;
    token.Text = bare ? "%Y%m%d" : argument;
  }
  if (token.Kind == tkUnknown) token.Text = "{" + inside + "}";
  return token;
}

std::vector<TToken> Tokens(const std::string& pattern) {
  std::vector<TToken> tokens;
  std::string text;
  auto flush = [&] {
    if (!text.empty()) tokens.push_back({tkText, text, 0});
    text.clear();
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Doubled braces are tested before a token may start, so "{{n}}" gives the plain text "{n}". A
    // single '}' outside a token falls through to the last branch and is kept as text.
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      text += c;
      ++i;
    } else if (c == '{') {
      const size_t end = pattern.find('}', i + 1);
      if (end == std::string::npos) {
        flush();
        tokens.push_back({tkUnknown, pattern.substr(i), 0});
        return tokens;
      }
      flush();
      tokens.push_back(TokenOf(pattern.substr(i + 1, end - i - 1)));
      // Leaves i on the closing brace; the loop's own increment steps past it.
      i = end;
    } else {
      text += c;
    }
  }
  flush();
  return tokens;
}

bool Uses(const std::string& pattern, TTokenKind a, TTokenKind b) {
  for (const TToken& token : Tokens(pattern))
    if (token.Kind == a || token.Kind == b) return true;
  return false;
}

// Gives the time in the local zone. The result is empty when strftime reports 0, as it does when
// the text does not fit the buffer.
std::string DateText(const std::string& format, int64_t seconds) {
  const time_t time = static_cast<time_t>(seconds);
  struct tm parts {};
  if (::localtime_r(&time, &parts) == nullptr) return std::string();
  char buffer[256];
  const size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &parts);
  return std::string(buffer, length);
}

// The folder's own name: "a/b/x.jpg" -> "b"; "" for a name with no folder given, which is
// then the working folder's.
std::string FolderName(const std::string& source) {
  std::string folder = ExtractFilePath(source);
  const bool given = !folder.empty();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // "/x.jpg" has the folder "/", which the loop above strips to nothing; without this test it
  // would be mistaken for a name with no folder and get the working folder's name.
  if (given && folder.empty()) return std::string();  // the root
  if (folder.empty() || folder == ".") {
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr) return std::string();
    folder = here;
  }
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// A JPEG's EXIF block from its APP1 segment, read from the file's head only; jpeg tells
// whether the file is one.
std::string JpegExif(const std::string& source, bool& jpeg) {
  jpeg = false;
  std::ifstream in(source, std::ios::binary);
  std::vector<char> head(256 * 1024);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer ends the read early and one that did not open gives 0 bytes, so
  // only this count tells how much of head is real.
  const size_t size = static_cast<size_t>(in.gcount());
  const auto* data = reinterpret_cast<const uint8_t*>(head.data());
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::string();
  jpeg = true;
  size_t at = 2;
  while (at + 4 <= size && data[at] == 0xFF) {
    const uint8_t marker = data[at + 1];
    // Start of scan or end of image: no more header segments follow.
    if (marker == 0xDA || marker == 0xD9) break;
    // The big-endian length counts its own two bytes but not the marker's two. With at = 2 and
    // length bytes 00 10, the length is 16 and the next segment starts at 20.
    const size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
    if (length < 2 || at + 2 + length > size) break;
    // The 8 is the length field plus the six-byte signature, whose size is passed explicitly
    // because it ends in two NULs. The returned block starts right after it.
    if (marker == 0xE1 && length >= 8 && std::string_view(head.data() + at + 4, 6) == std::string_view("Exif\0\0", 6))
      return std::string(head.data() + at + 10, length - 8);
    at += 2 + length;
  }
  return std::string();
}

}  // namespace

std::string NamePatternProblem(const std::string& pattern) {
  for (const TToken& token : Tokens(pattern))
    if (token.Kind == tkUnknown) return token.Text;
  return std::string();
}

bool PatternUsesDate(const std::string& pattern) { return Uses(pattern, tkDate, tkDate); }
bool PatternUsesSize(const std::string& pattern) { return Uses(pattern, tkWidth, tkHeight); }

std::string PatternedName(const std::string& pattern, const std::string& source, const std::string& ext,
                          const TNameFacts& facts) {
  // Characters are replaced only once the whole name is assembled, so slashes from a date format
  // are caught too: %Y/%m/%d gives 2024_05_01, not nested folders.
  std::string name;
  for (const TToken& token : Tokens(pattern)) {
    switch (token.Kind) {
      case tkText:
      case tkUnknown: name += token.Text; break;
      case tkName: name += ChangeFileExt(ExtractFileName(source), ""); break;
      case tkExt: name += ext; break;
      case tkNumber: {
        // Padding never cuts: with width 3, position 7 gives "007" and 1234 stays "1234".
        const std::string digits = std::to_string(facts.Position > 0 ? facts.Position : 1);
        if (int(digits.size()) < token.Width) name += std::string(size_t(token.Width) - digits.size(), '0');
        name += digits;
        break;
      }
      case tkWidth: name += facts.Width > 0 ? std::to_string(facts.Width) : "{w}"; break;
      case tkHeight: name += facts.Height > 0 ? std::to_string(facts.Height) : "{h}"; break;
      case tkDate: name += facts.HasTime ? DateText(token.Text, facts.Time) : std::string(); break;
      case tkFolder: name += FolderName(source); break;
    }
  }
  // A file system refuses '/' and NUL in a name; control characters would break the one-line
  // report and the terminal.
  for (char& c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  // A pattern of just "{date}" with no known time comes out empty, and "." and ".." stand for
  // folders.
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

bool CaptureTimeOf(const std::string& source, int64_t& seconds) {
  bool jpeg = false;
  // A JPEG is settled from its head alone, without the full picture load below, even when no EXIF
  // block turns up.
  std::string exif = JpegExif(source, jpeg);
  if (!jpeg) {
    // Every other reader finds its EXIF block as it loads the picture.
    TBitmap bitmap;
    TPictureMetadata metadata;
    std::string rejection;
    if (LoadPictureFile(source, bitmap, &metadata, true, &rejection)) exif = metadata.Exif;
  }
  int32_t nanoseconds = 0;
  if (!exif.empty() && ExifTakenTime(exif, seconds, nanoseconds)) return true;
  struct stat st {};
  // stat follows links, so a linked source gives the time of the file it points to.
  if (::stat(source.c_str(), &st) != 0) return false;
  seconds = st.st_mtim.tv_sec;
  return true;
}

TNameFacts WithCaptureTime(TNameFacts facts, const std::string& pattern, const std::string& source) {
  // Finding the time may load the whole picture, so it is done only for a pattern with a date
  // token and never over a time already set. On failure HasTime stays false and the token adds
  // nothing to the name.
  if (!facts.HasTime && PatternUsesDate(pattern)) facts.HasTime = CaptureTimeOf(source, facts.Time);
  return facts;
}

}  // namespace kavlo
