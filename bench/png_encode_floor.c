// SPDX-License-Identifier: GPL-3.0-or-later
/* The floor the whole-batch benchmark compares kavlo-batch's PNG work against: the least a
 * program must do to encode or decode the same pixels with libpng, with nothing else around it.
 *
 *   png_encode_floor IN OUT.png      encode: IN is a binary PPM (P6, maxval 255) or an
 *                                    uncompressed 24-bit bottom-up BMP; "-" reads stdin
 *   png_encode_floor --decode IN.png decode to 8-bit RGB(A) rows and throw them away
 *
 * The encoder uses libpng's defaults for everything the PNG writer of kavlo leaves to libpng
 * (compression level, strategy, row filters), so both do the same zlib and filter work.
 * Links only libpng and zlib:  cc -O2 png_encode_floor.c -lpng -lz -o png_encode_floor
 */
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Die(const char* what) {
  fprintf(stderr, "png_encode_floor: %s\n", what);
  exit(1);
}

static uint32_t Le32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void ReadFully(FILE* in, void* buffer, size_t size) {
  if (fread(buffer, 1, size, in) != size) Die("input cut short");
}

/* Reads one whitespace-separated decimal of a PPM header, skipping comments. */
static unsigned PpmNumber(FILE* in) {
  int c = fgetc(in);
  for (;;) {
    if (c == '#') {
      while (c != '\n' && c != EOF) c = fgetc(in);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      c = fgetc(in);
    } else {
      break;
    }
  }
  if (c < '0' || c > '9') Die("bad PPM header");
  unsigned value = 0;
  while (c >= '0' && c <= '9') {
    if (value > 100000000u) Die("bad PPM header");
    value = value * 10 + (unsigned)(c - '0');
    c = fgetc(in);
  }
  /* exactly one whitespace byte ends the last header field */
  return value;
}

typedef struct {
  unsigned width, height;
  size_t stride;        /* bytes between rows in pixels */
  unsigned char* pixels;
  int bgr;              /* rows hold blue, green, red */
  int bottomUp;         /* the first row in memory is the bottom row */
} Picture;

static void CheckSize(unsigned width, unsigned height) {
  if (width == 0 || height == 0 || (uint64_t)width * height > ((uint64_t)1 << 28)) Die("bad picture size");
}

static void ReadPicture(FILE* in, Picture* pic) {
  unsigned char magic[2];
  ReadFully(in, magic, 2);
  if (magic[0] == 'P' && magic[1] == '6') {
    pic->width = PpmNumber(in);
    pic->height = PpmNumber(in);
    if (PpmNumber(in) != 255) Die("only 8-bit PPM is read");
    CheckSize(pic->width, pic->height);
    pic->stride = (size_t)pic->width * 3;
    pic->bgr = 0;
    pic->bottomUp = 0;
  } else if (magic[0] == 'B' && magic[1] == 'M') {
    unsigned char header[52]; /* rest of the 14-byte file header and the 40-byte info header */
    ReadFully(in, header, sizeof header);
    uint32_t dataOffset = Le32(header + 8);
    uint32_t infoSize = Le32(header + 12);
    int32_t width = (int32_t)Le32(header + 16);
    int32_t height = (int32_t)Le32(header + 20);
    unsigned bits = header[26] | header[27] << 8;
    uint32_t compression = Le32(header + 28);
    if (infoSize < 40 || bits != 24 || compression != 0 || width <= 0 || height == 0 ||
        height == INT32_MIN)
      Die("only uncompressed 24-bit BMP is read");
    if (dataOffset < 54) Die("bad BMP header");
    for (uint32_t skip = dataOffset - 54; skip > 0; --skip)
      if (fgetc(in) == EOF) Die("input cut short");
    pic->width = (unsigned)width;
    pic->height = (unsigned)(height < 0 ? -height : height);
    CheckSize(pic->width, pic->height);
    pic->stride = ((size_t)pic->width * 3 + 3) & ~(size_t)3;
    pic->bgr = 1;
    pic->bottomUp = height > 0;
  } else {
    Die("input is neither a binary PPM nor a BMP");
  }
  pic->pixels = malloc(pic->stride * pic->height);
  if (!pic->pixels) Die("out of memory");
  ReadFully(in, pic->pixels, pic->stride * pic->height);
}

static int Encode(const char* inName, const char* outName) {
  FILE* in = strcmp(inName, "-") == 0 ? stdin : fopen(inName, "rb");
  if (!in) Die("cannot open the input");
  Picture pic;
  ReadPicture(in, &pic);
  if (in != stdin) fclose(in);

  FILE* out = fopen(outName, "wb");
  if (!out) Die("cannot create the output");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  if (!info) Die("libpng set-up failed");
  png_bytep* rows = malloc(pic.height * sizeof *rows);
  if (!rows) Die("out of memory");
  if (setjmp(png_jmpbuf(png))) Die("libpng write failed");
  png_init_io(png, out);
  png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (pic.bgr) png_set_bgr(png);
  for (unsigned y = 0; y < pic.height; ++y)
    rows[y] = pic.pixels + (size_t)(pic.bottomUp ? pic.height - 1 - y : y) * pic.stride;
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (fclose(out) != 0) Die("write failed");
  free(rows);
  free(pic.pixels);
  return 0;
}

static int Decode(const char* inName) {
  FILE* in = fopen(inName, "rb");
  if (!in) Die("cannot open the input");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  if (!info) Die("libpng set-up failed");
  if (setjmp(png_jmpbuf(png))) Die("libpng read failed");
  png_init_io(png, in);
  png_read_info(png, info);
  /* the same transformations a reader needs to reach 8-bit RGB or RGBA */
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  CheckSize(width, height);
  size_t rowBytes = png_get_rowbytes(png, info);
  unsigned char* pixels = malloc(rowBytes * height);
  png_bytep* rows = malloc(height * sizeof *rows);
  if (!pixels || !rows) Die("out of memory");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + (size_t)y * rowBytes;
  png_read_image(png, rows);
  png_read_end(png, NULL);
  png_destroy_read_struct(&png, &info, NULL);
  fclose(in);
  /* keep the decoded bytes observable so nothing above can be optimised away */
  volatile unsigned char sink = pixels[(size_t)(height / 2) * rowBytes];
  (void)sink;
  free(rows);
  free(pixels);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--decode") == 0) return Decode(argv[2]);
  if (argc == 3) return Encode(argv[1], argv[2]);
  fprintf(stderr, "usage: png_encode_floor IN.ppm|IN.bmp|- OUT.png\n"
                  "       png_encode_floor --decode IN.png\n");
  return 2;
}
