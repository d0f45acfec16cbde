// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/svg_files.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/exception.h"

namespace kavlo {

namespace {

// Parses an SVG held in memory with librsvg, draws it through cairo and converts the result into a
// 32-bit picture with its alpha kept. The load measures the document at 96 dpi, scales that to the
// wanted resolution, checks the limits and only then allocates and renders. Pixels go into a local
// bitmap that replaces the caller's as the last step. The format record's loader takes its
// resolution from this per-thread value, so SetRenderDpi has to run on the loading thread
// beforehand.
thread_local int renderDpi = 0;

// Owners of the library objects, so that every way out of the reader releases them.
struct TGError {
  GError* error = nullptr;
  ~TGError() {
    if (error) g_error_free(error);
  }
  std::string Text(const char* fallback) const { return error && error->message ? error->message : fallback; }
};
template <class T>
struct TGObject {
  T* object = nullptr;
  ~TGObject() {
    if (object) g_object_unref(object);
  }
};
struct TCairo {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~TCairo() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

// The document's size in CSS pixels at 96 dpi: its width and height, else its viewBox.
bool DocumentSize(RsvgHandle* handle, double& width, double& height) {
  // Physical units are turned into pixels at this dpi, so 1in measures 96. The render resolution
  // is left out here because the caller multiplies by it afterwards.
  rsvg_handle_set_dpi(handle, kDefaultSvgDpi);
  // This fails for sizes with no pixel value of their own, such as percentages; the viewBox then
  // stands in.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return true;
  gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle viewBox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
  if (!hasViewBox) return false;
  width = viewBox.width;
  height = viewBox.height;
  return true;
}

bool IsSvgContent(const uint8_t* data, size_t size) {
  size_t at = 0;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) at = 3;
  while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) ++at;
  // Empty input and input of nothing but blanks end here too.
  if (at >= size || data[at] != '<') return false;
  // The root element comes after at most a prolog, comments and a document type.
  const size_t window = std::min<size_t>(size, 4096);
  // A root element starting past offset 4092 is not recognised, since all of "<svg" must lie in
  // the window.
  const std::string head(reinterpret_cast<const char*>(data), window);
  return head.find("<svg", at) != std::string::npos;
}

void LoadSvgRecord(const uint8_t* data, size_t size, TBitmap& picture, TLoadRequest& request) {
  LoadSvgFromBuffer(data, size, picture, RenderDpi(), request.MaxPixels);
}

}  // namespace

void SetRenderDpi(int dpi) { renderDpi = dpi; }
int RenderDpi() { return renderDpi; }

void LoadSvgFromBuffer(const uint8_t* data, size_t size, TBitmap& picture, int dpi, int64_t maxPixels) {
  if (dpi <= 0) dpi = kDefaultSvgDpi;
  if (size == 0) throw Exception("SVG: empty file");
  TGObject<GInputStream> stream;
  // The stream reads the caller's bytes in place and does not free them, so data must stay valid
  // until the load returns.
  stream.object = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
  TGError error;
  TGObject<RsvgHandle> handle;
  // No base file: librsvg then resolves no reference to anything outside these bytes. The
  // default flags keep libxml's limits on (no RSVG_HANDLE_FLAG_UNLIMITED).
  handle.object = rsvg_handle_new_from_stream_sync(stream.object, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr,
                                                   &error.error);
  if (!handle.object) throw Exception("SVG: " + error.Text("not an SVG document"));
  double cssWidth = 0, cssHeight = 0;
  if (!DocumentSize(handle.object, cssWidth, cssHeight))
    throw Exception("SVG: the document gives neither a size nor a viewBox");
  const double scale = dpi / static_cast<double>(kDefaultSvgDpi);
  // Part pixels round up: 48.5 at 96 dpi gives 49. The small subtraction keeps floating-point
  // noise from adding a pixel, so 48 at 144 dpi stays 72.
  const double w = std::ceil(cssWidth * scale - 1e-9), h = std::ceil(cssHeight * scale - 1e-9);
  // The limits are tested on doubles, before the conversion to int could overflow. The negated
  // first test also catches NaN, which fails every comparison.
  if (!(w >= 1 && h >= 1) || w > 1e9 || h > 1e9 || w * h > static_cast<double>(maxPixels) ||
      w * h > static_cast<double>(kMaxPicturePixels) || w > 32767 || h > 32767)
    throw Exception("SVG: a picture of " + std::to_string(static_cast<long long>(w)) + " x " +
                    std::to_string(static_cast<long long>(h)) + " pixels is beyond the picture cap");
  const int width = static_cast<int>(w), height = static_cast<int>(h);
  TCairo cairo;
  // Cairo clears a new image surface to zero, so whatever the document leaves unpainted stays
  // transparent.
  cairo.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(cairo.surface) != CAIRO_STATUS_SUCCESS) throw Exception("Not enough memory");
  cairo.cr = cairo_create(cairo.surface);
  // The scaling happens through this viewport; the handle's own dpi remains 96.
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  TGError renderError;
  if (!rsvg_handle_render_document(handle.object, cairo.cr, &viewport, &renderError.error))
    throw Exception("SVG: " + renderError.Text("rendering failed"));
  // Cairo requires a flush before its pixel memory is read directly.
  cairo_surface_flush(cairo.surface);

  TBitmap result;
  result.SetPixelFormat(pf32bit);
  result.SetSize(width, height);
  const uint8_t* rows = cairo_image_surface_get_data(cairo.surface);
  const int stride = cairo_image_surface_get_stride(cairo.surface);
  for (int y = 0; y < height; ++y) {
    // Cairo's ARGB32 is a native-endian word with premultiplied colour: blue, green, red, alpha
    // in memory on this platform, as the picture's rows; the colour is divided out again.
    const auto* in = reinterpret_cast<const uint32_t*>(rows + static_cast<ptrdiff_t>(y) * stride);
    uint8_t* out = result.ScanLine(y);
    for (int x = 0; x < width; ++x, out += 4) {
      const uint32_t p = in[x];
      const uint32_t a = p >> 24;
      // Divides the alpha out, rounding to nearest: a stored 64 under alpha 128 gives (64 * 255 +
      // 64) / 128 = 128. Zero alpha yields 0 rather than a division by zero, and the cap stops a
      // colour above its alpha from wrapping.
      auto channel = [&](int shift) -> uint8_t {
        const uint32_t c = (p >> shift) & 0xff;
        return a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out[0] = channel(0);
      out[1] = channel(8);
      out[2] = channel(16);
      out[3] = static_cast<uint8_t>(a);
    }
  }
  picture.TakeOver(result);
}

const TPictureFormat kSvgFormat = {
    .Id = "svg",
    .DisplayName = "Scalable Vector Graphics files",
    .Extensions = ".svg",
    .MimeTypes = "image/svg+xml",
    .IsContent = IsSvgContent,
    .Load = LoadSvgRecord,
};

}  // namespace kavlo
