// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JPEG converted to a JPEG or a PNG a band of rows at a time: decoded, resized or reduced in depth and
// encoded as the rows come, so that a huge picture never stands whole in memory. The bytes
// written are those the whole-picture path writes (the same reader, the same resamplers, the
// same writer); the worker takes this way only where that holds and the picture needs nothing
// of the whole (no turn, no colour conversion, no size rule), and falls back to the whole
// picture otherwise or when the read fails part way.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "convert/extras.h"
#include "convert/photo_extras.h"
#include "imaging/resample.h"
#include "picture/picture_format.h"
#include "picture/zujpg.h"
#include "platform/bitmap.h"
#include "platform/file_io.h"

namespace kavlo {

// A source file opened for a conversion in strips: its bytes and its JPEG reader, past the header.
class TStripSource {
 public:
  TStripSource(TFileBytes&& bytes, TPictureMetadata* metadata)
      : bytes_(std::move(bytes)), reader_(bytes_.data(), bytes_.size(), metadata) {}
  TJpegRowReader& Reader() { return reader_; }
  int Width() const { return reader_.Width(); }
  int Height() const { return reader_.Height(); }

 private:
  TFileBytes bytes_;  // before the reader, which reads from them
  TJpegRowReader reader_;
};

// Opens fileName for strips when it is read as a JPEG (by its name and content, as
// LoadPictureFile decides) of colour pixels, and the load would leave its pixels as decoded:
// no EXIF turn under AutoOrient, no colour conversion of an embedded profile (profileWritten as
// for LoadPhoto). state receives what LoadPhoto would leave for the save. Null otherwise, or
// when anything fails: the whole-picture path then reads the file as ever.
std::unique_ptr<TStripSource> OpenStripSource(const std::string& fileName, const TExtras& extras,
                                              bool profileWritten, TPhotoState& state);

// What is done to the rows between the reader and the writer.
struct TStripWork {
  int32_t NewWidth = 0;  // the result's size; the source's for no resize
  int32_t NewHeight = 0;
  bool Resize = false;
  TStripKind Kind = skSmooth;   // with Resize
  TPixelFormat Depth = pf24bit;  // pf16bit, pf15bit: the rows reduced to that depth
  int32_t BandRows = 0;  // result rows made at a time; 0: chosen so a band reads about 128 source rows
};

enum TStripOutcome {
  soWritten,      // the output is in place
  soWriteFailed,  // the writer failed (nothing placed); as a failed save
  soReadFailed,   // the source failed part way (nothing placed): convert it whole instead
};

// Writes target in format (kJpegFormat or kPngFormat; request's quality, metadata and encoder
// settings as their writers take them) from source's rows through work; resampling uses up to
// threads threads. endedEarly: the source's data ended before its last row and libjpeg made up
// the rest, as the whole read reports it. failure: the writer's message when it failed.
TStripOutcome ConvertInStrips(TStripSource& source, const TStripWork& work, const TPictureFormat& format,
                              const std::string& target, const TSaveRequest& request, int threads, bool& endedEarly,
                              std::string& failure);

}  // namespace kavlo
