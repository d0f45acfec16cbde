// Placeholder until the profile files land.
#include "settings/profiles.h"
namespace kavlo {
void LoadProfile(const std::string&, TProfile& profile, const TProfile& defaults) { profile = defaults; }
void SaveProfile(const std::string&, const TProfile&) {}
std::vector<std::string> ListProfileFiles(const std::string&) { return {}; }
}  // namespace kavlo
