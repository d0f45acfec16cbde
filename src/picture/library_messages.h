// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Messages some codec libraries print on stderr by themselves (libjxl 0.7 traces every failure
// as "./lib/jxl/decode.cc:2143: missing input", with no setting to turn it off). While a
// TLibraryMessages lives, whatever its thread prints on stderr through the C library's
// formatted output is kept in it instead, for a failure's reason; other threads and other
// streams print as ever. stderr itself (file descriptor 2) is never touched.
#include <string>

namespace kavlo {

class TLibraryMessages {
 public:
  TLibraryMessages();
  ~TLibraryMessages();
  TLibraryMessages(const TLibraryMessages&) = delete;
  TLibraryMessages& operator=(const TLibraryMessages&) = delete;
  // The lines kept so far, each without its line end, at most a few kilobytes.
  const std::string& Text() const { return text_; }
  // The last line kept, or "".
  std::string LastLine() const;

  // Keeps a formatted message printed on this thread; used by the stdio entries below.
  static bool Keep(const char* text);

 private:
  std::string text_;
  TLibraryMessages* outer_;
};

}  // namespace kavlo
