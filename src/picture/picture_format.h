// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program knows about one picture format, in one record. Each reader/writer file
// publishes its record and picture/format_table.cpp lists them; the readers by name and content,
// the writers, the target format list, the open dialog, the menu entry's MIME types and the
// shell completion are all derived from that table.
//  - Extensions and MIME types are space-separated lists. Every extension is read (ASCII case
//    ignored); SaveExtensions are the names a save by file name writes, the first one being the
//    extension of the outputs the format list produces.
//  - IsContent recognises the format's signature; a signature wins over the extension when a
//    file is read. A format without one (Targa) is read by its extension alone.
//  - Load reads a whole file held in memory into a fresh picture and throws Exception on
//    failure; Save writes through the safe file writer. Save null: the format is read only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/frame_sequence.h"
#include "picture/picture_metadata.h"
#include "platform/bitmap.h"

namespace kavlo {

// The warning of a reader that filled in the end of a picture its file did not hold.
inline constexpr const char* kEndedEarlyText =
    "Файл обрывается раньше конца картинки; недостающая часть картинки заполнена.";

// What a reader is asked for and what it reports besides the picture.
struct TLoadRequest {
  TPictureMetadata* Metadata = nullptr;  // null: no metadata blocks are read
  bool ExifOnly = false;                 // only the EXIF block is wanted (a reader may read more)
  std::string FileName;                  // for the readers' messages
  int64_t MaxPixels = kMaxPicturePixels;
  std::string Warning;  // set by the reader: the picture was read, but not all of it (kEndedEarlyText)
  bool RawPreview = false;  // a camera raw file is read as its embedded preview
  // Set by a camera raw reader that gave the embedded preview in place of the raw data.
  int PreviewWidth = 0;
  int PreviewHeight = 0;
};

// What a writer is given with each picture; a field a format's capabilities do not name is
// ignored by its writer.
struct TSaveRequest {
  int Quality = 100;      // 0..100 for formats with the Quality capability
  bool Lossless = false;  // for formats with the Lossless capability
  const TPictureMetadata* Metadata = nullptr;  // the blocks to keep; null writes none
  // JPEG encoder settings; the defaults leave the encoder's own (sequential, standard Huffman
  // tables, 4:2:0).
  bool JpegOptimize = false;
  bool JpegProgressive = false;
  int JpegChroma = 0;  // 444, 422, 420; 0: the encoder's own
  // PNG: the smallest layout that holds the very pixels (no opaque alpha, grey, a palette, fewer
  // bits) and the strongest deflate; off, the writer's plain RGB or RGBA.
  bool PngOptimise = false;
  int Threads = 1;     // threads the writer may use (the AVIF encoder takes at least 2)
  // Not null: the file's bytes are put here and no file is written (formats with the InMemory
  // capability; the name is then only for messages).
  std::string* Memory = nullptr;
};

using TContentTest = bool (*)(const uint8_t* data, size_t size);
// The pages of a many-page file (0 when it cannot be read), and one of them (0 the first) read
// as Load reads the first; throws Exception.
using TPageCount = int (*)(const uint8_t* data, size_t size);
using TLoadPage = void (*)(const uint8_t* data, size_t size, int page, TBitmap& picture);
using TLoadFunction = void (*)(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request);
using TSaveFunction = void (*)(const TBitmap& picture, const std::string& fileName, const TSaveRequest& request);
// A writer of animations of width x height that play loopCount times in all (0: forever).
using TNewAnimationWriter = std::unique_ptr<TAnimationWriter> (*)(int width, int height, int loopCount,
                                                                   const TSaveRequest& request);

// A file written a band of rows at a time, the very bytes the record's Save gives for the whole
// picture. The file takes its name on Finish; a writer destroyed before that leaves nothing.
class TRowWriter {
 public:
  virtual ~TRowWriter() = default;
  // Rows [first, first + count) of band, of the width and format given, are the file's next rows.
  virtual void Write(const TBitmap& band, int first, int count) = 0;
  // After the last row: finishes the file and puts it in place. Every failure throws.
  virtual void Finish() = 0;
};
using TNewRowWriter = std::unique_ptr<TRowWriter> (*)(const std::string& fileName, int width, int height,
                                                      TPixelFormat format, const TSaveRequest& request);

// The metadata kinds a writer puts into its files.
enum TMetadataKind : unsigned { mkExif = 1, mkIcc = 2, mkXmp = 4, mkPhotoshop = 8 };

struct TPictureFormat {
  const char* Id;           // short stable name; also the command-line name of a writable format
  const char* DisplayName;  // "TIFF files": the open dialog's filter and the format list's caption
  const char* Extensions;   // read under these, with the dot: ".tif .tiff"
  const char* MimeTypes;    // the menu entry offers the program for these
  TContentTest IsContent;   // null: no signature
  TLoadFunction Load;
  TSaveFunction Save = nullptr;
  const char* SaveExtensions = "";
  // ---- capabilities
  bool Quality = false;        // the quality control applies
  bool SafeQuality = false;    // ... as the JPEG quality setting, which safe saving caps at 95
  bool Lossless = false;       // the lossless switch applies
  bool Alpha = false;          // a 32-bit picture keeps its alpha
  bool Palette = false;        // colours reduced to 256 per frame (alpha all or nothing): close, not exact
  unsigned Metadata = 0;       // TMetadataKind bits the writer carries
  bool Animation = false;      // writes more than one frame (through NewAnimationWriter)
  bool Orients = false;        // the reader turns the picture as the file says: EXIF must not turn it again
  bool TellsRejection = false;  // the reader's failures are put to the user (bitmap files)
  bool SaveThrows = false;      // a failed save reaches the caller as Exception (Targa, PNG)
  bool InMemory = false;        // the writer encodes into TSaveRequest::Memory on request
  TOpenFrames OpenFrames = nullptr;                  // reads animations frame by frame; null: stills only
  TNewAnimationWriter NewAnimationWriter = nullptr;  // with Animation or AnimationOnRequest
  // A writable format's place after the four first ones in the target list, in the order the
  // formats became writable: a place once given never changes, as INI files and profiles keep it.
  int TargetPlace = 0;
  TNewRowWriter NewRowWriter = nullptr;  // writes by bands of rows; null: whole pictures only
  // Files of this format may carry that format's signature (camera raws in TIFF form): read
  // under this format's extensions, they are this format's, not the container's.
  const TPictureFormat* Container = nullptr;
  // NewAnimationWriter is used only when the user asks for it (APNG: a PNG stays a still by
  // default, as most programs show an APNG's first frame only).
  bool AnimationOnRequest = false;
  TPageCount PageCount = nullptr;  // a many-page format (TIFF, PDF): its pages are parts of the plan
  TLoadPage LoadPage = nullptr;    // with PageCount
};

// Adapters for readers and writers written in the libraries' shape, so that a record can name
// them directly: LoadThrough<LoadWebPFromBuffer>, SaveThrough<SaveWebPFile>.
template <void (*Read)(const uint8_t*, size_t, TBitmap&, TPictureMetadata*, int64_t)>
void LoadThrough(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  Read(data, size, picture, request.Metadata, request.MaxPixels);
}
template <void (*Write)(const TBitmap&, const std::string&, int, bool, const TPictureMetadata*)>
void SaveThrough(const TBitmap& picture, const std::string& fileName, const TSaveRequest& request) {
  Write(picture, fileName, request.Quality, request.Lossless, request.Metadata);
}

}  // namespace kavlo
