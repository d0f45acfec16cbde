// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include <cstdio>

#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace kavlo {

namespace {
// Keeps one settings object for the whole process and moves it to and from the INI section named
// here. The settings path comes from the executable's path. ReadIni lays stored keys over the
// values already held, and SaveIni writes the same five keys back, so a key renamed in one must be
// renamed in the other.
const char* const kSection = "Options";
}

TSettings& Settings() {
  // Built on the first call and then shared, so a change through the returned reference is seen by
  // all callers.
  static TSettings settings;
  return settings;
}

std::string SettingsFileNameFor(const std::string& executablePath) {
  return ChangeFileExt(executablePath, ".ini");
}

std::string SettingsFileName() {
  const std::string exe = ExecutablePath();
  return exe.empty() ? std::string() : SettingsFileNameFor(exe);
}

void ReadIni(const std::string& fileName, TSettings& settings) {
  TIniFile ini(fileName);
  settings.MainWindowState = ini.ReadInteger(kSection, "MainWindowState", settings.MainWindowState);
  settings.LastDir = ini.ReadString(kSection, "LastDir", settings.LastDir);
  settings.JpegQuality = ini.ReadInteger(kSection, "JpegQuality", settings.JpegQuality);
  settings.IgnoreErrors = ini.ReadBool(kSection, "IgnoreErrors", settings.IgnoreErrors);
  settings.CPUs = ini.ReadInteger(kSection, "CPUs", settings.CPUs);
}

bool SaveIni(const std::string& fileName, const TSettings& settings) {
  TIniFile ini(fileName);
  // The first write that throws skips those after it, and false is returned.
  try {
    ini.WriteInteger(kSection, "MainWindowState", settings.MainWindowState);
    ini.WriteString(kSection, "LastDir", settings.LastDir);
    ini.WriteInteger(kSection, "JpegQuality", settings.JpegQuality);
    ini.WriteBool(kSection, "IgnoreErrors", settings.IgnoreErrors);
    ini.WriteInteger(kSection, "CPUs", settings.CPUs);
  } catch (const Exception& e) {
    // Closing never waits on the settings file; the failure is only noted.
    std::fprintf(stderr, "kavlo: %s\n", e.what());
    return false;
  }
  return true;
}

}  // namespace kavlo
