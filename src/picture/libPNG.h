// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PNG codec, bound at run time: the system's libpng is loaded with dlopen and its entry points
// are looked up by name into one table shared by the whole process. libpng is never linked; only
// its header is used, for types, constants and the entries' signatures.
//
// Binding is reference-counted under a mutex: the first BindLibPNG() loads the library and fills
// the table, each further one only counts; the last ReleaseLibPNG() clears the table (the library
// stays loaded, and its entries are kept for the next first binding without looking them up again). The table is written only while nobody holds a binding, so a thread that holds one
// reads complete entries without locking.
#include <png.h>

#include <cstdio>

namespace kavlo {

// Loads the library and fills the entry table; true when the library is there with every entry.
// Each true result must be matched by one ReleaseLibPNG(); a false result holds nothing.
bool BindLibPNG();
// Gives up one binding; the table is cleared when the last one goes.
void ReleaseLibPNG();
// The handle of the bound library, or null while nothing is bound.
void* LibPNGHandle();

// Our own stream entries: the file as a stdio stream ("rb" or "wb"), null when it cannot be
// opened, and closing it again. They sit in the entry table beside libpng's own entries.
FILE* png_open_file(const char* fileName, const char* mode);
int png_close_file(FILE* stream);

// Test-only: the library file the next load uses (null: the system's "libpng16.so.16").
// Takes effect when nothing is bound.
void SetLibPNGNameForTesting(const char* libraryName);

// Holds one binding for the lifetime of the object.
class TLibPNGBinding {
 public:
  TLibPNGBinding() : bound_(BindLibPNG()) {}
  ~TLibPNGBinding() {
    if (bound_) ReleaseLibPNG();
  }
  TLibPNGBinding(const TLibPNGBinding&) = delete;
  TLibPNGBinding& operator=(const TLibPNGBinding&) = delete;
  bool Bound() const { return bound_; }

 private:
  bool bound_;
};


// Entries bound by name, in table order. png_set_gamma is the gamma-correction entry.
#define KAVLO_LIBPNG_ENTRIES(X) \
  X(png_create_read_struct)     \
  X(png_create_info_struct)     \
  X(png_init_io)                \
  X(png_set_read_status_fn)     \
  X(png_read_info)              \
  X(png_get_IHDR)               \
  X(png_set_swap)               \
  X(png_set_expand)             \
  X(png_set_packing)            \
  X(png_get_valid)              \
  X(png_set_gray_to_rgb)        \
  X(png_get_gAMA)               \
  X(png_set_gamma)              \
  X(png_read_update_info)       \
  X(png_get_rowbytes)           \
  X(png_read_image)             \
  X(png_read_end)               \
  X(png_destroy_read_struct)    \
  X(png_create_write_struct)    \
  X(png_set_write_status_fn)    \
  X(png_set_IHDR)               \
  X(png_write_info)             \
  X(png_write_image)            \
  X(png_write_rows)             \
  X(png_write_end)              \
  X(png_write_flush)            \
  X(png_destroy_write_struct)   \
  X(png_set_scale_16)           \
  X(png_set_bgr)                \
  X(png_set_interlace_handling) \
  X(png_get_channels)           \
  X(png_get_error_ptr)          \
  X(png_set_user_limits)        \
  X(png_set_chunk_malloc_max)   \
  X(png_set_keep_unknown_chunks) \
  X(png_set_chunk_cache_max)    \
  X(png_get_eXIf_1)             \
  X(png_get_iCCP)               \
  X(png_get_text)               \
  X(png_set_eXIf_1)             \
  X(png_set_iCCP)               \
  X(png_set_text)               \
  X(png_set_sRGB)               \
  X(png_set_benign_errors)      \
  X(png_set_compression_level)  \
  X(png_set_filter)             \
  X(png_set_PLTE)               \
  X(png_set_tRNS)

struct TLibPNGEntries {
  FILE* (*png_open_file)(const char*, const char*) = nullptr;
  int (*png_close_file)(FILE*) = nullptr;
#define KAVLO_LIBPNG_FIELD(name) decltype(&::name) name = nullptr;
  KAVLO_LIBPNG_ENTRIES(KAVLO_LIBPNG_FIELD)
#undef KAVLO_LIBPNG_FIELD
};

// The entry table. Valid only while the caller holds a binding.
const TLibPNGEntries& LibPNG();

}  // namespace kavlo
