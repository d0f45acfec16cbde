// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/strip_conversion.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "imaging/colour_profile.h"
#include "imaging/pixel_formats.h"
#include "picture/format_table.h"
#include "picture/metadata_blocks.h"
#include "picture/zujpg.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace kavlo {

namespace {

// Source rows a band reads, at about: enough to keep the threads' start-up and the writer's
// calls small against the work, little enough to stay a few megabytes for the widest pictures.
constexpr int64_t kBandSourceRows = 128;

// A failure of the source part way; the conversion is then done whole.
struct TReadFailure {};

void ReadRows(TJpegRowReader& reader, uint8_t* const* rows, int count) {
  try {
    reader.Read(rows, count);
  } catch (const std::exception&) {
    throw TReadFailure{};
  }
}

// Reads and drops count rows.
void SkipRows(TJpegRowReader& reader, std::vector<uint8_t>& scratch, int count) {
  uint8_t* row = scratch.data();
  for (int i = 0; i < count; ++i) ReadRows(reader, &row, 1);
}

// Rows as read, or reduced in depth, straight to the writer.
void CopyRows(TJpegRowReader& reader, const TStripWork& work, TRowWriter& writer) {
  const int width = reader.Width(), height = reader.Height();
  const int band = work.BandRows > 0 ? work.BandRows : static_cast<int>(kBandSourceRows);
  TBitmap rows;
  TBitmap reduced;
  try {
    rows.SetPixelFormat(pf24bit);
    rows.SetSize(width, std::min(band, height));
    reduced.SetPixelFormat(work.Depth);
  } catch (const std::exception&) {
    throw TReadFailure{};
  }
  std::vector<uint8_t*> pointers(static_cast<size_t>(rows.Height()));
  for (int i = 0; i < rows.Height(); ++i) pointers[static_cast<size_t>(i)] = rows.ScanLine(i);
  for (int y = 0; y < height; y += rows.Height()) {
    const int n = std::min(rows.Height(), height - y);
    ReadRows(reader, pointers.data(), n);
    if (work.Depth == pf24bit) {
      writer.Write(rows, 0, n);
    } else {
      // Pixel by pixel, as the whole picture's depth change; rows past n are left over from
      // the band before and never written.
      CopyPixels(rows, reduced);
      writer.Write(reduced, 0, n);
    }
  }
}

// Result rows resampled from a window of source rows that slides down the picture.
void ResampleRows(TJpegRowReader& reader, const TStripWork& work, int threads, TRowWriter& writer) {
  const int32_t width = reader.Width(), height = reader.Height();
  const int32_t newHeight = work.NewHeight;
  const int32_t band = work.BandRows > 0
                           ? work.BandRows
                           : static_cast<int32_t>(std::clamp<int64_t>(kBandSourceRows * newHeight / height, 1, 4096));
  std::unique_ptr<TStripResampler> resampler;
  TBitmap window, result;
  int32_t capacity = 0;
  std::vector<uint8_t> scratch;
  try {
    resampler = std::make_unique<TStripResampler>(width, height, work.NewWidth, newHeight, work.Kind, threads);
    for (int32_t i = 0; i < newHeight; i += band) {
      int32_t first = 0, end = 0;
      resampler->SourceRows(i, std::min(newHeight, i + band), first, end);
      capacity = std::max(capacity, end - first);
    }
    window.SetPixelFormat(pf24bit);
    window.SetSize(width, std::max(capacity, 1));
    result.SetPixelFormat(pf24bit);
    result.SetSize(work.NewWidth, std::min(band, newHeight));
    scratch.resize(static_cast<size_t>(width) * 3);
  } catch (const std::exception&) {
    throw TReadFailure{};
  }
  const size_t stride = window.RowBytes();
  uint8_t* const base = window.Bits();
  int32_t windowFirst = 0, held = 0;  // the window holds source rows [windowFirst, windowFirst + held)
  int32_t next = 0;                   // the reader's next row
  std::vector<uint8_t*> pointers;
  for (int32_t i = 0; i < newHeight; i += band) {
    const int32_t bandEnd = std::min(newHeight, i + band);
    int32_t first = 0, end = 0;
    resampler->SourceRows(i, bandEnd, first, end);
    // Rows above the band's first are done with; the rest move to the top of the window.
    const int32_t drop = std::clamp(first - windowFirst, 0, held);
    if (drop > 0 && drop < held)
      std::memmove(base, base + static_cast<size_t>(drop) * stride, static_cast<size_t>(held - drop) * stride);
    windowFirst += drop;
    held -= drop;
    if (held == 0) {
      SkipRows(reader, scratch, std::max(0, first - next));
      next = std::max(next, first);
      windowFirst = next;
    }
    if (end > next) {
      pointers.resize(static_cast<size_t>(end - next));
      for (int32_t k = 0; k < end - next; ++k)
        pointers[static_cast<size_t>(k)] = base + static_cast<size_t>(held + k) * stride;
      ReadRows(reader, pointers.data(), end - next);
      held += end - next;
      next = end;
    }
    resampler->Run(i, bandEnd, base, stride, windowFirst, result.Bits(), result.RowBytes());
    writer.Write(result, 0, bandEnd - i);
  }
  // The whole read decodes every row: a fault further down fails it, and an early end warns.
  SkipRows(reader, scratch, height - next);
}

}  // namespace

std::unique_ptr<TStripSource> OpenStripSource(const std::string& fileName, const TExtras& extras,
                                              bool profileWritten, TPhotoState& state) {
  state = TPhotoState{};
  try {
    if (!FileExists(fileName) || PictureFormatOfName(fileName) == nullptr) return nullptr;
    TFileBytes bytes = ReadWholeFile(fileName);
    const TPictureFormat* content = PictureFormatOfContent(bytes.data(), bytes.size());
    if (content == nullptr ? PictureFormatOfName(fileName) != &kJpegFormat : content != &kJpegFormat) return nullptr;
    // The metadata LoadPhoto reads, by the same rules.
    const bool allBlocks = KeepsMetadata(extras) || extras.ToSrgb || extras.ColourConvert;
    TPictureMetadata metadata;
    const bool withMetadata = extras.AutoOrient || allBlocks || extras.FileTimeTaken;
    auto source = std::make_unique<TStripSource>(std::move(bytes), withMetadata ? &metadata : nullptr);
    if (!source->Reader().Colour()) return nullptr;
    const int orientation = ExifOrientation(metadata.Exif);
    if (extras.AutoOrient && orientation >= 2 && orientation <= 8) return nullptr;
    ImplyProfile(metadata);
    const bool profileKept = KeepsProfile(extras, metadata.Icc, profileWritten);
    const bool convert = extras.ToSrgb || (extras.ColourConvert && !profileKept);
    if (convert && !metadata.Icc.empty()) return nullptr;
    state.Metadata = std::move(metadata);
    return source;
  } catch (const std::exception&) {
    state = TPhotoState{};
    return nullptr;
  }
}

TStripOutcome ConvertInStrips(TStripSource& source, const TStripWork& work, const TPictureFormat& format,
                              const std::string& target, const TSaveRequest& request, int threads, bool& endedEarly,
                              std::string& failure) {
  TJpegRowReader& reader = source.Reader();
  endedEarly = false;
  failure.clear();
  if (format.NewRowWriter == nullptr) return soWriteFailed;
  try {
    const std::unique_ptr<TRowWriter> writer =
        format.NewRowWriter(target, work.NewWidth, work.NewHeight, work.Resize ? pf24bit : work.Depth, request);
    if (work.Resize) {
      ResampleRows(reader, work, threads, *writer);
    } else {
      CopyRows(reader, work, *writer);
    }
    writer->Finish();
  } catch (const TReadFailure&) {
    return soReadFailed;
  } catch (const std::exception& e) {
    failure = e.what();
    return soWriteFailed;
  }
  endedEarly = reader.EndedEarly();
  return soWritten;
}

}  // namespace kavlo
