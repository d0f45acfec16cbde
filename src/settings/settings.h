// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five shared settings that outlive a run of the program, and the settings file.
#include <cstdint>
#include <string>

namespace kavlo {

struct TSettings {
  std::string LastDir = "/";     // folder the open dialog starts in (with trailing '/')
  int32_t JpegQuality = 100;     // percent
  int32_t MainWindowState = 0;   // 0 normal, 2 maximized
  int32_t CPUs = 1;              // index of the worker choice: 0 "Авто", n = n workers
  bool IgnoreErrors = false;
};

// The shared settings: built-in values until ReadIni fills them.
TSettings& Settings();

// The executable's path with its last extension replaced by ".ini" (appended when it has none).
std::string SettingsFileNameFor(const std::string& executablePath);
// The same for the running executable ("" when the system does not tell its path).
std::string SettingsFileName();

// Reads section "Options"; every key's default is the value settings already holds.
void ReadIni(const std::string& fileName, TSettings& settings);
// Writes the five keys in order, keeping every other line. When the file cannot be written it
// notes the failure in one line on stderr and gives false; it never throws.
bool SaveIni(const std::string& fileName, const TSettings& settings);

}  // namespace kavlo
