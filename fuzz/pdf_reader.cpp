// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the PDF reader (poppler) over arbitrary bytes, first and second page.
#include <cstddef>
#include <cstdint>

#include "library_outcome.h"
#include "picture/pdf_files.h"
#include "platform/exception.h"

// The seeds of the extra folders are the files its record reads.
extern const char* const kFuzzExtensions = kavlo::kPdfFormat.Extensions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_outcome::Count(static_cast<uint32_t>(kavlo::PDFPageCount(data, size) & 15));
  for (int page = 0; page < 2; ++page) {
    kavlo::TBitmap image;
    try {
      kavlo::LoadPDFPage(data, size, page, image, 0, kFuzzMaxPixels);
    } catch (const kavlo::Exception& e) {
      fuzz_outcome::Count(fuzz_outcome::Hash(e.what()));
      continue;
    }
    fuzz_outcome::CheckPicture(image);
  }
  return 0;
}
