// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reading and crash-safe writing. Messages are the file layer's own texts:
// "Cannot open file %s", "Stream read error", "Cannot create file %s", "Stream write error".
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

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
  friend class THeldFile;
  void Release() noexcept;
  std::shared_ptr<const TFileBytes> shared_;  // the bytes of a held file this one looks at
  void* block_ = nullptr;   // start of the allocation
  size_t mapped_ = 0;       // length of a private mapping, or 0 for a malloc block
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Reads the whole file. Throws Exception("Cannot open file <path>") when it cannot be opened
// and Exception("Stream read error") when reading fails part-way.
TFileBytes ReadWholeFile(const std::string& path);

// While it lives, ReadWholeFile(path) on this thread answers with the bytes read here once,
// so the steps of one conversion that each read the source share one read and see one version
// of it. A file that cannot be read is not held: each read then fails as it would. Answers
// outliving the hold keep its bytes alive. Holds nest; only the innermost one answers.
class THeldFile {
 public:
  explicit THeldFile(const std::string& path);
  ~THeldFile();
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;

  bool Held() const { return bytes_ != nullptr; }
  // Reads from now on go to the disk; answers given keep their bytes.
  void Release() { bytes_.reset(); }
  // The held bytes for path, or false when path is not the file held on this thread.
  static bool Answer(const std::string& path, TFileBytes& bytes);

 private:
  std::string path_;
  std::shared_ptr<const TFileBytes> bytes_;
  THeldFile* previous_;
};

// Why the last file operation of this thread failed: the system's error number (ENOSPC,
// EACCES, ENOENT ...), or 0 when no system call gave a reason since it was last cleared. The
// readers and writers raise fixed messages; this keeps the reason for a front end that shows it.
int LastFileError();
void SetLastFileError(int error);

// How the TSafeFileWriters of this thread place their files while the policy lives (policies
// nest; the innermost one holds).
class TPlacePolicy {
 public:
  // noReplace: a name that exists when the writer opens, or that appears before the finished
  // file gets it (a dangling link counts), fails the write with EEXIST rather than being
  // replaced, so the caller can choose another name. beforePlace, when given, runs once the data
  // is complete, just before the file gets its name, with the new file's descriptor and status
  // (device, inode, size); false fails the write with errno as its reason.
  TPlacePolicy(bool noReplace, std::function<bool(int, const struct stat&)> beforePlace = {});
  ~TPlacePolicy();
  TPlacePolicy(const TPlacePolicy&) = delete;
  TPlacePolicy& operator=(const TPlacePolicy&) = delete;

  const bool NoReplace;
  const std::function<bool(int, const struct stat&)> BeforePlace;

 private:
  TPlacePolicy* previous_;
};

// Removes the named temporary files the writers of this process hold open now. Safe inside a
// signal handler: for a stop by signal, and for a window that closes under running workers.
void RemoveTemporaryFiles();
// Removes the temporary files ".NAME.HOST.BOOT.SPACE.PID-N.tmp" in folder whose owner is known
// to be gone: a process of this host, boot and PID name space that no longer exists, or any
// process of this host before its last boot. A file of another host or container stays. Each
// folder is looked at once per process.
void RemoveStaleTemporaryFiles(const std::string& folder);
// A fresh hidden temporary name for name in folder (folder ends in '/'), naming this process as
// its owner so that RemoveStaleTemporaryFiles() of any host can tell whether it is gone.
std::string TemporaryFileName(const std::string& folder, const std::string& name);

// Writes a file so that a failure never destroys data, and a crash leaves nothing behind:
// - the bytes go to an unnamed file in the target's folder (O_TMPFILE), which gets a name only
//   in Commit(); where the file system lacks unnamed files, to a hidden named temporary file;
// - a writer destroyed without a successful Commit() leaves no file and any existing target
//   untouched (full disk, quota, file-size limit, vanished folder);
// - a replaced file keeps its permission bits; its replacement reaches the disk (data, then the
//   folder entry) so a power cut leaves the old file or the new one, never a half one. A new
//   file replaces nothing and is not synced, so batches stay fast;
// - an existing target without any write permission bit is refused ("Cannot create file %s");
// - a named temporary file is removed by RemoveTemporaryFiles() and, when the process died
//   without doing so, by a later RemoveStaleTemporaryFiles() of its folder.
// Every failure records its reason for LastFileError().
class TSafeFileWriter {
 public:
  explicit TSafeFileWriter(const std::string& target);  // throws Exception
  // memory not null: nothing touches the disk; the bytes written replace memory's contents and
  // Commit() only finishes them (an encoder asked for its file's size, or for a preview).
  TSafeFileWriter(const std::string& target, std::string* memory);
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  // The open stream of the new file, for codecs that write through stdio.
  FILE* Stream() { return file_; }
  // False when the stream took fewer bytes than given.
  bool Write(const void* data, size_t size);
  // Flushes, names the file and puts it in place of the target. Throws Exception("Stream write
  // error") when the data could not be written, or Exception("Cannot create file <target>")
  // when the file cannot be put in place.
  void Commit();
  const std::string& Target() const { return target_; }

  // The stream's write callback (an fopencookie stream, so the first error keeps its errno).
  static ssize_t WriteToFile(void* cookie, const char* data, size_t size);

 private:
  void OpenFile();
  void Discard();
  // Puts the complete file under the target's name (the unnamed or the named temporary one).
  bool PlaceFile();
  // Gives the named temporary file the target's name; with noReplace never over an existing one.
  bool MoveTempToTarget(bool noReplace);
  // Finds a free temporary name and lets make create the file under it (errno EEXIST: try another).
  bool MakeTemp(const std::function<bool(const char*)>& make);
  // Opens a new named temporary file in the folder (fd_ stays -1 when it cannot).
  bool CreateTemp();
  void DropTemp();
  std::string TempName() const;
  std::string target_;
  std::string folder_;   // the target's folder, "./" for a bare name
  std::string temp_;     // the named temporary file, "" while there is none
  int fd_ = -1;
  int writeError_ = 0;   // errno of the first failed write
  bool unnamed_ = false; // fd_ is an O_TMPFILE file
  bool replacing_ = false;
  bool noReplace_ = false;
  int tempSlot_ = -1;    // the temporary file's place in the list RemoveTemporaryFiles() reads
  FILE* file_ = nullptr;
  bool committed_ = false;
  std::string* memory_ = nullptr;
};

}  // namespace kavlo
