#include "app/manifest.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "settings/manifest_text.h"

namespace kavlo {

bool WriteManifest(const std::string& Name, const std::string& Description) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "kavlo: manifest not written: the executable's path is unknown\n");
    return false;
  }
  return WriteManifestFile(ManifestFileNameFor(exe.string()), Name, Description);
}

}  // namespace kavlo
