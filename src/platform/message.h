#pragma once
// A plain message with an OK button, shown by whichever front end is running.
// Safe to call from any thread; the front end installs the hook once at start-up.
#include <functional>
#include <string>

namespace kavlo {

using TShowMessageHook = std::function<void(const std::string&)>;

void ShowMessage(const std::string& text);
// Installs the hook (an empty one restores the default, which writes to stderr).
void SetShowMessageHook(TShowMessageHook hook);

}  // namespace kavlo
