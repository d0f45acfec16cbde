// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the INI parser, as the settings file and a profile, over arbitrary bytes
// (both are files a user can be handed). Reading gives values or defaults; writing the keys
// into whatever the file held must make them read back as written. A crash, a sanitizer report
// or a trap is a bug. The parser reads files, so each input is put in a scratch file first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/exception.h"
#include "settings/profiles.h"
#include "settings/settings.h"

extern const char* const kFuzzExtensions = ".ini .pfl";

namespace {

// A private folder, in memory where the system has one, removed when the program ends.
const std::string& ScratchFile() {
  static const std::string file = [] {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string folder = (base / "kavlo-fuzz-ini-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    static const std::string removeAtExit = folder;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return folder + "/input.pfl";
  }();
  return file;
}

void Put(const std::string& file, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return 0;  // every call re-reads the whole file: keep inputs small
  const std::string& file = ScratchFile();
  Put(file, data, size);

  kavlo::TSettings settings;
  kavlo::ReadIni(file, settings);
  kavlo::TProfile profile;
  kavlo::LoadProfile(file, profile, kavlo::TProfile());

  kavlo::TProfile written;
  written.Format = 2;
  written.JPGQuality = -7;
  written.Operation = 0x7FFFFFFF;
  written.Smooth = 1;
  written.Width = "640";
  written.Height = "a b";
  try {
    kavlo::SaveProfile(file, written);
  } catch (const kavlo::Exception&) {
    __builtin_trap();  // a regular file we can write is never refused
  }
  kavlo::TProfile reread;
  kavlo::LoadProfile(file, reread, kavlo::TProfile());
  if (!(reread == written)) __builtin_trap();

  kavlo::TSettings saved;
  saved.LastDir = "/home/x y/";
  saved.CPUs = 3;
  saved.IgnoreErrors = true;
  if (!kavlo::SaveIni(file, saved)) __builtin_trap();
  kavlo::TSettings back;
  kavlo::ReadIni(file, back);
  if (back.LastDir != saved.LastDir || back.CPUs != 3 || !back.IgnoreErrors || back.JpegQuality != 100)
    __builtin_trap();
  return 0;
}
