// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kavlo-batch's command line.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/converter_thread.h"
#include "convert/folder_walk.h"
#include "convert/shards.h"

namespace kavlo::cli {

struct TBatchOptions {
  TConversionChoices Choices;   // format, operation, smoothing, prefix, size texts
  int32_t JpegQuality = 100;   // after --safe-jpeg's cap
  int32_t Quality = 100;       // before it: WebP and AVIF use this one
  bool SafeJpeg = false;
  bool Transliterate = false;
  int32_t SpaceRule = 0;
  int32_t Workers = 1;
  bool IgnoreErrors = false;
  bool AbortOnError = false;
  bool Quiet = false;
  bool Verbose = false;
  bool Recursive = false;        // folder arguments are walked for pictures
  bool DryRun = false;           // print "source -> output" for every file, write nothing
  bool Estimate = false;         // with DryRun: also encode each file in memory and print its size
  bool StrictSize = false;       // a file over --max-size fails the run (exit status 1)
  std::string ReportFile;        // JSON lines of the run's outcome per file ("" for none)
  bool ProfileExtras = false;    // the --profile given brings extras other than the built-in ones
  bool Help = false;
  bool Version = false;
  std::vector<std::string> Files;
  std::vector<TFolderFailure> UnreadableFolders;  // met while -r walked the folders given
  std::vector<std::string> Warnings;  // one line each on stderr; the run goes on
  TShard Shard;                  // --shard K/N (1/1 keeps every file)
  std::string ShardBase;         // --base: the folder shard keys are relative to ("" for none)
  TWalkOptions Walk;             // how -r walks folders (the run's own output folders skipped)
  // --files-from read as the run goes: names are converted as they arrive (empty: not used).
  std::string StreamFrom;
  bool NulSeparated = false;
  std::string WatchFolder;       // --watch: converts pictures as they appear in it ("" for none)
  bool NewOnly = false;          // --new-only: with --watch, leave what is there at the start
  // Standard input and output as files (cli/pipe_mode.h): the source "-", and -O -.
  bool FromStdin = false;
  bool ToStdout = false;
  // --profile NAME looks the name up among the window's profiles (a job of --worker: only files).
  bool ProfileByName = true;
  bool Worker = false;           // --worker: jobs as JSON lines on stdin (cli/worker_mode.h)
  std::string CombineFile;       // --combine: every picture a page of this PDF or TIFF ("" for none)
};

// The list entries that names stand for: folders walked with -r, then the files of the shard.
// Folders that cannot be read go to failures.
std::vector<std::string> EntriesFor(const TBatchOptions& options, const std::vector<std::string>& names,
                                    std::vector<TFolderFailure>* failures);

// Parses argv (without argv[0]), reading --profile and --files-from files. False with a
// message in error when the command line is not usable.
bool ParseOptions(const std::vector<std::string>& args, TBatchOptions& options, std::string& error);

// The text of --help.
std::string UsageText();

}  // namespace kavlo::cli
