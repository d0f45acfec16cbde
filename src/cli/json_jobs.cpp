// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_jobs.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavlo::cli {

namespace {

using nlohmann::json;

// Options that belong to the worker, or would make a job read a file it does not name (a list,
// a watched folder), write one beside the report lines, or touch other jobs' files.
constexpr std::array<std::string_view, 19> kWorkerOnly = {
    "worker", "files-from", "null", "watch", "new-only", "dry-run", "estimate", "report", "jobs", "help",
    "version", "quiet", "verbose", "shard", "recursive", "abort-on-error", "output-dir", "profile", "base"};

// Has to pass before the kWorkerOnly lookup, which compares whole names: "jobs=4" would not match
// "jobs" there, yet would become --jobs=4. The leading letter also refuses names written with
// their dashes.
bool LongName(const std::string& name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// dump would put quotes around a string, so strings are taken as they are; 90 and "90" both give
// 90.
std::string Text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

// Turns one line into a job, stopping at the first fault with Error set. Whatever was read before
// that stays in the job. For example, {"source":"a.png","options":{"quality":90}} gives the Source
// a.png and the single argument --quality=90.
TJob ParseJobLine(const std::string& line) {
  TJob job;
  json object;
  try {
    object = json::parse(line);
  } catch (const json::exception& e) {
    job.Error = "not a JSON object: " + std::string(e.what());
    return job;
  }
  if (!object.is_object()) return job.Error = "not a JSON object", job;
  if (object.contains("id")) {
    const json& id = object["id"];
    // Kept as JSON text, so a string retains its quotes and 7 stays distinct from "7". An id of
    // another type is left out here and refused in the loop below.
    if (id.is_string() || id.is_number_integer()) job.IdJson = id.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // Named first, so that the error line of a bad job says which file it was about.
  if (object.contains("source") && object["source"].is_string()) job.Source = object["source"].get<std::string>();
  // Returns a copy of the job as filled so far, so IdJson and Source go along with the error.
  auto fail = [&job](const std::string& why) {
    job.Error = why;
    return job;
  };
  // The library hands out keys in sorted order by default, not as written on the line, so with
  // several faults the one reported follows that order.
  for (const auto& [key, value] : object.items()) {
    if (key == "id") {
      if (!value.is_string() && !value.is_number_integer()) return fail("\"id\" must be a string or a whole number");
    } else if (key == "version") {
      // A number written as 1.0 is a floating one and is refused; a line without a version is
      // accepted.
      if (!value.is_number_integer()) return fail("\"version\" must be a whole number");
      if (value.get<int64_t>() != kWorkerProtocolVersion)
        return fail("protocol version " + value.dump() + " is not known (this worker speaks " +
                    std::to_string(kWorkerProtocolVersion) + ")");
    } else if (key == "source" || key == "output" || key == "output_dir" || key == "profile") {
      // Refusing empty strings lets an empty Output or OutputDir mean "not given" in the checks
      // after the loop.
      if (!value.is_string() || value.get<std::string>().empty()) return fail("\"" + key + "\" must be a non-empty string");
      const std::string text = value.get<std::string>();
      if (text == "-") return fail("\"" + key + "\": standard input and output carry the jobs and their reports");
      if (key == "source") job.Source = text;
      if (key == "output") job.Output = text;
      if (key == "output_dir") job.OutputDir = text;
      if (key == "profile") job.Args.push_back("--profile=" + text);
    } else if (key == "options") {
      if (!value.is_object()) return fail("\"options\" must be an object");
    } else {
      return fail("unknown field \"" + key + "\"");
    }
  }
  if (job.Source.empty()) return fail("no \"source\"");
  if (!job.Output.empty() && !job.OutputDir.empty()) return fail("\"output\" and \"output_dir\" exclude each other");
  // Read after the other fields, so --profile comes before the job's own options in Args.
  if (object.contains("options")) {
    for (const auto& [name, value] : object["options"].items()) {
      if (!LongName(name)) return fail("options: \"" + name + "\" is not an option's long name (without \"--\")");
      if (std::find(kWorkerOnly.begin(), kWorkerOnly.end(), name) != kWorkerOnly.end())
        return fail("options: --" + name + " is not an option of a job");
      if (value.is_boolean()) {
        // An option's presence is what switches it on, so false has no argument to turn into.
        if (!value.get<bool>()) return fail("options: \"" + name + "\": false; leave the option out instead");
        job.Args.push_back("--" + name);
      } else if (value.is_string() || value.is_number()) {
        job.Args.push_back("--" + name + "=" + Text(value));
      } else {
        // Null, arrays and nested objects end up here.
        return fail("options: \"" + name + "\" must be true, a string or a number");
      }
    }
  }
  return job;
}

}  // namespace kavlo::cli
