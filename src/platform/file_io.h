#pragma once
// Whole-file reading and crash-safe writing. Messages are the file layer's own texts:
// "Cannot open file %s", "Stream read error", "Cannot create file %s", "Stream write error".
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kavlo {

// Reads the whole file. Throws Exception("Cannot open file <path>") when it cannot be opened
// and Exception("Stream read error") when reading fails part-way.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Writes a file so that a failure never destroys data: the bytes go to a temporary file in the
// target's folder, which replaces the target only in Commit(). A writer destroyed without a
// successful Commit() removes its temporary file and leaves any existing target untouched.
// An existing target without any write permission bit is refused ("Cannot create file %s").
class TSafeFileWriter {
 public:
  explicit TSafeFileWriter(const std::string& target);  // throws Exception
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  // The open stream of the temporary file, for codecs that write through stdio.
  FILE* Stream() { return file_; }
  // False when the stream took fewer bytes than given.
  bool Write(const void* data, size_t size);
  // Flushes, closes and renames over the target. Throws Exception("Stream write error") when the
  // data could not be flushed, or Exception("Cannot create file <target>") when the rename fails.
  void Commit();
  const std::string& Target() const { return target_; }

 private:
  void Discard();
  std::string target_;
  std::string temp_;
  FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace kavlo
