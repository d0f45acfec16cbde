// SPDX-License-Identifier: GPL-3.0-or-later
/* The floor of the whole-batch benchmark's TIFF task: decoding a TIFF with libtiff and nothing
 * else. The rows go out as a binary PPM, so that the benchmark can pipe them into cjpeg.
 *
 *   tiff_decode_floor IN.tif > OUT.ppm   8-bit RGB, contiguous samples (strips or tiles read
 *                                         through libtiff's scanline or RGBA interface)
 * Links only libtiff:  cc -O2 tiff_decode_floor.c -ltiff -o tiff_decode_floor
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <tiffio.h>

static void Die(const char* what) {
  fprintf(stderr, "tiff_decode_floor: %s\n", what);
  exit(1);
}

int main(int argc, char** argv) {
  if (argc != 2) Die("usage: tiff_decode_floor IN.tif > OUT.ppm");
  TIFF* tif = TIFFOpen(argv[1], "r");
  if (!tif) Die("cannot open the input");
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, planar = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (bits != 8 || samples != 3 || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif)) Die("only 8-bit RGB strips");
  unsigned char* row = malloc((size_t)width * 3);
  if (!row) Die("out of memory");
  printf("P6\n%u %u\n255\n", width, height);
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif, row, y, 0) < 0) Die("damaged data");
    fwrite(row, 1, (size_t)width * 3, stdout);
  }
  free(row);
  TIFFClose(tif);
  return 0;
}
