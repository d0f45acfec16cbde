// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an output says about the source it was made from, so that a run stopped at any moment
// can be resumed: "skip existing" skips a source only when an output made from it, to the same
// format, is there.
//
//  - The record travels with the output: the attribute "user.kavlo.source", set on the unnamed
//    file before it gets its name, so the output and its record appear together. Nothing else
//    is written into the folder.
//  - A file system that holds no user attributes (FAT, exFAT, some network file systems) keeps
//    the records in one hidden file per folder (".kavlo-done"), one line per output, written
//    under a lock before the output gets its name and re-read before every decision, so
//    concurrent processes see each other. A line holds hashes and a size, never a path:
//    "\n2 SOURCE EXTENSION NAME SIZE", SOURCE the source's identity, NAME a hash of the
//    output's file name with ASCII letters folded (those file systems fold case).
//  - A line a crash cut short does not parse and is passed over; the next line starts afresh.
//    Lines are not synced: one lost to a power cut costs a second output under the prefix,
//    never a picture.
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace kavlo {

inline constexpr const char* kJournalName = ".kavlo-done";
inline constexpr const char* kSourceAttribute = "user.kavlo.source";

// Which source made an output, and to which format.
struct TOutputRecord {
  std::string Source;     // SourceIdentity of the source
  std::string Extension;  // the output's extension (".png"): another format is another output
};

// The identity of source as the outputs in outputFolder record it: a hash of the source's path
// relative to that folder (both absolute and normalised, links not resolved, so a link is a
// source of its own) and of its size. It names no path, it is the same after the disk holding
// both is mounted again elsewhere, and names that differ only in case stay apart.
std::string SourceIdentity(const std::string& source, const std::string& outputFolder);

// Records on the new, still unnamed file fd (status st) that it is the output of record, to be
// named name in folder. Where the file system holds no user attributes, the folder's journal
// gets the line instead. 0, or the system's reason why neither could be written.
int RecordOutput(int fd, const struct stat& st, const std::string& folder, const std::string& name,
                 const TOutputRecord& record);
// The record of the file at path (its attribute, or its folder's journal read afresh); false
// when it is no output of ours.
bool ReadOutputRecord(const std::string& path, TOutputRecord& record);
// An output written by 1.071, whose folder journal named sources by their real paths: when a
// line there names source, this conversion's extension and a file still as it was written, that
// file is given record and is the output found (returned); the line is dropped. Lines whose
// outputs are gone or recorded are dropped too, and the journal removed once none is left. ""
// when none is found, or where the file system holds no attributes (such an output is converted
// again under the prefix).
std::string AdoptOlderOutput(const std::string& source, const std::string& folder, const TOutputRecord& record);
// Drops what was read of the journals: a new run reads them from the start.
void ForgetJournals();

// The attribute's text ("1 SOURCE EXTENSION") and its reading; exposed for tests.
std::string RecordText(const TOutputRecord& record);
bool ParseRecordText(const std::string& text, TOutputRecord& record);
// The hash of a file name as the journal keeps it.
std::string JournalNameHash(const std::string& fileName);

}  // namespace kavlo
