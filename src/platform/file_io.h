#pragma once
// Whole-file reading and crash-safe writing. Messages are the file layer's own texts:
// "Cannot open file %s", "Stream read error", "Cannot create file %s", "Stream write error".
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kavlo {

// The bytes of a whole file. Large files land in memory that may use huge pages and is never
// zero-filled first: on big pictures the page faults of an ordinary buffer cost several times
// the reading itself.
class TFileBytes {
 public:
  TFileBytes() = default;
  ~TFileBytes();
  TFileBytes(TFileBytes&& other) noexcept;
  TFileBytes& operator=(TFileBytes&& other) noexcept;
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }

 private:
  friend TFileBytes ReadWholeFile(const std::string& path);
  void Release() noexcept;
  void* block_ = nullptr;   // start of the allocation
  size_t mapped_ = 0;       // length of a private mapping, or 0 for a malloc block
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Reads the whole file. Throws Exception("Cannot open file <path>") when it cannot be opened
// and Exception("Stream read error") when reading fails part-way.
TFileBytes ReadWholeFile(const std::string& path);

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
