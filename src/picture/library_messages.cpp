// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/library_messages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace kavlo {

namespace {

thread_local TLibraryMessages* current = nullptr;
constexpr size_t kMaxKept = 4096;

}  // namespace

TLibraryMessages::TLibraryMessages() : outer_(current) { current = this; }
TLibraryMessages::~TLibraryMessages() { current = outer_; }

std::string TLibraryMessages::LastLine() const {
  const size_t end = text_.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const size_t begin = text_.rfind('\n', end);
  return text_.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

bool TLibraryMessages::Keep(const char* text) {
  if (!current) return false;
  std::string& kept = current->text_;
  if (kept.size() < kMaxKept) kept.append(text, std::min(std::char_traits<char>::length(text), kMaxKept - kept.size()));
  return true;
}

}  // namespace kavlo

namespace {

// A message for stderr on a thread that keeps them: formatted here and kept; otherwise false.
bool KeptInstead(FILE* stream, const char* format, va_list ap) {
  if (stream != stderr) return false;
  char line[1024];
  va_list copy;
  va_copy(copy, ap);
  std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  return kavlo::TLibraryMessages::Keep(line);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The libraries print through glibc's fortified entries (they are built with _FORTIFY_SOURCE);
// these definitions come first in the process, and pass every other message on to glibc's own.
extern "C" int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list ap) {
  if (KeptInstead(stream, format, ap)) return 0;
  using TEntry = int (*)(FILE*, int, const char*, va_list);
  static const TEntry next = Next<TEntry>("__vfprintf_chk");
  return next ? next(stream, flag, format, ap) : -1;
}

extern "C" int __fprintf_chk(FILE* stream, int flag, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = __vfprintf_chk(stream, flag, format, ap);
  va_end(ap);
  return n;
}
