// SPDX-License-Identifier: GPL-3.0-or-later
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "picture/libPNG.h"

namespace kavlo {

namespace {

constexpr const char* kLibraryName = "libpng16.so.16";
// Reading through a larger stdio buffer saves a system call per IDAT chunk.
constexpr size_t kReadBuffer = 1 << 16;

std::mutex bindMutex;
// All of these are guarded by bindMutex. The table and handle change only while bindCount is 0.
int bindCount = 0;
void* libraryHandle = nullptr;
TLibPNGEntries entries;
std::string libraryName = kLibraryName;
// The last library loaded and its entries, kept for the next first binding of that name.
void* cachedHandle = nullptr;
TLibPNGEntries cachedEntries;
std::string cachedName;

// Fills table from handle; false when any entry is missing.
bool LookUpEntries(void* handle, TLibPNGEntries& table) {
  table.png_open_file = &png_open_file;
  table.png_close_file = &png_close_file;
  bool complete = true;
#define KAVLO_LIBPNG_LOOKUP(name)                                     \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(handle, #name)); \
  complete = complete && table.name != nullptr;
  KAVLO_LIBPNG_ENTRIES(KAVLO_LIBPNG_LOOKUP)
#undef KAVLO_LIBPNG_LOOKUP
  return complete;
}

}  // namespace

bool BindLibPNG() {
  std::lock_guard<std::mutex> lock(bindMutex);
  if (bindCount > 0) {
    ++bindCount;
    return true;
  }
  // The library and its table stay loaded after the last release: every picture file binds and
  // releases once, and a dlopen and every lookup again each time was a fifth of a tiny file's work.
  if (!cachedHandle || cachedName != libraryName) {
    void* handle = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return false;
    TLibPNGEntries table;
    if (!LookUpEntries(handle, table)) {
      dlclose(handle);
      return false;
    }
    if (cachedHandle) dlclose(cachedHandle);
    cachedHandle = handle;
    cachedEntries = table;
    cachedName = libraryName;
  }
  libraryHandle = cachedHandle;
  entries = cachedEntries;
  bindCount = 1;
  return true;
}

void ReleaseLibPNG() {
  std::lock_guard<std::mutex> lock(bindMutex);
  if (bindCount <= 0) return;
  if (--bindCount > 0) return;
  entries = TLibPNGEntries{};
  libraryHandle = nullptr;
}

void* LibPNGHandle() {
  std::lock_guard<std::mutex> lock(bindMutex);
  return libraryHandle;
}

const TLibPNGEntries& LibPNG() { return entries; }

void SetLibPNGNameForTesting(const char* name) {
  std::lock_guard<std::mutex> lock(bindMutex);
  libraryName = name ? name : kLibraryName;
}

FILE* png_open_file(const char* fileName, const char* mode) {
  FILE* stream = std::fopen(fileName, mode);
  if (stream && mode[0] == 'r') std::setvbuf(stream, nullptr, _IOFBF, kReadBuffer);
  return stream;
}

int png_close_file(FILE* stream) { return stream ? std::fclose(stream) : 0; }

}  // namespace kavlo
