// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/apng_frames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "picture/libPNG.h"
#include "picture/library_support.h"
#include "picture/zupng.h"
#include "platform/exception.h"

namespace kavlo {

namespace {

// Stages: signature -> chunk walk (IHDR first; acTL, fcTL, fdAT and IDAT noted; every length
// checked against the file) -> each frame's header checked against the canvas -> canvas cap ->
// per frame: its PNG stream rebuilt and decoded, then composed onto the canvas.

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The values are those of the fcTL bytes, and Parse rejects anything above the last one, so the
// order matters.
enum { kDisposeNone = 0, kDisposeBackground = 1, kDisposePrevious = 2 };
enum { kBlendSource = 0, kBlendOver = 1 };

uint32_t BE32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// PNG's CRC-32, a byte at a time through a table built on the first call. The value is
// complemented on entry and on return, so an earlier result passed as crc continues the same sum
// over further bytes.
uint32_t Crc(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The CRC covers type and data but not the length. The type's place is kept as an offset because
// appending may move the string's buffer.
void AppendChunk(std::string& out, const char* type, const uint8_t* data, size_t size) {
  const uint8_t length[4] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
  out.append(reinterpret_cast<const char*>(length), 4);
  const size_t typeAt = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), size);
  const uint32_t crc = Crc(reinterpret_cast<const uint8_t*>(out.data()) + typeAt, size + 4);
  const uint8_t c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  out.append(reinterpret_cast<const char*>(c), 4);
}

// Points into the bytes given to OpenAPNGFrames and owns nothing. Next still reads through these
// pointers, so those bytes must outlive the sequence.
struct TChunk {
  const uint8_t* Data;  // the chunk's data, after length and type
  uint32_t Size;
  // Four letters and a zero from the initializer, which lets strcmp work on it.
  char Type[5];
};

struct TApngFrame {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int DurationMs = 0;
  int Dispose = kDisposeNone, Blend = kBlendSource;
  std::vector<std::pair<const uint8_t*, uint32_t>> Data;  // compressed pieces, in order
};

// Parse runs once and must return true before Next is called. Next then composes the frames
// strictly in file order, because canvas_ carries the outcome of one frame into the following one.
class TApngFrames final : public TFrameSequence {
 public:
  // False when the file is no animation (the still reader reads it).
  bool Parse(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
    std::vector<TChunk> chunks;
    for (size_t at = 8; at + 12 <= size;) {
      const uint32_t length = BE32(data + at);
      // The loop condition guarantees the 12 bytes of length, type and CRC, so the subtraction
      // cannot wrap, while adding to a huge length might. In a 100-byte file a chunk at 60 may
      // hold at most 28 bytes.
      if (length > size - at - 12) throw Exception("APNG: file cut short");
      TChunk chunk{data + at + 8, length, {}};
      std::memcpy(chunk.Type, data + at + 4, 4);
      chunks.push_back(chunk);
      at += size_t(length) + 12;
      if (std::strcmp(chunk.Type, "IEND") == 0) break;
    }
    if (chunks.empty() || std::strcmp(chunks[0].Type, "IHDR") != 0 || chunks[0].Size != 13) return false;
    // Kept as a template: FrameStream replaces the eight size bytes, and the remaining five, among
    // them bit depth and colour type, hold for all frames.
    ihdr_.assign(chunks[0].Data, chunks[0].Data + 13);
    const uint32_t width = BE32(chunks[0].Data), height = BE32(chunks[0].Data + 4);
    bool animated = false, seenImage = false;
    // Points into frames_, whose growth may move the elements, so it is set again right after each
    // push_back.
    TApngFrame* open = nullptr;  // the frame whose data chunks come now
    for (size_t i = 1; i < chunks.size(); ++i) {
      const TChunk& c = chunks[i];
      const std::string type(c.Type, 4);
      if (type == "acTL") {
        if (!seenImage && c.Size >= 8) {
          animated = true;
          LoopCount = static_cast<int>(std::min<uint32_t>(BE32(c.Data + 4), INT32_MAX));
        }
      } else if (type == "fcTL") {
        if (c.Size < 26) throw Exception("APNG: damaged frame");
        if (int(frames_.size()) >= maxFrames) throw Exception("APNG: too many frames");
        TApngFrame f;
        const uint32_t w = BE32(c.Data + 4), h = BE32(c.Data + 8), x = BE32(c.Data + 12), y = BE32(c.Data + 16);
        // The size tests come first so that width - w and height - h cannot wrap. On a canvas 100
        // wide, a frame 40 wide may start at 60 at the latest.
        if (w == 0 || h == 0 || w > width || h > height || x > width - w || y > height - h)
          throw Exception("APNG: damaged frame");
        f.Left = int(x), f.Top = int(y), f.Width = int(w), f.Height = int(h);
        // A zero denominator stands for hundredths of a second. The delay is rounded to the
        // nearest millisecond: 1/30 gives (1000 + 15) / 30 = 33. The largest numerator times 1000
        // still fits 32 bits.
        const uint32_t num = BE16(c.Data + 20), den = BE16(c.Data + 22) == 0 ? 100 : BE16(c.Data + 22);
        f.DurationMs = int((num * 1000 + den / 2) / den);
        f.Dispose = c.Data[24];
        f.Blend = c.Data[25];
        if (f.Dispose > kDisposePrevious || f.Blend > kBlendOver) throw Exception("APNG: damaged frame");
        // Before the first frame there is nothing to go back to: its "previous" clears.
        if (frames_.empty() && f.Dispose == kDisposePrevious) f.Dispose = kDisposeBackground;
        // A frame made of the default image covers the whole canvas.
        if (!seenImage && (x != 0 || y != 0 || w != width || h != height)) throw Exception("APNG: damaged frame");
        frames_.push_back(std::move(f));
        open = &frames_.back();
        // An fcTL ahead of the image data claims the IDAT chunks and may have no fdAT; a later one
        // is the reverse. Two of them before the IDAT leave the first without data, which the
        // check after the loop rejects.
        openIsDefault_ = !seenImage;
      } else if (type == "IDAT") {
        seenImage = true;
        if (open != nullptr && openIsDefault_) open->Data.push_back({c.Data, c.Size});
      } else if (type == "fdAT") {
        if (c.Size < 4) throw Exception("APNG: damaged frame");
        if (open == nullptr || openIsDefault_ || !seenImage) throw Exception("APNG: damaged frame");
        // The first four bytes are the sequence number, which is not part of the compressed
        // stream.
        open->Data.push_back({c.Data + 4, c.Size - 4});
      } else if (!seenImage && type != "IHDR") {
        // Everything before the image data that decoding may need (palette, transparency,
        // gamma, colour) goes into each frame's stream; the animation's own chunks do not.
        header_.push_back(c);
      }
    }
    if (!animated || !seenImage || frames_.size() < 2) return false;
    for (const TApngFrame& f : frames_)
      if (f.Data.empty()) throw Exception("APNG: file cut short");
    // The limit is divided instead of the size being multiplied, and the test comes before the
    // canvas is allocated.
    CheckPictureSize(width, height, maxPixels / (kFramesHeldAtOnce + 1));
    Width = int(width);
    Height = int(height);
    // Counts the fcTL chunks found; the number announced in acTL is not used.
    FrameCount = int(frames_.size());
    canvas_.SetPixelFormat(pf32bit);
    canvas_.SetSize(Width, Height);  // transparent black
    return true;
  }

  // Decoding comes before any change to the canvas, so a frame that fails to decode leaves canvas_
  // and given_ as they were.
  bool Next(TBitmap& frame, int& durationMs) override {
    if (given_ >= FrameCount) return false;
    const TApngFrame& f = frames_[size_t(given_)];
    TPNGImage decoded;
    if (!decoded.LibraryBound) throw Exception("APNG: the PNG library is missing");
    const std::string stream = FrameStream(f);
    decoded.LoadPNGFromBuffer(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    // Draw walks the fcTL's width and height over the decoded rows, so a smaller picture would be
    // read past its end.
    if (decoded.Width() != f.Width || decoded.Height() != f.Height) throw Exception("APNG: damaged frame");
    // A frame's disposal waits until the next one is wanted, because the canvas handed out must
    // still show it. The last frame's disposal is therefore not carried out.
    if (given_ > 0) {
      const TApngFrame& before = frames_[size_t(given_ - 1)];
      if (before.Dispose == kDisposeBackground) {
        Clear(before);
      } else if (before.Dispose == kDisposePrevious) {
        Copy(saved_, canvas_, before);
      }
    }
    // The save must come after the previous frame's disposal and before Draw. Only this frame's
    // rectangle is stored, which is enough because the following call restores exactly that
    // rectangle.
    if (f.Dispose == kDisposePrevious) {
      if (saved_.Width() != Width) {
        saved_.SetPixelFormat(pf32bit);
        saved_.SetSize(Width, Height);
      }
      Copy(canvas_, saved_, f);
    }
    Draw(decoded, f);
    frame.Assign(canvas_);
    durationMs = f.DurationMs;
    ++given_;
    return true;
  }

 private:
  // Gives the frame as a complete PNG. The size goes in high byte first: width 300 becomes 0, 0,
  // 1, 44. The CRCs are computed anew, since the IHDR has changed and fdAT data now stands under
  // the type IDAT.
  std::string FrameStream(const TApngFrame& f) const {
    std::string out(reinterpret_cast<const char*>(kSignature), 8);
    std::vector<uint8_t> ihdr = ihdr_;
    for (int i = 0; i < 4; ++i) {
      ihdr[size_t(i)] = uint8_t(uint32_t(f.Width) >> (24 - 8 * i));
      ihdr[size_t(4 + i)] = uint8_t(uint32_t(f.Height) >> (24 - 8 * i));
    }
    AppendChunk(out, "IHDR", ihdr.data(), ihdr.size());
    for (const TChunk& c : header_) AppendChunk(out, c.Type, c.Data, c.Size);
    // Pieces stay separate because a PNG reader treats consecutive IDAT chunks as one zlib stream.
    for (const auto& [piece, size] : f.Data) AppendChunk(out, "IDAT", piece, size);
    AppendChunk(out, "IEND", nullptr, 0);
    return out;
  }
  void Clear(const TApngFrame& r) {
    for (int y = r.Top; y < r.Top + r.Height; ++y) std::memset(canvas_.ScanLine(y) + size_t(r.Left) * 4, 0, size_t(r.Width) * 4);
  }
  // Both pictures must be 32-bit and of canvas size: the rectangle lies at the same place in each.
  static void Copy(const TBitmap& from, TBitmap& to, const TApngFrame& r) {
    for (int y = r.Top; y < r.Top + r.Height; ++y)
      std::memcpy(to.ScanLine(y) + size_t(r.Left) * 4, from.ScanLine(y) + size_t(r.Left) * 4, size_t(r.Width) * 4);
  }
  void Draw(const TBitmap& picture, const TApngFrame& f) {
    const bool alpha = picture.PixelFormat() == pf32bit;
    const int step = alpha ? 4 : 3;
    for (int y = 0; y < f.Height; ++y) {
      const uint8_t* p = picture.ScanLine(y);
      uint8_t* q = canvas_.ScanLine(f.Top + y) + size_t(f.Left) * 4;
      for (int x = 0; x < f.Width; ++x, p += step, q += 4) {
        const unsigned a = alpha ? p[3] : 255;
        // Source blending replaces the canvas pixel even where the new one is transparent, so it
        // can erase. Under over blending an opaque pixel gives the same result as a copy, and a
        // fully transparent one falls through both branches and changes nothing.
        if (f.Blend == kBlendSource || a == 255) {
          q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = uint8_t(a);
        } else if (a != 0) {
          // Straight alpha over straight alpha.
          const unsigned b = q[3] * (255 - a) / 255;
          const unsigned out = a + b;
          for (int c = 0; c < 3; ++c) q[c] = uint8_t((p[c] * a + q[c] * b + out / 2) / out);
          q[3] = uint8_t(out);
        }
      }
    }
  }

  std::vector<uint8_t> ihdr_;
  std::vector<TChunk> header_;
  std::vector<TApngFrame> frames_;
  bool openIsDefault_ = false;
  TBitmap canvas_, saved_;
  int given_ = 0;
  TLibPNGBinding binding_;  // held for the whole sequence, not bound again for every frame
};

}  // namespace

// Null means a still picture for another reader, while a damaged animation throws.
std::unique_ptr<TFrameSequence> OpenAPNGFrames(const uint8_t* data, size_t size, int64_t maxPixels, int maxFrames) {
  auto frames = std::make_unique<TApngFrames>();
  if (!frames->Parse(data, size, maxPixels, maxFrames)) return nullptr;
  return frames;
}

}  // namespace kavlo
