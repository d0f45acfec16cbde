// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kavlo-batch --worker: a resident process converting the jobs it reads as JSON lines on
// standard input (cli/json_jobs.h) and writing one report line per job on standard output.
//  - Up to -j jobs convert at once; a line is written as its job ends, so in the order jobs end.
//  - A job's options are command-line options by their long names, over the worker's own
//    command line; a job reads no file it does not name (no settings file, no list, no other
//    job's files), and one job's failure ends no other.
//  - Jobs whose process-wide choices differ (quality, name rules, --ignore-errors) do not run
//    together: a job waits until those of other choices have ended.
//  - The end of the input ends the worker after the jobs in flight; so does SIGTERM or Ctrl+C,
//    and jobs read but not started then get a "not-started" line.
#include <string>
#include <vector>

#include "cli/options.h"

namespace kavlo::cli {

// args: the worker's command line (without the program's name); the exit status.
int RunWorker(const TBatchOptions& options, const std::vector<std::string>& args);

}  // namespace kavlo::cli
