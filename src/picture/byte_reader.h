// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bounds-checked little-endian reading from a byte buffer. Reading past the end throws
// TByteReader::EndOfData, never yields a silent zero and never touches memory past the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace kavlo {

class TByteReader {
 public:
  struct EndOfData : std::runtime_error {
    EndOfData() : std::runtime_error("end of data") {}
  };

  TByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  const uint8_t* Data() const { return data_; }
  const uint8_t* Current() const { return data_ + pos_; }

  void Seek(size_t pos) {
    if (pos > size_) throw EndOfData();
    pos_ = pos;
  }
  void Skip(size_t n) {
    if (n > Remaining()) throw EndOfData();
    pos_ += n;
  }
  uint8_t U8() {
    if (pos_ >= size_) throw EndOfData();
    return data_[pos_++];
  }
  uint16_t U16() {
    Need(2);
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    Need(4);
    uint32_t v = uint32_t{data_[pos_]} | (uint32_t{data_[pos_ + 1]} << 8) | (uint32_t{data_[pos_ + 2]} << 16) |
                 (uint32_t{data_[pos_ + 3]} << 24);
    pos_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // Copies n bytes out, or throws when fewer remain.
  void Read(void* out, size_t n) {
    Need(n);
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
  }
  // Copies at most n bytes out and returns how many were available.
  size_t ReadSome(void* out, size_t n) {
    size_t k = n < Remaining() ? n : Remaining();
    std::memcpy(out, data_ + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  void Need(size_t n) const {
    if (n > size_ - pos_) throw EndOfData();
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Reads a little-endian field at a fixed offset of a header already known to be long enough.
inline uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace kavlo
