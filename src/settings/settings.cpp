// Placeholder until the settings file lands.
#include "settings/settings.h"
#include "platform/paths.h"
namespace kavlo {
TSettings& Settings() { static TSettings s; return s; }
std::string SettingsFileNameFor(const std::string& exe) { return ChangeFileExt(exe, ".ini"); }
std::string SettingsFileName() { return SettingsFileNameFor("/proc/self/exe"); }
void ReadIni(const std::string&, TSettings&) {}
bool SaveIni(const std::string&, const TSettings&) { return false; }
}  // namespace kavlo
