#include "cli/options.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "convert/conversion_run.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "settings/profiles.h"

namespace kavlo::cli {

const char* const kUsageText =
    "Usage: kavlo-batch [OPTIONS] FILE...\n"
    "Converts picture files (bmp, jpg/jpeg, png, tga); each result is written beside its source.\n"
    "\n"
    "  -f, --format bmp|jpg|png|tga        target format (default jpg)\n"
    "  -o, --operation copy|resize|half|quarter|double|quadruple|rotate|16bit|15bit|24bit\n"
    "                                      operation before saving (default copy)\n"
    "      --width TEXT, --height TEXT     sizes for resize, read like the window's edits\n"
    "  -s, --smooth rough|smooth|super     smoothing of resizes (default rough)\n"
    "  -q, --quality N                     JPEG quality in percent (default 100)\n"
    "      --safe-jpeg                     cap the JPEG quality at 95\n"
    "  -p, --prefix TEXT                   prefix against overwriting (default n; an empty\n"
    "                                      prefix overwrites)\n"
    "      --translit                      transliterate Cyrillic letters in output names\n"
    "      --spaces keep|remove|underscore spaces in output names (default keep)\n"
    "  -j, --jobs N|auto                   files converted at once (default 1; auto = one per\n"
    "                                      processor)\n"
    "      --ignore-errors                 skip unreadable files silently\n"
    "      --abort-on-error                stop at the first failure: no further file starts\n"
    "      --profile FILE                  format, quality, operation, smoothing and sizes from a\n"
    "                                      profile file (options given explicitly win)\n"
    "      --files-from FILE               read the file list from FILE, one path a line\n"
    "                                      (\"-\" for standard input)\n"
    "  -0, --null                          with --files-from: entries are NUL-separated\n"
    "      --quiet                         print nothing but usage errors\n"
    "      --verbose                       print \"source -> output\" for each file written\n"
    "  -h, --help                          show this text\n"
    "      --version                       show the version\n"
    "\n"
    "Each list option also takes the window's list index (-f 2 is png).\n"
    "Exit status: 0 every file converted, 1 some file failed or was skipped, 2 usage error,\n"
    "130 stopped by Ctrl+C (a second Ctrl+C ends at once).\n";

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A name from the list, or its index.
std::optional<int32_t> ListChoice(const std::string& value, std::initializer_list<const char*> names) {
  const std::string lower = Lower(value);
  int32_t index = 0;
  for (const char* name : names) {
    if (lower == name) return index;
    ++index;
  }
  int32_t number = 0;
  if (TryStrToInt(value, number) && number >= 0 && number < static_cast<int32_t>(names.size()))
    return number;
  return std::nullopt;
}

bool ReadList(const std::string& source, bool nulSeparated, std::vector<std::string>& files,
              std::string& error) {
  std::string text;
  if (source == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      error = "cannot read the file list " + source;
      return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const char separator = nulSeparated ? '\0' : '\n';
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    if (!entry.empty()) files.push_back(std::move(entry));
    start = end + 1;
  }
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, TBatchOptions& options, std::string& error) {
  std::optional<int32_t> format, operation, smooth, quality;
  std::optional<std::string> width, height, profile, filesFrom;
  bool nulSeparated = false;
  std::vector<std::string> files;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    // Split "--name=value" and "-xVALUE".
    std::string name = arg;
    std::optional<std::string> attached;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        attached = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      attached = arg.substr(2);
    }
    auto value = [&](std::string& out) -> bool {
      if (attached) {
        out = *attached;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto flag = [&](bool& out) -> bool {
      if (attached) {
        error = "option " + name + " takes no value";
        return false;
      }
      out = true;
      return true;
    };
    std::string v;
    if (name == "-f" || name == "--format") {
      if (!value(v)) return false;
      format = ListChoice(v, {"bmp", "jpg", "png", "tga"});
      if (!format) return error = "unknown format '" + v + "'", false;
    } else if (name == "-o" || name == "--operation") {
      if (!value(v)) return false;
      operation = ListChoice(v, {"copy", "resize", "half", "quarter", "double", "quadruple", "rotate",
                                 "16bit", "15bit", "24bit"});
      if (!operation) return error = "unknown operation '" + v + "'", false;
    } else if (name == "-s" || name == "--smooth") {
      if (!value(v)) return false;
      smooth = ListChoice(v, {"rough", "smooth", "super"});
      if (!smooth) return error = "unknown smoothing '" + v + "'", false;
    } else if (name == "--width") {
      if (!value(v)) return false;
      width = v;
    } else if (name == "--height") {
      if (!value(v)) return false;
      height = v;
    } else if (name == "-q" || name == "--quality") {
      if (!value(v)) return false;
      int32_t q = 0;
      if (!TryStrToInt(v, q)) return error = "the quality must be a whole number, not '" + v + "'", false;
      quality = q;
    } else if (name == "--safe-jpeg") {
      if (!flag(options.SafeJpeg)) return false;
    } else if (name == "-p" || name == "--prefix") {
      if (!value(v)) return false;
      if (v.find('/') != std::string::npos) return error = "the prefix cannot hold '/'", false;
      options.Choices.Prefix = v;
    } else if (name == "--translit") {
      if (!flag(options.Transliterate)) return false;
    } else if (name == "--spaces") {
      if (!value(v)) return false;
      const auto rule = ListChoice(v, {"keep", "remove", "underscore"});
      if (!rule) return error = "unknown space rule '" + v + "'", false;
      options.SpaceRule = *rule;
    } else if (name == "-j" || name == "--jobs") {
      if (!value(v)) return false;
      int32_t jobs = 0;
      if (Lower(v) == "auto") {
        jobs = 0;
      } else if (!TryStrToInt(v, jobs) || jobs < 0 || jobs > 1024) {
        return error = "jobs must be auto or a number from 1 to 1024, not '" + v + "'", false;
      }
      options.Workers = WorkerCountFor(jobs, ProcessorCount());  // 0, like "Авто", is auto
    } else if (name == "--ignore-errors") {
      if (!flag(options.IgnoreErrors)) return false;
    } else if (name == "--abort-on-error") {
      if (!flag(options.AbortOnError)) return false;
    } else if (name == "--profile") {
      if (!value(v)) return false;
      profile = v;
    } else if (name == "--files-from") {
      if (!value(v)) return false;
      filesFrom = v;
    } else if (name == "-0" || name == "--null") {
      if (!flag(nulSeparated)) return false;
    } else if (name == "--quiet") {
      if (!flag(options.Quiet)) return false;
    } else if (name == "--verbose") {
      if (!flag(options.Verbose)) return false;
    } else if (name == "-h" || name == "--help") {
      if (!flag(options.Help)) return false;
    } else if (name == "--version") {
      if (!flag(options.Version)) return false;
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (options.Help || options.Version) return true;

  // The profile gives the base; options given on the command line win over it.
  if (profile) {
    if (!FileExists(*profile)) return error = "cannot read the profile " + *profile, false;
    const TProfile defaults;  // Format 1, JPGQuality 0, Operation 0, Smooth 0, empty sizes
    TProfile p;
    LoadProfile(*profile, p, defaults);
    // An index outside its list selects nothing there, as in the window.
    auto inList = [](int32_t index, int32_t count) { return index >= 0 && index < count ? index : -1; };
    options.Choices.FormatIndex = inList(p.Format, 4);
    options.Choices.OperationIndex = inList(p.Operation, 10);
    options.Choices.SmoothIndex = inList(p.Smooth, 3);
    options.Choices.WidthText = p.Width;
    options.Choices.HeightText = p.Height;
    if (p.JPGQuality >= 0 && p.JPGQuality <= 9) options.JpegQuality = 100 - 10 * p.JPGQuality;
  }
  if (format) options.Choices.FormatIndex = *format;
  if (operation) options.Choices.OperationIndex = *operation;
  if (smooth) options.Choices.SmoothIndex = *smooth;
  if (width) options.Choices.WidthText = *width;
  if (height) options.Choices.HeightText = *height;
  if (quality) options.JpegQuality = *quality;
  options.Quality = options.JpegQuality;
  if (options.SafeJpeg && options.JpegQuality > 95) options.JpegQuality = 95;

  if (nulSeparated && !filesFrom) return error = "-0/--null needs --files-from", false;
  options.Files = std::move(files);
  if (filesFrom && !ReadList(*filesFrom, nulSeparated, options.Files, error)) return false;
  if (options.Files.empty() && !filesFrom) return error = "no files given", false;
  return true;
}

}  // namespace kavlo::cli
