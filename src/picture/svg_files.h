// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SVG files through librsvg, read only.
//
//  - The file is rendered into a 32-bit picture whose fourth byte is the alpha, so a transparent
//    background stays transparent where the output holds alpha.
//  - Its size is the document's own (CSS pixels, physical units at 96 to the inch) scaled by the
//    render resolution over 96: 96 dpi by default, so a width="48" icon gives 48 pixels.
//  - The size is checked against the picture cap before anything is rendered.
//  - Nothing outside the file is read: it is loaded from its bytes with no base file, which makes
//    librsvg refuse every reference but data: URLs (images, xi:include, CSS imports, fonts files).
#include <cstddef>
#include <cstdint>

#include "picture/picture_format.h"
#include "platform/bitmap.h"

namespace kavlo {

inline constexpr int kDefaultSvgDpi = 96;

// The resolution documents (SVG, PDF) are rendered at on this thread (0: each format's default). Set by
// the worker from its choices before it reads a file.
void SetRenderDpi(int dpi);
int RenderDpi();

// Renders a whole SVG file held in memory into picture (changed only on success) at dpi (0:
// kDefaultSvgDpi). Throws Exception with librsvg's text or our own.
void LoadSvgFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, int dpi = 0,
                       int64_t maxPixels = kMaxPicturePixels);

// Read only: Save is null.
extern const TPictureFormat kSvgFormat;

}  // namespace kavlo
