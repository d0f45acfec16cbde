// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The jobs of kavlo-batch --worker: one JSON object a line,
//   {"version": 1, "id": "a1", "source": "in/a.png", "output_dir": "out", "profile": "web.pfl",
//    "options": {"format": "webp", "quality": 80, "skip-existing": true}}
//  - "id" (a string or a number) comes back in the job's report line; "source" is the one file
//    of the job; "output" (the output's own name) or "output_dir" (a folder for it), or neither
//    (the worker's place, by default beside the source); "profile" a profile file; "version"
//    the protocol's, 1 when left out.
//  - "options" are command-line options by their long names: true for an option without value,
//    a string or a number for one with a value. Options that would read or write what the job
//    does not name, or that belong to the worker (lists, watching, the report, -j), are refused.
//  - Any other field, or a field of the wrong kind, makes the line no job: it gets an error
//    line with its id (null when none could be read).
#include <string>
#include <vector>

namespace kavlo::cli {

inline constexpr int kWorkerProtocolVersion = 1;

struct TJob {
  std::string IdJson = "null";  // the id as JSON text, for the report line
  std::string Source;
  std::string Output;            // the output's own name ("" for none)
  std::string OutputDir;         // the folder for the output ("" for none)
  std::vector<std::string> Args;  // profile and options as command-line words
  std::string Error;             // why the line is no job ("" for a good one)
};

TJob ParseJobLine(const std::string& line);

}  // namespace kavlo::cli
