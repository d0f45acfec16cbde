// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "cli/pipe_mode.h"
#include "cli/profile_names.h"
#include "cli/help_wrap.h"
#include "convert/choices.h"
#include "convert/combine_run.h"
#include "convert/conversion_run.h"
#include "convert/extras.h"
#include "convert/folder_walk.h"
#include "convert/name_feed.h"
#include "convert/output_names.h"
#include "convert/output_place.h"
#include "convert/picture_steps.h"
#include "convert/shards.h"
#include "convert/size_rules.h"
#include "convert/size_target.h"
#include "convert/status_lines.h"
#include "imaging/flip.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "settings/profiles.h"

namespace kavlo::cli {

namespace {

// Lowers ASCII letters only and leaves other bytes, such as those of UTF-8 text, untouched
// whatever the locale. The length stays the same, so a position found in the lowered copy is valid
// in the original; --fit relies on this to find its 'x'.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A space rule by name, or its index.
std::optional<int32_t> SpaceRuleChoice(const std::string& value) {
  // The position of a name here is the rule number returned and stored in options.SpaceRule, so
  // the order must not change: "Remove" gives 1, as does "1".
  static const char* const kNames[] = {"keep", "remove", "underscore"};
  const std::string lower = Lower(value);
  for (int32_t i = 0; i < 3; ++i)
    if (lower == kNames[i]) return i;
  int32_t number = 0;
  // Names are tried first, then a number. IndexInList gives a negative result for a number outside
  // the three entries, so "3" falls through to nullopt.
  if (TryStrToInt(value, number) && IndexInList(number, 3) >= 0) return number;
  return std::nullopt;
}

// "a|b|c" of a list's command-line names, for the usage text.
template <class List>
std::string NameList(const List& list) {
  // The separator is written before an entry once text holds something, so the result neither
  // starts nor ends with '|'.
  std::string text;
  for (const auto& entry : list) {
    if (!text.empty()) text += '|';
    text += entry.Name;
  }
  return text;
}

// Reads the whole list into memory and appends its entries to files, after those already there. It
// returns false, with error set, just when the file cannot be opened; an empty list is no error.
// ParseOptions uses it when the full list is needed before the run, and otherwise leaves the
// reading to the run itself.
bool ReadList(const std::string& source, bool nulSeparated, std::vector<std::string>& files,
              std::string& error) {
  std::string text;
  if (source == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      error = "cannot read the file list " + source + ": " + SystemErrorText(errno);
      return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const char separator = nulSeparated ? '\0' : '\n';
  size_t start = 0;
  // The '<=' lets a last entry without separator through and still ends the loop. For "a\nb" (size
  // 3) the entries are 0-1 and 2-3, then start becomes 4 and the loop stops. For "a\n" (size 2) a
  // last round at start 2 finds an empty entry, which is dropped.
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    // Blank lines and the end of a list closed by a separator give empty entries, which name no
    // file. Other bytes are kept, so spaces, and a carriage return before the newline, stay part
    // of the name.
    if (!entry.empty()) files.push_back(std::move(entry));
    start = end + 1;
  }
  return true;
}

}  // namespace

// The format, operation and smoothing names come from the same lists whose sizes bound a profile's
// indexes below, so a new entry there appears here by itself. Options, ranges and defaults in the
// text are typed by hand and must be kept in step with ParseOptions.
std::string UsageText() {
  return WrapHelp(std::string(
    "Usage: kavlo-batch [OPTIONS] FILE...\n"
    "Converts picture files; each result is written beside its source unless told\n"
    "otherwise.\n"
    "\n"
    "  -f, --format " + NameList(Formats()) + "\n"
    "                                      target format (default jpg)\n"
    "  -o, --operation " + NameList(Operations()) + "\n"
    "                                      operation before saving (default copy)\n"
    "      --width TEXT, --height TEXT     sizes for resize, read like the window's edits\n"
    "  -s, --smooth " + NameList(Smoothings()) + "\n"
    "                                      smoothing of resizes (default rough)\n"
    "  -q, --quality N                     JPEG, WebP, AVIF and JPEG XL quality in percent, 1-100\n"
    "                                      (default 100)\n"
    "      --safe-jpeg                     cap the JPEG quality at 95\n"
    "  -p, --prefix TEXT                   prefix against overwriting (default n; an empty\n"
    "                                      prefix overwrites)\n"
    "      --translit                      transliterate Cyrillic letters in output names\n"
    "      --spaces keep|remove|underscore\n"
    "                                      spaces in output names (default keep)\n"
    "  -j, --jobs N|auto                   files converted at once (default 1; auto = one per\n"
    "                                      processor this process may use, within its CPU quota)\n"
    "      --ignore-errors                 skip unreadable files silently\n"
    "      --abort-on-error                stop at the first failure: no further file starts\n"
    "      --profile FILE                  format, quality, operation, smoothing and sizes from a\n"
    "                                      profile file (options given explicitly win);\n"
    "                                      also a profile's name as the window lists it\n"
    "                                      (Default: the built-in choices)\n"
    "      --files-from FILE               read the file list from FILE, one path a line\n"
    "                                      (\"-\" for standard input); names are converted as\n"
    "                                      they arrive\n"
    "  -0, --null                          with --files-from: entries are NUL-separated\n"
    "      --quiet                         print nothing but usage errors\n"
    "      --verbose                       print \"source -> output\" for each file written\n"
    "  -h, --help                          show this text\n"
    "      --version                       show the version\n"
    "\n"
    "Extras (also stored in a profile's [Extras] section; options given here win):\n"
    "      --no-auto-orient                keep photos as stored instead of turning them upright\n"
    "                                      by their EXIF orientation\n"
    "      --keep-metadata                 carry EXIF, ICC profile and XMP over to JPEG, PNG,\n"
    "                                      WebP, TIFF, AVIF and JPEG XL outputs (IPTC too, to JPEG)\n"
    "      --to-srgb                       convert pictures with an embedded colour profile to sRGB\n"
    "      --no-colour-convert             write the pixels of a picture whose colour profile the\n"
    "                                      output does not carry as they are, unconverted\n"
    "      --keep-dates                    give each output its source's modification time\n"
    "      --file-time taken|source        each output's time: when its photo was\n"
    "                                      taken (EXIF DateTimeOriginal; without\n"
    "                                      one as --keep-dates), or the source's\n"
    "                                      modification time (as --keep-dates)\n"
    "      --webp-lossless                 write WebP and JPEG XL lossless (the quality is then not\n"
    "                                      used)\n"
    "      --no-jpeg-recompress            write JPEG XL from a JPEG's decoded pixels even when\n"
    "                                      the run leaves them as they are (by default such a\n"
    "                                      JPEG is recompressed losslessly)\n"
    "      --strip-location                keep metadata as --keep-metadata does, but without the\n"
    "                                      GPS location (also --keep-metadata=no-location)\n"
    "      --jpeg-lossless-turn            turn a JPEG written as JPEG without re-encoding when\n"
    "                                      the only change is a turn (-o rotate, EXIF orientation)\n"
    "      --jpeg-optimize                 write JPEG with optimised Huffman tables (smaller)\n"
    "      --jpeg-progressive              write progressive JPEG\n"
    "      --png-optimise                  write PNG in the smallest layout that keeps every\n"
    "                                      pixel (palette, grey, no opaque alpha), deflated harder\n"
    "      --jpeg-chroma 444|422|420       JPEG chroma subsampling (default: the encoder's 420)\n"
    "      --raw develop|preview           camera RAW files developed from their raw data (the\n"
    "                                      default) or read as the camera's embedded preview\n"
    "      --max-size SIZE                 keep JPEG, WebP, AVIF and JPEG XL files under SIZE bytes\n"
    "                                      (500K = 500000, 2M = 2000000) by the largest quality\n"
    "                                      up to the quality given that fits; a file over it even\n"
    "                                      at the lowest quality is written and reported\n"
    "      --no-max-size                   no target size (over a profile's)\n"
    "      --strict-size                   with --max-size: a file over the size fails the run\n"
    "      --only-if-smaller               an output larger than its source of the same format\n"
    "                                      is written as a copy of the source when the copy\n"
    "                                      shows the same picture and metadata\n"
    "      --first-frame                   write an animation as its first frame even into a\n"
    "                                      format that holds animations (WebP, GIF, AVIF)\n"
    "      --keep-animation=apng           write an animation into PNG as an APNG (default:\n"
    "                                      a plain PNG of the first frame)\n"
    "      --background #RRGGBB            lay transparent areas onto this colour where the\n"
    "                                      output holds no alpha (JPEG, bitmap, 24bit...)\n"
    "      --pages all|first               all: each page of a TIFF or PDF as a file of its own,\n"
    "                                      NAME-1.EXT, NAME-2.EXT...; first: page 1 only\n"
    "      --dpi N                         render SVG drawings and PDF pages at N dots per inch,\n"
    "                                      1-2400 (default: 96 for SVG, 150 for PDF)\n"
    "      --combine FILE.pdf|FILE.tif     every picture, in list order, a page of one PDF or\n"
    "                                      many-page TIFF (no file per source); PDF pages sized\n"
    "                                      at --dpi, else 72 (a pixel a point); a JPEG whose\n"
    "                                      pixels no step changes is embedded as it is\n"
    "  -r, --recursive                     a folder argument stands for the pictures in it and in\n"
    "                                      its subfolders (hidden entries skipped)\n"
    "      --subdir NAME                   write outputs into the subfolder NAME of each source's\n"
    "                                      folder\n"
    "  -O, --output-dir DIR                write every output into DIR (-O -: one\n"
    "                                      source's output to standard output)\n"
    "      --keep-tree                     with -O: mirror the sources' folders below DIR\n"
    "      --base DIR                      with --keep-tree: the folder mirrored (default: the\n"
    "                                      deepest folder holding every source); with --shard:\n"
    "                                      the folder the shard keys are relative to\n"
    "      --beside                        write outputs beside their sources (the default)\n"
    "      --skip-existing                 do not convert a file an earlier run converted (its\n"
    "                                      output, which records its source, still there);\n"
    "                                      resumes a stopped run\n"
    "      --fit WxH                       resize to fit inside W x H, keeping the aspect\n"
    "      --long-edge N                   resize so that the longer side is N\n"
    "      --scale P%                      resize both sides to P percent\n"
    "      --shrink-only                   with a size rule: never enlarge a picture\n"
    "      --fill crop|pad                 with --fit: crop fills the box and cuts the rest;\n"
    "                                      pad keeps all and fills the rest with --background\n"
    "                                      (else transparent where the output holds alpha,\n"
    "                                      else white)\n"
    "      --gravity G                     where --fill and --aspect cut or pad: centre, north,\n"
    "                                      south, east, west, northeast, northwest, southeast,\n"
    "                                      southwest (default centre)\n"
    "      --aspect W:H                    cut to the ratio W:H at --gravity, no resize\n"
    "      --crop X,Y,W,H                  cut out the rectangle at X,Y of W x H first\n"
    "      --flip h|v                      mirror left-right (h) or top-bottom (v)\n"
    "      --turn 90|180|270               turn clockwise (after the flip)\n"
    "      --grey                          make the picture greyscale (after the turn)\n"
    "      --sharpen                       a light unsharp mask last, as ImageMagick's\n"
    "                                      -unsharp 0x0.75+0.75+0.008 (after a downscale)\n"
    "      --sizes N,N,...                 one output per long edge from one read, named\n"
    "                                      NAME-N.EXT; with --shrink-only a size above the\n"
    "                                      source's long edge is left out (said in the report)\n"
    "      --name PATTERN                  output names from tokens: {name} {ext} {n} {n:03}\n"
    "                                      {w} {h} {date} {date:%Y%m%d} {folder} (README)\n"
    "      --no-size-rule                  no size rule (over a profile's)\n"
    "      --dry-run                       print \"source -> output\" for every file, write nothing\n"
    "      --estimate                      with --dry-run: also read and encode each file in\n"
    "                                      memory and print the output's size and dimensions\n"
    "      --report FILE                   write each file's outcome to FILE as JSON lines, each\n"
    "                                      as the file ends\n"
    "      --shard K/N                     convert only shard K of N (K from 1): a file's shard\n"
    "                                      is a fixed hash of its path below --base (else of the\n"
    "                                      path as given), after folders are walked; with\n"
    "                                      --keep-tree, --base is needed\n"
    "      --watch DIR                     convert what is in DIR, then each picture that\n"
    "                                      appears in it once it is written, until Ctrl+C or\n"
    "                                      SIGTERM (with -r: in its subfolders too)\n"
    "      --new-only                      with --watch: only pictures that appear after the start\n"
    "      --worker                        read jobs as JSON lines on standard input,\n"
    "                                      write one report line per job on standard\n"
    "                                      output (see the worker protocol below)\n"
    "\n"
    "FILE \"-\" is one picture read from standard input (known by its content),\n"
    "its output written to standard output: cat a.png | kavlo-batch -f jpg - >a.jpg\n"
    "\n"
    "A size rule replaces the size of copy and of the resize operations; with rotate\n"
    "and the bit-depth changes the picture is resized first.\n"
    "\n"
    "Each list option also takes the window's list index (-f 2 is png).\n"
    "\n"
    "Exit status:\n"
    "  0    every file converted or skipped by --skip-existing; also after --dry-run, --help and --version\n"
    "  1    some file failed or was skipped for an error (--ignore-errors), a folder could not be read, or the report could not be written\n"
    "  2    usage error: an unknown option, a bad value, no files, a resize without a size\n"
    "  130  stopped by Ctrl+C: running files finish, no further file starts; a second Ctrl+C ends at once\n"
    "A watch ended by Ctrl+C or SIGTERM exits 0 or 1 by its files.\n"));
}

// Works in stages whose order matters: the words are read, combinations are checked, the profile
// is loaded, the command line's values are laid over it, and last the files are listed and folders
// walked. It returns false with error set at the first problem; options may then be half filled
// and must not be used. args holds the words after the program's name.
bool ParseOptions(const std::vector<std::string>& args, TBatchOptions& options, std::string& error) {
  // An empty optional means "not given", which differs from a given default or an empty text.
  // These values wait here because the profile is loaded after the loop and would overwrite them
  // if they went straight into options.
  std::optional<int32_t> format, operation, smooth, quality;
  std::optional<std::string> width, height, profile, filesFrom;
  bool nulSeparated = false;
  std::vector<std::string> files;
  // Extras given on the command line, applied over a profile's.
  std::vector<std::function<void(TExtras&)>> extraSetters;
  // Queues one assignment to a field of TExtras. Member and value are captured by copy, since v
  // lives for one round of the loop. The queue is run in the order typed, so for one field the
  // later option wins: "--max-size 500K --no-max-size" ends with 0.
  auto setExtra = [&extraSetters](auto member, auto value) {
    extraSetters.push_back([member, value](TExtras& extras) { extras.*member = value; });
  };
  std::optional<std::string> subdir, outputDir, base;
  bool keepTree = false;
  std::optional<std::string> shard, watch;
  // Counts the options that set SizeRule, --no-size-rule included. Repeating the same one counts
  // too, so "--fit 100x100 --fit 200x200" gives 2 and is refused below.
  int sizeRules = 0;
  // A whole number from minimum to maximum.
  auto number = [&error](const std::string& option, const std::string& text, int32_t minimum, int32_t maximum,
                         int32_t& out) {
    // On failure error is already set, so a caller just returns false. out may hold an
    // out-of-range number then and must not be used.
    if (TryStrToInt(text, out) && out >= minimum && out <= maximum) return true;
    error = option + " needs a number from " + std::to_string(minimum) + " to " + std::to_string(maximum) +
            ", not '" + text + "'";
    return false;
  };
  // 1048576, the largest width, height, edge, ratio part or crop figure taken from the command
  // line.
  constexpr int32_t kMaxSide = 1 << 20;

  // i also moves inside the loop: value() steps it over the word it takes as an option's value, so
  // that word is not read again as a file or an option.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Everything after "--" is a file, even a name that starts with '-'. With "--" as the last
      // word the range is empty and nothing is added.
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // The size test comes first so that arg[0] is not read from an empty word. A lone "-" is
    // shorter than 2 and so lands among the files, where it stands for standard input.
    if (arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    // Split "--name=value" and "-xVALUE".
    std::string name = arg;
    // Empty when nothing was attached, which is not the same as an attached empty text:
    // "--prefix=" gives the value "", while "--prefix" takes the next word.
    std::optional<std::string> attached;
    if (arg.rfind("--", 0) == 0) {
      // The first '=' splits the word and later ones belong to the value: "--name={n}=x" gives
      // "{n}=x".
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        attached = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2) {
      // A short option is one letter and the rest is its value: "-q80" is -q with "80". Short
      // flags therefore cannot be joined: "-rf" is -r with the value "f", which flag() refuses.
      name = arg.substr(0, 2);
      attached = arg.substr(2);
    }
    // Fetches the option's value, the attached text first and else the next word. It must be
    // called at most once per option, because it may consume a word.
    auto value = [&](std::string& out) -> bool {
      if (attached) {
        out = *attached;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, so "-O -" works and "-p -x" makes "-x" the
      // prefix.
      out = args[++i];
      return true;
    };
    // Switches on a bool that lives outside TExtras. It sets true and has no way back to false.
    // Flags that belong to TExtras test attached themselves and go through setExtra, so that they
    // are applied after the profile.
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
      format = FindFormat(v);
      // Assignment binds tighter than the comma, so error gets the text and the function returns
      // false. The same form is used for the checks below.
      if (!format) return error = "unknown format '" + v + "'", false;
    } else if (name == "-o" || name == "--operation") {
      if (!value(v)) return false;
      operation = FindOperation(v);
      if (!operation) return error = "unknown operation '" + v + "'", false;
    } else if (name == "-s" || name == "--smooth") {
      if (!value(v)) return false;
      smooth = FindSmoothing(v);
      if (!smooth) return error = "unknown smoothing '" + v + "'", false;
    } else if (name == "--width") {
      if (!value(v)) return false;
      // Kept as text and not checked here; it is handed on in Choices.WidthText, the same field a
      // profile's width goes to.
      width = v;
    } else if (name == "--height") {
      if (!value(v)) return false;
      height = v;
    } else if (name == "-q" || name == "--quality") {
      if (!value(v)) return false;
      int32_t q = 0;
      // Only the form is checked here. The range is dealt with after the profile is loaded, where
      // a number outside it is clamped with a warning instead of refused.
      if (!TryStrToInt(v, q)) return error = "the quality must be a whole number, not '" + v + "'", false;
      quality = q;
    } else if (name == "--safe-jpeg") {
      if (!flag(options.SafeJpeg)) return false;
    } else if (name == "-p" || name == "--prefix") {
      if (!value(v)) return false;
      // A '/' would turn part of the prefix into a folder of the output's path. An empty prefix
      // passes: it is the documented way to overwrite.
      if (v.find('/') != std::string::npos) return error = "the prefix cannot hold '/'", false;
      // Can be stored at once, because the profile stage below does not touch Prefix. The same
      // holds for the other values written straight into options from this loop.
      options.Choices.Prefix = v;
    } else if (name == "--translit") {
      if (!flag(options.Transliterate)) return false;
    } else if (name == "--spaces") {
      if (!value(v)) return false;
      const auto rule = SpaceRuleChoice(v);
      if (!rule) return error = "unknown space rule '" + v + "'", false;
      options.SpaceRule = *rule;
    } else if (name == "-j" || name == "--jobs") {
      if (!value(v)) return false;
      // "auto" and a typed 0 both reach WorkerCountFor as 0, to be settled from the processor
      // count. A number above 1024 is refused, not clamped as the quality is.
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
    } else if (name == "--no-auto-orient") {
      // flag() cannot be used for these: it needs a bool to set now, while an extra must wait in
      // the queue until the profile is read.
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::AutoOrient, false);
    } else if (name == "--keep-metadata") {
      // Looks at the attached text alone and does not call value(), so in "--keep-metadata a.jpg"
      // the next word stays a file. The optional value has to be written with '='.
      if (attached && *attached != "no-location")
        return error = "option " + name + " takes no value but 'no-location', not '" + *attached + "'", false;
      setExtra(&TExtras::KeepMetadata, true);
      // The plain form leaves StripLocation as it was, so a profile's choice, or an earlier
      // --strip-location, to leave the location out still holds.
      if (attached) setExtra(&TExtras::StripLocation, true);
    } else if (name == "--strip-location") {
      if (attached) return error = "option " + name + " takes no value", false;
      // Removing the location makes sense only for metadata that is kept, so this turns keeping on
      // as well, even over a profile that has it off.
      setExtra(&TExtras::KeepMetadata, true);
      setExtra(&TExtras::StripLocation, true);
    } else if (name == "--jpeg-lossless-turn") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::JpegLosslessTurn, true);
    } else if (name == "--jpeg-optimize") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::JpegOptimize, true);
    } else if (name == "--png-optimise") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::PngOptimise, true);
    } else if (name == "--jpeg-progressive") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::JpegProgressive, true);
    } else if (name == "--background") {
      if (!value(v)) return false;
      // Receives the parsed colour just to test it; the text itself is what is stored. An empty
      // text passes the test below, so "--background=" clears a profile's colour.
      uint8_t bgr[3];
      if (!v.empty() && !ParseBackground(v, bgr))
        return error = "--background needs a colour #rrggbb, not '" + v + "'", false;
      setExtra(&TExtras::Background, v);
    } else if (name == "--dpi") {
      if (!value(v)) return false;
      // Up to four digits and nothing else, so std::stoi can neither throw nor overflow, and "+96"
      // or "96dpi" is refused. Text that fails becomes 0, which the range test below turns into
      // the error; "0096" is read as 96.
      const bool digits = !v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos;
      const int dpi = digits ? std::stoi(v) : 0;
      if (dpi < 1 || dpi > kMaxRenderDpi) return error = "--dpi needs a number from 1 to 2400, not '" + v + "'", false;
      setExtra(&TExtras::Dpi, static_cast<int32_t>(dpi));
    } else if (name == "--pages") {
      if (!value(v)) return false;
      if (v != "all" && v != "first") return error = "--pages needs all or first, not '" + v + "'", false;
      // "first" queues false instead of doing nothing, so it undoes a profile that asks for all
      // pages.
      setExtra(&TExtras::AllPages, v == "all");
    } else if (name == "--first-frame") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::FirstFrame, true);
    } else if (name == "--raw") {
      if (!value(v)) return false;
      if (v != "develop" && v != "preview") return error = "--raw needs develop or preview, not '" + v + "'", false;
      setExtra(&TExtras::RawMode, int32_t{v == "preview" ? 1 : 0});
    } else if (name == "--keep-animation") {
      // Unlike --keep-metadata the value is required, so value() is used and both
      // "--keep-animation=apng" and "--keep-animation apng" are accepted.
      if (!value(v)) return false;
      if (v != "apng") return error = "--keep-animation needs apng, not '" + v + "'", false;
      setExtra(&TExtras::ApngAnimation, true);
    } else if (name == "--jpeg-chroma") {
      if (!value(v)) return false;
      // The text is compared before it is converted, so std::stoi below sees one of three known
      // numbers and cannot throw.
      if (v != "444" && v != "422" && v != "420")
        return error = "--jpeg-chroma needs 444, 422 or 420, not '" + v + "'", false;
      setExtra(&TExtras::JpegChroma, static_cast<int32_t>(std::stoi(v)));
    } else if (name == "--max-size") {
      if (!value(v)) return false;
      int32_t bytes = 0;
      if (!ParseByteSize(v, bytes))
        return error = "--max-size needs a size such as 500K, 2M or 150000 (bytes), not '" + v + "'", false;
      setExtra(&TExtras::MaxSize, bytes);
    } else if (name == "--no-max-size") {
      if (attached) return error = "option " + name + " takes no value", false;
      // 0 is the value for no target; the queue lets it replace a profile's size or one given
      // earlier on the line.
      setExtra(&TExtras::MaxSize, int32_t{0});
    } else if (name == "--strict-size") {
      // Held in options and not in the extras, so the command line is the one place that sets it;
      // a profile's MaxSize alone does not make an oversized file a failure.
      if (!flag(options.StrictSize)) return false;
    } else if (name == "--only-if-smaller") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::OnlyIfSmaller, true);
    } else if (name == "--estimate") {
      if (!flag(options.Estimate)) return false;
    } else if (name == "--to-srgb") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::ToSrgb, true);
    } else if (name == "--no-colour-convert") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::ColourConvert, false);
    } else if (name == "--file-time") {
      if (!value(v)) return false;
      if (v != "taken" && v != "source") return error = "--file-time needs taken or source, not '" + v + "'", false;
      // Both fields have the same type, so the condition picks which one is set to true. "source"
      // is thus the same as --keep-dates, and "taken" leaves KeepDates as it is.
      setExtra(v == "taken" ? &TExtras::FileTimeTaken : &TExtras::KeepDates, true);
    } else if (name == "--keep-dates") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::KeepDates, true);
    } else if (name == "--webp-lossless") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::WebPLossless, true);
    } else if (name == "--no-jpeg-recompress") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::JpegRecompress, false);
    } else if (name == "-r" || name == "--recursive") {
      if (!flag(options.Recursive)) return false;
    } else if (name == "--subdir") {
      if (!value(v)) return false;
      if (v.empty()) return error = "--subdir needs a folder name", false;
      // One folder inside each source's folder: a path could lead outputs anywhere.
      if (v.find('/') != std::string::npos || v == "." || v == "..")
        return error = "--subdir takes one folder name (no '/', not '.' or '..'), not '" + v + "'", false;
      subdir = v;
    } else if (name == "-O" || name == "--output-dir") {
      if (!value(v)) return false;
      if (v.empty()) return error = "-O/--output-dir needs a folder", false;
      // outputDir stays empty for "-", so the steps below that treat it as a real folder, such as
      // the test for a file of that name and the folder to skip when walking, do not apply.
      if (v == "-") {
        options.ToStdout = true;
        continue;
      }
      outputDir = v;
    } else if (name == "--keep-tree") {
      if (!flag(keepTree)) return false;
    } else if (name == "--base") {
      if (!value(v)) return false;
      base = v;
    } else if (name == "--beside") {
      if (attached) return error = "option " + name + " takes no value", false;
      // Overrides a profile's place. The setters of --subdir and -O are queued after this loop, so
      // they win over --beside wherever it stands on the line.
      setExtra(&TExtras::OutputPlace, int32_t{olBesideSource});
    } else if (name == "--skip-existing") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::SkipExisting, true);
    } else if (name == "--fit") {
      if (!value(v)) return false;
      // Searching the lowered copy accepts "800X600" as well. For "800x600" x is 3, and the parts
      // are "800" and "600"; a missing side, as in "800x", leaves an empty part that number()
      // refuses.
      const size_t x = Lower(v).find('x');
      int32_t w = 0, h = 0;
      if (x == std::string::npos) return error = "--fit needs WIDTHxHEIGHT, not '" + v + "'", false;
      if (!number("--fit", v.substr(0, x), 1, kMaxSide, w) || !number("--fit", v.substr(x + 1), 1, kMaxSide, h))
        return false;
      ++sizeRules;
      // Rule and numbers are set in one step, so the command line's box never mixes with the kind
      // of rule a profile brought. The numbers are captured by copy, as w and h end with this
      // branch.
      extraSetters.push_back([w, h](TExtras& e) {
        e.SizeRule = srFit;
        e.FitWidth = w;
        e.FitHeight = h;
      });
    } else if (name == "--long-edge") {
      if (!value(v)) return false;
      int32_t n = 0;
      if (!number("--long-edge", v, 1, kMaxSide, n)) return false;
      ++sizeRules;
      extraSetters.push_back([n](TExtras& e) {
        e.SizeRule = srLongEdge;
        e.LongEdge = n;
      });
    } else if (name == "--scale") {
      if (!value(v)) return false;
      int32_t p = 0;
      // One '%' at the end is dropped, so "50%" and "50" are the same, and "%" alone becomes an
      // empty text that number() refuses. The emptiness test guards back(). The limit of 10000
      // percent is a hundredfold enlargement.
      if (!number("--scale", !v.empty() && v.back() == '%' ? v.substr(0, v.size() - 1) : v, 1, 10000, p))
        return false;
      ++sizeRules;
      extraSetters.push_back([p](TExtras& e) {
        e.SizeRule = srScale;
        e.ScalePercent = p;
      });
    } else if (name == "--shrink-only") {
      if (attached) return error = "option " + name + " takes no value", false;
      // Qualifies a size rule without being one, so it is not counted in sizeRules and may go with
      // any of them.
      setExtra(&TExtras::ShrinkOnly, true);
    } else if (name == "--fill") {
      if (!value(v)) return false;
      if (v != "crop" && v != "pad") return error = "--fill needs crop or pad, not '" + v + "'", false;
      setExtra(&TExtras::Fill, int32_t{v == "crop" ? fiCrop : fiPad});
    } else if (name == "--gravity") {
      if (!value(v)) return false;
      int32_t g = 0;
      if (!ParseGravity(v, g))
        return error = "--gravity needs centre, north, south, east, west, northeast, northwest, southeast or "
                       "southwest, not '" + v + "'", false;
      setExtra(&TExtras::Gravity, g);
    } else if (name == "--aspect") {
      if (!value(v)) return false;
      // Both parts are whole numbers from 1, such as "16:9"; "1.5:1" is refused. The ratio has
      // fields of its own and does not count as a size rule, so it can be combined with one.
      const size_t colon = v.find(':');
      int32_t w = 0, h = 0;
      if (colon == std::string::npos) return error = "--aspect needs W:H, not '" + v + "'", false;
      if (!number("--aspect", v.substr(0, colon), 1, kMaxSide, w) ||
          !number("--aspect", v.substr(colon + 1), 1, kMaxSide, h))
        return false;
      extraSetters.push_back([w, h](TExtras& e) {
        e.AspectWidth = w;
        e.AspectHeight = h;
      });
    } else if (name == "--crop") {
      if (!value(v)) return false;
      int32_t c[4] = {0, 0, 0, 0};
      size_t start = 0;
      // This i counts the four figures and hides the index of the argument loop. That is harmless
      // as value() has already been called for this option.
      for (int i = 0; i < 4; ++i) {
        // The first three figures end at a comma and the last runs to the end of the text.
        // "10,20,300,200" is cut at 2, 5, 9 and 13. A fifth figure is caught too: "1,2,3,4,5"
        // leaves "4,5" for the last one, which is no number.
        const size_t comma = i < 3 ? v.find(',', start) : v.size();
        if (comma == std::string::npos) return error = "--crop needs X,Y,W,H, not '" + v + "'", false;
        // The corner X,Y may be 0, but width and height must be at least 1 so that the rectangle
        // is not empty. Whether it lies inside a picture cannot be known here, before any picture
        // is read.
        if (!number("--crop", v.substr(start, comma - start), i < 2 ? 0 : 1, kMaxSide, c[i])) return false;
        start = comma + 1;
      }
      extraSetters.push_back([c](TExtras& e) {
        e.CropX = c[0];
        e.CropY = c[1];
        e.CropWidth = c[2];
        e.CropHeight = c[3];
      });
    } else if (name == "--flip") {
      if (!value(v)) return false;
      if (v != "h" && v != "v") return error = "--flip needs h or v, not '" + v + "'", false;
      setExtra(&TExtras::Flip, int32_t{v == "h" ? flHorizontal : flVertical});
    } else if (name == "--turn") {
      if (!value(v)) return false;
      // "0" is accepted although the message does not list it: it sets Turn to 0 and so takes back
      // a profile's turn. As with --jpeg-chroma, the comparison keeps std::stoi from throwing.
      if (v != "90" && v != "180" && v != "270" && v != "0")
        return error = "--turn needs 90, 180 or 270, not '" + v + "'", false;
      setExtra(&TExtras::Turn, static_cast<int32_t>(std::stoi(v)));
    } else if (name == "--grey" || name == "--gray") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::Grey, true);
    } else if (name == "--sharpen") {
      if (attached) return error = "option " + name + " takes no value", false;
      setExtra(&TExtras::Sharpen, true);
    } else if (name == "--sizes") {
      if (!value(v)) return false;
      // SizeList gives an empty list for text it cannot use, which is the error. Empty text is let
      // through on purpose of the first test and clears a profile's sizes.
      if (!v.empty() && SizeList(v).empty())
        return error = "--sizes needs long edges N,N,... from 1 to " + std::to_string(kMaxSide) + ", not '" + v + "'", false;
      setExtra(&TExtras::Sizes, v);
    } else if (name == "--name") {
      if (!value(v)) return false;
      // The result is the token that was not understood, or an empty text when the pattern is
      // good, so the message can name the exact part.
      if (const std::string bad = NamePatternProblem(v); !bad.empty())
        return error = "--name: unknown token '" + bad + "' in '" + v + "'", false;
      setExtra(&TExtras::NamePattern, v);
    } else if (name == "--no-size-rule") {
      if (attached) return error = "option " + name + " takes no value", false;
      // Counted like the rules themselves, so asking for a rule and for none on the same line is
      // refused instead of being settled by order.
      ++sizeRules;
      setExtra(&TExtras::SizeRule, int32_t{srNone});
    } else if (name == "--dry-run") {
      if (!flag(options.DryRun)) return false;
    } else if (name == "--combine") {
      if (!value(v)) return false;
      // The document's kind is told by the name alone, so a name without a known ending is refused
      // here. The tests that need the other options or the disk come later.
      if (DocumentKindOfName(v) == dkNone) return error = "--combine needs a .pdf or .tif name, not '" + v + "'", false;
      options.CombineFile = v;
    } else if (name == "--report") {
      if (!value(v)) return false;
      if (v.empty()) return error = "--report needs a file name", false;
      options.ReportFile = v;
    } else if (name == "--shard") {
      if (!value(v)) return false;
      // The parsed K and N go into options.Shard; the local shard below just remembers that the
      // option was given, for the checks on --base.
      if (!ParseShard(v, options.Shard))
        return error = "--shard needs K/N with 1 <= K <= N (shards count from 1), not '" + v + "'", false;
      shard = v;
    } else if (name == "--watch") {
      if (!value(v)) return false;
      if (v.empty()) return error = "--watch needs a folder", false;
      watch = v;
    } else if (name == "--new-only") {
      if (!flag(options.NewOnly)) return false;
    } else if (name == "--worker") {
      if (!flag(options.Worker)) return false;
    } else if (name == "-h" || name == "--help") {
      if (!flag(options.Help)) return false;
    } else if (name == "--version") {
      if (!flag(options.Version)) return false;
    } else {
      // Shows the whole word as typed, attached value included, and not the split name.
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  // Leaves before the combination checks, so --help works without files. A bad option anywhere
  // before "--" has already failed the loop, so it wins even over an earlier --help.
  if (options.Help || options.Version) return true;
  // Gets the file arguments while they are still in files, before they are moved into options, and
  // is told whether an output place, and whether a list or a watch, was asked for. It sets error
  // itself.
  if (!CheckPipeOptions(options, files, subdir || outputDir || keepTree, filesFrom.has_value() || watch.has_value(), error))
    return false;
  if (sizeRules > 1) return error = "give one of --fit, --long-edge, --scale and --no-size-rule", false;
  if (subdir && outputDir) return error = "--subdir and -O/--output-dir exclude each other", false;
  if (keepTree && !outputDir) return error = "--keep-tree needs -O/--output-dir", false;
  // The base serves two purposes, the folder a tree mirrors and the folder shard keys are relative
  // to, so either option justifies it.
  if (base && !keepTree && !shard) return error = "--base needs --keep-tree or --shard", false;
  // Each task would otherwise mirror the tree below the common folder of its own files.
  if (shard && keepTree && !base) return error = "--shard with --keep-tree needs --base", false;
  if (options.NewOnly && !watch) return error = "--new-only needs --watch", false;
  if (watch && filesFrom) return error = "--watch and --files-from exclude each other", false;
  if (watch && options.DryRun) return error = "--watch and --dry-run exclude each other", false;
  if (options.Estimate && !options.DryRun) return error = "--estimate goes with --dry-run", false;
  // The folder has to exist at the start; it is not waited for.
  if (watch && !IsFolder(*watch)) return error = "--watch " + *watch + " is not a folder", false;
  // Stored even without --shard, which does no harm: EntriesFor reads it just when there is more
  // than one shard.
  if (base) options.ShardBase = *base;
  if (watch && !files.empty()) return error = "--watch takes no further files", false;
  if (subdir) {
    // Queued after the loop, so that it is applied last and wins over a profile's place and over
    // --beside. The name is copied into the setter.
    extraSetters.push_back([name = *subdir](TExtras& e) {
      e.OutputPlace = olSubfolder;
      e.OutputSubfolder = name;
    });
  }
  if (outputDir) {
    // A watched folder's mirror starts at the folder: files that come later may be anywhere in it.
    extraSetters.push_back([dir = *outputDir, keepTree, base, watch](TExtras& e) {
      e.OutputPlace = keepTree ? olTree : olFolder;
      e.OutputFolder = dir;
      // --base comes first, then the watched folder, else empty: "--watch in -O out --keep-tree"
      // mirrors from "in". With an empty base the mirrored folder has to be worked out from every
      // source, which is why such a list is not streamed.
      e.TreeBase = base.value_or(watch.value_or(""));
    });
  }

  // The profile gives the base; options given on the command line win over it.
  options.ProfileExtras = false;
  std::string profileFile;
  // Without --profile the kind is Default, and so it can be for a given name that stands for the
  // built-in choices; the choices then stay as they are. For File, profileFile holds the path to
  // load.
  const TProfileKind profileKind =
      profile ? ResolveProfile(*profile, options.ProfileByName, profileFile) : TProfileKind::Default;
  if (profileKind == TProfileKind::Missing) return error = "cannot read the profile " + *profile, false;
  if (profileKind == TProfileKind::File) {
    // The word typed may have been a profile's name; from here on profile holds the path. The
    // error above still needs the word as typed, so this must come after it.
    profile = profileFile;
    const TProfile defaults;  // Format 1, JPGQuality 0, Operation 0, Smooth 0, empty sizes
    TProfile p;
    LoadProfile(*profile, p, defaults);
    // An index outside its list selects nothing there, as in the window.
    options.Choices.FormatIndex = IndexInList(p.Format, Formats().size());
    options.Choices.OperationIndex = IndexInList(p.Operation, Operations().size());
    options.Choices.SmoothIndex = IndexInList(p.Smooth, Smoothings().size());
    options.Choices.WidthText = p.Width;
    options.Choices.HeightText = p.Height;
    // JPGQuality is a position in the quality list and not a percentage, so it goes through
    // QualityForIndex. A position outside the list leaves JpegQuality at its earlier value.
    if (IndexInList(p.JPGQuality, kQualityListCount) >= 0) options.JpegQuality = QualityForIndex(p.JPGQuality);
    // Replaces the whole of Extras, so any extra set earlier would be lost here. This is the
    // reason the command line's extras are queued and applied below.
    options.Choices.Extras = ReadExtras(*profile);
    // The language has no effect on the result: only whether the text is empty is used. It is
    // asked before the setters run, so extras given on the command line alone do not set the mark.
    options.ProfileExtras = !ExtrasInForceText(options.Choices.Extras, TLanguage::Russian).empty();
  }
  // Runs in the order queued: options as typed, then the output place. Any check on the final
  // extras has to come after this line.
  for (const auto& set : extraSetters) set(options.Choices.Extras);
  if (format) options.Choices.FormatIndex = *format;
  if (operation) options.Choices.OperationIndex = *operation;
  if (smooth) options.Choices.SmoothIndex = *smooth;
  // Tests whether the option was given and not whether its text is empty, so "--width=" clears a
  // profile's width.
  if (width) options.Choices.WidthText = *width;
  if (height) options.Choices.HeightText = *height;
  if (quality) {
    // Out of range is clamped as the window's writer clamps it, but said, so a typo is seen.
    options.JpegQuality = std::clamp<int32_t>(*quality, 1, 100);
    // For example "-q 150" gives 100 and "-q 0" gives 1, each with a warning, and parsing goes on.
    // The warnings are collected here and printed by the caller.
    if (options.JpegQuality != *quality)
      options.Warnings.push_back("the quality " + std::to_string(*quality) + " is outside 1-100; " +
                                 std::to_string(options.JpegQuality) + " is used");
  }
  // Copied before the cap, so --safe-jpeg lowers the JPEG quality alone: "-q 100 --safe-jpeg"
  // leaves Quality at 100 while JpegQuality is capped. Swapping these two lines would lower both.
  options.Quality = options.JpegQuality;
  options.JpegQuality = CappedQuality(options.JpegQuality, options.SafeJpeg);

  if (nulSeparated && !filesFrom) return error = "-0/--null needs --files-from", false;
  // files is empty of use from here on; later steps must read options.Files.
  options.Files = std::move(files);
  // A list is read as the run goes unless the whole list is needed first: the dry run plans it
  // all, and a mirrored tree without --base takes its base from every file.
  const bool stream = filesFrom && !options.DryRun && !(keepTree && !base);
  if (stream) {
    // Probes the list now, so that a missing one is a usage error before anything starts, though
    // the run opens it later. Standard input is not probed.
    if (const int problem = *filesFrom == "-" ? 0 : ListSourceProblem(*filesFrom); problem != 0)
      return error = "cannot read the file list " + *filesFrom + ": " + SystemErrorText(problem), false;
    options.StreamFrom = *filesFrom;
    // Set on this path alone, for the feed that reads the list during the run. ReadList below gets
    // the local flag directly.
    options.NulSeparated = nulSeparated;
  } else if (filesFrom && !ReadList(*filesFrom, nulSeparated, options.Files, error)) {
    // ReadList has set error. When it succeeds, its entries follow the files named on the command
    // line.
    return false;
  }
  // The watched folder's pictures are listed once its watch is set, so none falls between.
  if (watch) options.WatchFolder = *watch;
  // A list, a watch and a worker get their names later, so they may start without any. A list that
  // turns out to be empty is therefore not an error here.
  if (options.Files.empty() && !filesFrom && !watch && !options.Worker) return error = "no files given", false;
  const TExtras& extras = options.Choices.Extras;
  // Looks at the final extras: a profile may ask for a folder or a tree without holding the
  // folder's path. Giving -O fills it and --beside changes the place, so either one avoids the
  // error.
  if ((extras.OutputPlace == olFolder || extras.OutputPlace == olTree) && extras.OutputFolder.empty())
    return error = "the profile's output place needs -O/--output-dir", false;
  // Covers the names known now, from the command line or a list read whole. Names of a streamed
  // list are not in options.Files and are not tested here.
  for (const std::string& file : options.Files) {
    if (!options.Recursive && IsFolder(file) && !(watch && file == *watch))
      return error = file + " is a folder; add -r (--recursive) to convert the pictures in it", false;
  }
  // The folder need not exist yet; what is refused is a name already taken by something that is
  // not a folder.
  if (outputDir && NameTaken(*outputDir) && !IsFolder(*outputDir))
    return error = "-O/--output-dir " + *outputDir + " is a file, not a folder", false;
  if (!options.ReportFile.empty()) {
    if (IsFolder(options.ReportFile)) return error = "--report " + options.ReportFile + " is a folder", false;
    // Empty for a plain name such as "run.jsonl", which goes to the current folder and needs no
    // test. Otherwise the folder has to exist.
    const std::string folder = ExtractFilePath(options.ReportFile);
    if (!folder.empty() && !IsFolder(folder))
      return error = "--report " + options.ReportFile + ": the folder " + folder + " does not exist", false;
  }
  if (!options.CombineFile.empty()) {
    if (IsFolder(options.CombineFile)) return error = "--combine " + options.CombineFile + " is a folder", false;
    // StreamFrom is filled just for a list that is read during the run; a list that had to be read
    // whole above is already complete in options.Files and passes.
    if (watch || options.DryRun || options.Worker || options.FromStdin || options.ToStdout || options.StreamFrom.size())
      return error = "--combine needs the whole list at the start: not with --watch, --files-from, --dry-run, "
                     "--worker or standard input and output", false;
  }
  // A rerun must not convert the outputs of the run before it.
  if (subdir) options.Walk.SkipFolderName = *subdir;
  // Has to be set before the walk below, and also serves the later calls of EntriesFor for a watch
  // or a streamed list, which copy the same Walk.
  if (outputDir) options.Walk.SkipFolder = *outputDir;
  // Needs Recursive, WatchFolder, Walk, Shard and ShardBase in their final state, so it comes near
  // the end. Folders that cannot be read are collected for the caller and do not fail the parse.
  // The list may come out empty, for a folder without pictures or a shard that got none, and that
  // is accepted.
  options.Files = EntriesFor(options, options.Files, &options.UnreadableFolders);
  // Tests the expanded files, after sharding, so files of other shards are not looked at. A path
  // outside the base would have no place in the mirrored tree and no key relative to the base.
  if (base) {
    for (const std::string& file : options.Files)
      if (!IsBelowFolder(file, *base))
        return error = "--base " + *base + " is not above " + file, false;
  }
  return true;
}

// Turns names into the files to convert: folders are expanded, then other shards' files dropped.
// It keeps no state between calls, so it serves the list at the start, each batch that arrives
// during the run and the first listing of a watched folder alike. Without -r, a watch or shards
// the names come back unchanged.
std::vector<std::string> EntriesFor(const TBatchOptions& options, const std::vector<std::string>& names,
                                    std::vector<TFolderFailure>* failures) {
  std::vector<std::string> entries = names;
  if (options.Recursive || !options.WatchFolder.empty()) {
    // A copy, because options is const and because each call has its own place for failures and
    // may switch Subfolders off.
    TWalkOptions walk = options.Walk;
    walk.Failures = failures;
    if (options.Recursive) {
      entries = ExpandPicturePaths(entries, walk);
    } else {
      // A watched folder stands for the pictures directly in it; other names stay as given.
      walk.Subfolders = false;
      std::vector<std::string> expanded;
      for (const std::string& name : entries) {
        // Compared as text with the folder as it was given. With "--watch in", the name "in" is
        // expanded to its pictures, while "in/a.png", a single new file, goes through as it is.
        // The order of the names is kept.
        if (name != options.WatchFolder) {
          expanded.push_back(name);
          continue;
        }
        for (std::string& file : ExpandPicturePaths({name}, walk)) expanded.push_back(std::move(file));
      }
      entries = std::move(expanded);
    }
  }
  // Comes after the expansion, so a folder's pictures are shared out one by one and not as a
  // block. As a file's shard depends on its path and not on its position, batches that arrive
  // separately are divided just as one full list would be.
  if (options.Shard.Count > 1) entries = KeepShard(entries, options.ShardBase, options.Shard);
  return entries;
}

}  // namespace kavlo::cli
