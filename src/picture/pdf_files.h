// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PDF documents through poppler, read only.
//
//  - Each page is rendered onto white paper into a 24-bit picture, at 150 dpi by default (the
//    thread's render resolution when one is set), its crop box and its own rotation applied.
//  - A page's size is checked against the picture cap before it is rendered, and a document of
//    more than kMaxPdfPages pages, or one locked by a password, is refused.
//  - Page 0 is the first; the conversion plan makes the others parts of its own (--pages all).
#include <cstddef>
#include <cstdint>

#include "picture/picture_format.h"
#include "platform/bitmap.h"

namespace kavlo {

inline constexpr int kDefaultPdfDpi = 150;
inline constexpr int kMaxPdfPages = 10000;

// The number of pages; 0 when poppler cannot open the document.
int PDFPageCount(const uint8_t* data, size_t size);
// Renders page (0 the first) of a whole PDF held in memory into picture (changed only on
// success) at dpi (0: kDefaultPdfDpi). Throws Exception with our own texts.
void LoadPDFPage(const uint8_t* data, size_t size, int page, TBitmap& picture, int dpi = 0,
                 int64_t maxPixels = kMaxPicturePixels);

extern const TPictureFormat kPdfFormat;

}  // namespace kavlo
