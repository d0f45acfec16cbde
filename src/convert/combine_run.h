// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Many pictures into one document: every source of the list, converted by the steps in force,
// becomes a page of one PDF or one many-page TIFF, in list order. The document is one output
// like any other: written to an unnamed temporary file in its folder and named only when whole,
// never over an existing file. A source that fails fails the document unless errors are
// ignored; then its page is left out and the document's entry names it.
#include <string>
#include <vector>

#include "convert/choices.h"
#include "convert/run_report.h"

namespace kavlo {

inline constexpr const char* kCombinedPagesText = "страниц в одном файле: %s";
inline constexpr const char* kCombinedLeftOutText = "без страниц: %s";
inline constexpr const char* kCombinedFailedSourceText = "не получилась страница: %s";
inline constexpr const char* kCombinedNoPagesText = "ни одной страницы";

enum TDocumentKind { dkNone, dkPdf, dkTiff };
// The kind of document a name asks for by its extension (.pdf; .tif, .tiff), ASCII case ignored.
TDocumentKind DocumentKindOfName(const std::string& fileName);

struct TCombineResult {
  std::vector<TReportEntry> Entries;  // one a source in list order, then the document's
  bool Written = false;               // the document is in place
  int Pages = 0;
  int JpegPages = 0;                  // pages that hold their source's JPEG bytes unchanged
};

// Converts sources on up to workers threads with choices (the target format aside: pages keep
// every pixel) and writes document. dpi sizes the PDF's pages (0: 72, a pixel a point).
TCombineResult CombineRun(const std::vector<std::string>& sources, const TConversionChoices& choices,
                          const std::string& document, bool ignoreErrors, int workers, int dpi);

}  // namespace kavlo
