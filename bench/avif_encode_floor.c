// SPDX-License-Identifier: GPL-3.0-or-later
/* The floor the whole-batch benchmark compares kavlo-batch's AVIF work against: the least a
 * program must do to encode the same pixels with libheif and aom, driven as libvips drives them
 * (an interleaved 8-bit RGB image, the encoder's lossy quality, its speed and 4:2:0 chroma, the
 * other parameters left at libheif's defaults), with nothing else around it.
 *
 *   avif_encode_floor QUALITY SPEED IN OUT.avif   IN is a binary PPM (P6, maxval 255); "-" reads stdin
 *
 * Debian 12's heif-enc cannot stand in: with -A it aborts in the AV1 encoder's colour set-up.
 * Links only libheif:  cc -O2 avif_encode_floor.c -lheif -o avif_encode_floor
 */
#include <libheif/heif.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Die(const char* what) {
  fprintf(stderr, "avif_encode_floor: %s\n", what);
  exit(1);
}

static void Check(struct heif_error e) {
  if (e.code != heif_error_Ok) Die(e.message);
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
  return value;
}

int main(int argc, char** argv) {
  if (argc != 5) Die("usage: avif_encode_floor QUALITY SPEED IN OUT.avif");
  FILE* in = strcmp(argv[3], "-") == 0 ? stdin : fopen(argv[3], "rb");
  if (!in) Die("cannot open the input");
  if (fgetc(in) != 'P' || fgetc(in) != '6') Die("not a binary PPM");
  const unsigned width = PpmNumber(in), height = PpmNumber(in);
  if (PpmNumber(in) != 255) Die("only 8-bit PPM is read");
  if (width == 0 || height == 0 || (uint64_t)width * height > ((uint64_t)1 << 28)) Die("bad picture size");

  struct heif_image* image = NULL;
  Check(heif_image_create((int)width, (int)height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
  Check(heif_image_add_plane(image, heif_channel_interleaved, (int)width, (int)height, 8));
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (unsigned y = 0; y < height; ++y)
    if (fread(plane + (size_t)stride * y, 1, (size_t)width * 3, in) != (size_t)width * 3) Die("input cut short");

  struct heif_context* context = heif_context_alloc();
  struct heif_encoder* encoder = NULL;
  Check(heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder));
  Check(heif_encoder_set_lossy_quality(encoder, atoi(argv[1])));
  Check(heif_encoder_set_parameter_integer(encoder, "speed", atoi(argv[2])));
  Check(heif_encoder_set_parameter_string(encoder, "chroma", "420"));
  Check(heif_context_encode_image(context, image, encoder, NULL, NULL));
  Check(heif_context_write_to_file(context, argv[4]));
  heif_encoder_release(encoder);
  heif_image_release(image);
  heif_context_free(context);
  return 0;
}
