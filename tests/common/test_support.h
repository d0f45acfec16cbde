#pragma once
// Helpers shared by the core tests: scratch folders and the third-party corpora.
#include <filesystem>
#include <string>
#include <vector>
#include <cstdint>

namespace kavlo::test {

// ../shared/testdata beside the project, or an empty path when it is absent.
std::filesystem::path TestDataDir();

// Skips the calling test with a message when the corpora are absent.
#define KAVLO_REQUIRE_TESTDATA()                                                      \
  do {                                                                              \
    if (::kavlo::test::TestDataDir().empty())                                       \
      GTEST_SKIP() << "../shared/testdata is absent; third-party corpus not tested"; \
  } while (0)

// A fresh empty folder under the system temp folder, removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p);
void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);

}  // namespace kavlo::test
