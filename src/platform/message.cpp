// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/message.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace kavlo {

namespace {
// Hands a message to the installed hook, or to stderr without one, and keeps a file name per
// thread for hooks to read. The hook is shared by all threads under hookMutex; the file name needs
// no lock.
std::mutex hookMutex;
TShowMessageHook& Hook() {
  static TShowMessageHook hook;
  return hook;
}
}  // namespace

void ShowMessage(const std::string& text) {
  TShowMessageHook hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex);
    // Copied under the lock but called after its release, so a hook may itself call ShowMessage or
    // SetShowMessageHook without deadlocking on this non-recursive mutex.
    hook = Hook();
  }
  if (hook) {
    hook(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

namespace {
thread_local std::string messageFile;
}  // namespace

const std::string& MessageFile() { return messageFile; }

// The outer name is kept for the destructor to put back, so nested scopes must end in reverse
// order.
TMessageFileScope::TMessageFileScope(const std::string& file) : previous_(std::exchange(messageFile, file)) {}
TMessageFileScope::~TMessageFileScope() { messageFile = std::move(previous_); }

void SetShowMessageHook(TShowMessageHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  Hook() = std::move(hook);
}

}  // namespace kavlo
