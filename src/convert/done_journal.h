// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record of finished outputs that each output folder keeps (".kavlo-done"), so that a run
// stopped at any moment can be resumed: "skip existing" skips a source only when the record
// says an earlier run converted it and its output is still that very file.
//
//  - One line per output, appended with a single write and synced to disk before the output
//    gets its name: "\n1 SOURCE EXTENSION NAME DEVICE INODE SIZE", SOURCE the source's real
//    path, NAME the output's file name in the folder; bytes below '!', '%' and DEL as %XX.
//  - A line a crash cut short does not parse and is passed over; the next line starts afresh.
//  - An output whose name now holds another file (another inode or size: replaced, or a file
//    left empty by a power cut) no longer counts.
#include <cstdint>
#include <string>

namespace kavlo {

inline constexpr const char* kJournalName = ".kavlo-done";

struct TJournalEntry {
  std::string Source;     // JournalSourceKey of the source
  std::string Extension;  // the output's extension (".png"): another format is another output
  std::string Name;       // the output's file name in the folder
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
};

// The source's real path (links resolved), so that every spelling of one file is one source.
std::string JournalSourceKey(const std::string& source);
// Appends entry to the journal of folder and syncs it; false (errno set) when it cannot.
bool AppendJournal(const std::string& folder, const TJournalEntry& entry);

// The journal of folder says an earlier run converted source to extension and that output is
// still there; output gets its path. Each folder's journal is read once and kept until
// ForgetJournals().
bool ConvertedBefore(const std::string& folder, const std::string& source, const std::string& extension,
                     std::string* output);
// The journal of folder names fileName as the output of some source.
bool JournalNamesOutput(const std::string& folder, const std::string& fileName);
// Drops what was read: a new run reads the journals afresh.
void ForgetJournals();

// One journal line (without the leading newline) and its reading; exposed for tests.
std::string JournalLine(const TJournalEntry& entry);
bool ParseJournalLine(const std::string& line, TJournalEntry& entry);

}  // namespace kavlo
