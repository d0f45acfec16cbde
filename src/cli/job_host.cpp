// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/job_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "convert/translations.h"
#include "platform/exception.h"
#include "platform/file_io.h"

namespace kavlo::cli {

// Lets a conversion run with nobody to ask, and carries its result to where it belongs.
// WorkerPrompt turns a question into one line for tell_, with the system's error in brackets or,
// failing that, the translated reason, and answers at once. TPrivateFolder holds output that is
// not yet in place; CopyIntoPlace or CopyToDescriptor must finish before that folder is removed.
TMsgDlgBtn TJobHost::WorkerPrompt(const std::string& fileName, TMsgDlgType kind, const std::string& text,
                                  TMsgDlgButtons buttons, int systemError, const std::string& reason) {
  (void)fileName, (void)kind;
  std::string line = shownName_ + ": " + UserText(text);
  if (systemError != 0) {
    line += std::string(" (") + std::strerror(systemError) + ")";
  } else if (!reason.empty()) {
    line += " (" + TranslatedReason(reason, TextLanguage()) + ")";
  }
  if (tell_) tell_(line);
  return HasButton(buttons, mbIgnore) ? mbIgnore : mbCancel;
}

bool TPrivateFolder::Make(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return false;
  path_ = buffer.data();
  return true;
}

void TPrivateFolder::Remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Errors are swallowed because the destructor comes through here and must not throw.
  std::filesystem::remove_all(path_, ignored);
  // Makes a second Remove, such as the destructor's, do nothing.
  path_.clear();
}

bool CopyIntoPlace(const std::string& from, const std::string& target, bool replace, std::string& error) {
  try {
    const TFileBytes bytes = ReadWholeFile(from);
    // The output's folder is made as the output places make theirs.
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    std::error_code made;
    if (!folder.empty()) std::filesystem::create_directories(folder, made);
    // Not handed to the writer: it works by being alive, so it has to stand before the writer and
    // last past Commit.
    TPlacePolicy policy(!replace);
    TSafeFileWriter writer(target);
    if (!writer.Write(bytes.data(), bytes.size())) throw Exception("Stream write error");
    writer.Commit();
    return true;
  } catch (const std::exception& e) {
    const int reason = LastFileError();
    error = reason != 0 ? std::string(e.what()) + " (" + std::strerror(reason) + ")" : e.what();
    return false;
  }
}

bool CopyToDescriptor(const std::string& from, int fd) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // A pipe may take part of a block: after 4096 of 65536 bytes, the next write offers the
    // remaining 61440.
    for (ssize_t done = 0; done < n && ok;) {
      const ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  // close may change errno, which the caller reads for the reason. fd itself stays open and
  // remains the caller's.
  const int saved = errno;
  close(in);
  errno = saved;
  return ok;
}

}  // namespace kavlo::cli
