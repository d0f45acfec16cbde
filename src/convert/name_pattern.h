// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Output names made from a pattern of tokens (--name, [Extras] NamePattern):
//   {name}    the source's file name without its extension
//   {ext}     the target's extension without the dot
//   {n}       the source's position in the list, from 1; {n:03} zero-padded to 3 digits
//   {w} {h}   the output's width and height
//   {date}    the capture time (EXIF DateTimeOriginal, else the source's modification time) as
//             %Y%m%d; {date:FORMAT} with a strftime format
//   {folder}  the name of the source's folder
//   {{ }}     a brace
// The pattern gives the base name; the target's extension follows it. '/', NUL and the control
// characters are taken as '_'. The prefix rule and the name rules then work on it as on any name.
#include <cstdint>
#include <string>

namespace kavlo {

// What a pattern's name is made of besides the source's path.
struct TNameFacts {
  int32_t Position = 0;  // 1-based; 0: unknown (taken as 1)
  int32_t Width = 0;     // the output's size; 0: not known yet (the token stays as written)
  int32_t Height = 0;
  bool HasTime = false;  // Time holds the capture time (seconds since the epoch, UTC)
  int64_t Time = 0;
};

// "" when every token of pattern is known, else the first one that is not ("{foo}", or the
// text from an unclosed '{').
std::string NamePatternProblem(const std::string& pattern);
// The pattern asks for the capture time / the output's size.
bool PatternUsesDate(const std::string& pattern);
bool PatternUsesSize(const std::string& pattern);

// The base name pattern makes for source; ext is the target's extension without the dot. An
// unknown token stays as written.
std::string PatternedName(const std::string& pattern, const std::string& source, const std::string& ext,
                          const TNameFacts& facts);

// When source was taken: its EXIF DateTimeOriginal where it has one, else its modification time.
// False when neither is known (a file that cannot be reached).
bool CaptureTimeOf(const std::string& source, int64_t& seconds);

// facts with the capture time of source filled in when pattern needs it.
TNameFacts WithCaptureTime(TNameFacts facts, const std::string& pattern, const std::string& source);

}  // namespace kavlo
