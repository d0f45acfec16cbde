// SPDX-License-Identifier: GPL-3.0-or-later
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

// The file the calling thread works on ("" when none), so that a hook can name it beside a
// message that comes from deep inside a reader. The hook runs on the thread that shows the
// message, which is the thread the scope was set on.
const std::string& MessageFile();
class TMessageFileScope {
 public:
  explicit TMessageFileScope(const std::string& file);
  ~TMessageFileScope();
  TMessageFileScope(const TMessageFileScope&) = delete;
  TMessageFileScope& operator=(const TMessageFileScope&) = delete;

 private:
  std::string previous_;
};

}  // namespace kavlo
