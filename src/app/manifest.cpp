// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/manifest.h"

#include <cstdio>

#include "platform/system.h"
#include "settings/manifest_text.h"

namespace kavlo {

// Derives the manifest's file name from the running executable's path and leaves the writing to
// WriteManifestFile; an unknown path gives false before any file is touched.
bool WriteManifest(const std::string& Name, const std::string& Description) {
  const std::string exe = ExecutablePath();
  if (exe.empty()) {
    std::fprintf(stderr, "kavlo: manifest not written: the executable's path is unknown\n");
    return false;
  }
  return WriteManifestFile(ManifestFileNameFor(exe), Name, Description);
}

}  // namespace kavlo
