// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target over files instead of under libFuzzer, so that the regular test run replays
// the seed corpus and every crash found once stays a test.
// Usage: replay_<target> SEED_DIR [EXTRA_DIR...]; every file of SEED_DIR is fed, and the files of
// each EXTRA_DIR (searched recursively) whose extension the target names in kFuzzExtensions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern const char* const kFuzzExtensions;  // space-separated, lower case, e.g. ".bmp"

namespace fs = std::filesystem;

static bool Wanted(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext.empty()) return false;
  std::string list = std::string(" ") + kFuzzExtensions + " ";
  return list.find(" " + ext + " ") != std::string::npos;
}

static int Feed(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 1;
}

int main(int argc, char** argv) {
  int fed = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (!fs::is_directory(argv[i], ec)) {
      std::printf("skipped %s: not present\n", argv[i]);
      continue;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(argv[i], ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file() && (i == 1 || Wanted(it->path()))) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) fed += Feed(f);
  }
  std::printf("replayed %d inputs\n", fed);
  return 0;
}
