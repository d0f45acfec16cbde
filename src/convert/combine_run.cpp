// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/combine_run.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>

#include "convert/conversion_run.h"
#include "convert/translations.h"
#include "picture/pdf_writer.h"
#include "picture/tiff_files.h"
#include "picture/zujpg.h"
#include "platform/exception.h"
#include "platform/file_io.h"

namespace kavlo {

// Builds one PDF or TIFF out of many sources. Pool threads convert each source in memory into its
// own slot of a shared page list, while the calling thread takes the slots in list order and hands
// them to the document. The two sides share a stop flag, which either may raise so that sources
// not yet begun are passed over. The output is opened before any conversion and committed after
// the last page, and its kind comes from the extension of its name. A JPEG source whose pixels
// came through unaltered goes into a PDF as its own bytes.
TDocumentKind DocumentKindOfName(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  // A dot before the last slash belongs to a folder, so "out.pdf/scan" has no extension and gives
  // dkNone.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return dkNone;
  std::string extension = fileName.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (extension == ".PDF") return dkPdf;
  if (extension == ".TIF" || extension == ".TIFF") return dkTiff;
  return dkNone;
}

namespace {

// One source's page, from its conversion to the moment it is written.
struct TPage {
  TReportEntry Entry;
  std::unique_ptr<TBitmap> Picture;  // the picture after the steps
  std::string Jpeg;                  // not empty: the source's own bytes show the same pixels
  // Tells a source that failed from one passed over because the run had already stopped; only the
  // former is blamed or listed as left out.
  bool Started = false;
};

// Compares sizes first, then rows as 24-bit pixels, converting a copy only of a picture in another
// format. Only the first picture's alpha is checked, so the page goes first and the decoded JPEG
// second.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  const auto rgb = [](const TBitmap& p, TBitmap& copy) -> const TBitmap& {
    if (p.PixelFormat() == pf24bit) return p;
    copy.Assign(p);
    copy.SetPixelFormat(pf24bit);
    return copy;
  };
  TBitmap copyA, copyB;
  if (a.PixelFormat() == pf32bit)  // a translucent page is no JPEG's
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        if (a.ScanLine(y)[x * 4 + 3] != 255) return false;
  const TBitmap& ra = rgb(a, copyA);
  const TBitmap& rb = rgb(b, copyB);
  // Only the pixels of a row are compared, 15 bytes for a width of 5, so differing padding at the
  // row's end does not count.
  const size_t rowBytes = static_cast<size_t>(a.Width()) * 3;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(ra.ScanLine(y), rb.ScanLine(y), rowBytes) != 0) return false;
  return true;
}

// The source's bytes when it is a JPEG whose decoded pixels are the page's very pixels.
std::string UnchangedJpeg(const std::string& source, const TBitmap& page) {
  // An error while reading or decoding just means "no reusable bytes": the caller then keeps the
  // converted picture instead of failing the page.
  try {
    TFileBytes bytes = ReadWholeFile(source);
    int width = 0, height = 0, components = 0;
    // The frame header is read first, so a file that is no JPEG, or a page whose size the steps
    // changed, is turned down without decoding.
    if (!JpegFrameInfo(bytes.data(), bytes.size(), width, height, components)) return {};
    if (width != page.Width() || height != page.Height()) return {};
    TBitmap decoded;
    TLoadRequest request;
    kJpegFormat.Load(bytes.data(), bytes.size(), decoded, request);
    if (!SamePixels(page, decoded)) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

TCombineResult CombineRun(const std::vector<std::string>& sources, const TConversionChoices& choices,
                          const std::string& document, bool ignoreErrors, int workers, int dpi) {
  TCombineResult result;
  TReportEntry documentEntry;
  documentEntry.Source = document;
  documentEntry.Output = document;
  // The document counts as a failed save until the very end; only a committed file changes this
  // outcome.
  documentEntry.Outcome = ocFailed;
  documentEntry.Code = rcFailedSave;
  const TDocumentKind kind = DocumentKindOfName(document);

  // Pages take the picture a PNG writer would get (every pixel, alpha kept), with every other
  // choice in force.
  TConversionChoices pageChoices = choices;
  if (const auto png = FindFormat("png")) pageChoices.FormatIndex = *png;
  pageChoices.Extras.MaxSize = 0;
  pageChoices.Extras.PngOptimise = false;
  TQuietHost host(pageChoices);

  TPlacePolicy policy(true);
  // Declared before pdf because the PDF writer's callback holds a reference to this pointer:
  // locals are destroyed in reverse order, so the writer outlives its user.
  std::unique_ptr<TSafeFileWriter> writer;
  std::unique_ptr<TPdfWriter> pdf;
  std::vector<std::unique_ptr<TBitmap>> tiffPages;
  // Touched only by the calling thread, so it needs no lock; the workers learn of a failure
  // through stop.
  std::string failure;  // why the document is not written
  bool sourceFailed = false;
  try {
    if (kind == dkNone) throw Exception("not a PDF or TIFF name: " + document);
    writer = std::make_unique<TSafeFileWriter>(document);
    if (kind == dkPdf)
      pdf = std::make_unique<TPdfWriter>([&writer](const void* data, size_t size) { return writer->Write(data, size); });
  } catch (const std::exception& e) {
    failure = e.what();
    if (int error = LastFileError(); error != 0) failure += std::string(" (") + std::strerror(error) + ")";
  }

  // Already true when the document could not be opened: each source then gets an entry with its
  // name and nothing is converted.
  std::atomic<bool> stop{!failure.empty()};
  // Sized once, up front: each worker writes only its own element, and the vector must not grow
  // while references into it are in use.
  std::vector<TPage> pages(sources.size());
  std::vector<std::string> leftOut;
  ForEachOnWorkers(
      static_cast<int>(sources.size()), workers,
      [&](int i) {
        TPage& page = pages[static_cast<size_t>(i)];
        page.Entry.Source = sources[static_cast<size_t>(i)];
        if (stop.load()) return;  // not started: the document already failed
        page.Started = true;
        TZuPicConverterThread worker(true, host);
        // The worker is a local object run directly on this pool thread, so it must not delete
        // itself.
        worker.FreeOnTerminate = false;
        worker.FileName = sources[static_cast<size_t>(i)];
        worker.PictureOnly = true;
        worker.ConvertInMemory();
        page.Entry = EntryOf(worker);
        page.Entry.Output = document;
        if (worker.Result() != crSaved) {
          // An entry must not say converted without a saved result, or the ordered step below
          // would reach for a picture that is not there.
          if (page.Entry.Outcome == ocConverted) page.Entry.Outcome = ocFailed, page.Entry.Code = rcFailedLoad;
          if (!ignoreErrors) stop.store(true);
          return;
        }
        try {
          auto picture = std::make_unique<TBitmap>(std::move(worker.ResultPicture));
          // A page keeps either the JPEG bytes or the picture, not both; when the bytes will do,
          // the decoded picture is freed here.
          if (kind == dkPdf) page.Jpeg = UnchangedJpeg(worker.FileName, *picture);
          if (page.Jpeg.empty()) page.Picture = std::move(picture);
        } catch (const std::exception& e) {
          page.Entry.Outcome = ocFailed;
          page.Entry.Code = rcFailedMemory;
          page.Entry.Reason = TranslatedReason(e.what(), TextLanguage());
          if (!ignoreErrors) stop.store(true);
        }
      },
      [&](int i) {
        // Safe to read without a lock, because ForEachOnWorkers calls this only after the work on
        // the same index is marked done.
        TPage& page = pages[static_cast<size_t>(i)];
        if (page.Entry.Outcome != ocConverted) {
          // Failed, or skipped for its error when errors are ignored.
          if (page.Started) {
            if (ignoreErrors)
              leftOut.push_back(page.Entry.Source);
            else if (failure.empty())
              failure = UserText(kCombinedFailedSourceText, {page.Entry.Source}), sourceFailed = true;
          }
          return;
        }
        // Workers already busy when stop is raised still finish, so converted pages can arrive
        // after the document has failed.
        if (!failure.empty()) {
          // Converted, but the document it was for is not written.
          page.Entry.Outcome = ocNotStarted;
          page.Entry.Code = rcNotStarted;
          page.Entry.Reason.clear();
          page.Picture.reset();
          return;
        }
        try {
          if (kind == dkPdf) {
            if (!page.Jpeg.empty()) {
              pdf->AddJpegPage(reinterpret_cast<const uint8_t*>(page.Jpeg.data()), page.Jpeg.size(), dpi);
              ++result.JpegPages;
            } else {
              pdf->AddPicturePage(*page.Picture, dpi);
            }
          } else {
            // TIFF pages stay in memory until the end, since the file is built from the whole list
            // at once; PDF pages are handed over one by one.
            tiffPages.push_back(std::move(page.Picture));
          }
          ++result.Pages;
        } catch (const std::exception& e) {
          failure = e.what();
          stop.store(true);
        }
        page.Picture.reset();
        page.Jpeg.clear();
        // clear alone may keep the capacity, and the emptied page stays in the vector until the
        // run ends.
        page.Jpeg.shrink_to_fit();
      });

  for (TPage& page : pages) result.Entries.push_back(std::move(page.Entry));
  // Reached with an empty source list, or when errors are ignored and every source failed: no
  // document without pages is written.
  if (failure.empty() && result.Pages == 0) failure = UserText(kCombinedNoPagesText);
  if (failure.empty()) {
    try {
      if (kind == dkPdf) {
        pdf->Finish();
      } else {
        std::vector<const TBitmap*> list;
        for (const auto& p : tiffPages) list.push_back(p.get());
        const std::string bytes = TIFFPagesFile(list);
        // The encoded bytes now hold everything, so the pictures go before the write; the pointers
        // in list must not be used after this.
        tiffPages.clear();
        if (!writer->Write(bytes.data(), bytes.size())) throw Exception("Stream write error");
      }
      // Has to come last: an exception from the steps above skips it, and the document does not
      // get its name.
      writer->Commit();
      result.Written = true;
    } catch (const std::exception& e) {
      failure = TranslatedReason(e.what(), TextLanguage());
      if (int error = LastFileError(); error != 0) failure += std::string(" (") + std::strerror(error) + ")";
    }
  }
  if (result.Written) {
    documentEntry.Outcome = ocConverted;
    documentEntry.Code = leftOut.empty() ? rcConverted : rcConvertedPartly;
    documentEntry.Reason = UserText(kCombinedPagesText, {std::to_string(result.Pages)});
    if (!leftOut.empty()) {
      std::string names;
      for (const std::string& name : leftOut) names += (names.empty() ? "" : ", ") + name;
      documentEntry.Reason += "; " + UserText(kCombinedLeftOutText, {names});
    }
  } else {
    documentEntry.Reason = failure;
    // A document lost to a bad source reports a load failure; trouble with the document itself
    // keeps the save code set at the start.
    if (sourceFailed) documentEntry.Code = rcFailedLoad;
  }
  result.Entries.push_back(documentEntry);
  return result;
}

}  // namespace kavlo
