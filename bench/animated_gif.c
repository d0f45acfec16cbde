// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a test animation for the animation benchmarks: animated_gif WIDTH HEIGHT FRAMES OUT.gif
// Every frame covers the whole screen with a 16-colour pattern that moves by a few pixels, with
// a delay of 4/100 s and a loop count of 0. Build: cc -O2 animated_gif.c -lgif
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: animated_gif WIDTH HEIGHT FRAMES OUT.gif\n");
    return 2;
  }
  const int width = atoi(argv[1]), height = atoi(argv[2]), frames = atoi(argv[3]);
  int error = 0;
  GifFileType* gif = EGifOpenFileName(argv[4], false, &error);
  if (!gif) return 1;
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = (GifColorType){(GifByteType)(i * 17), (GifByteType)(255 - i * 16), (GifByteType)(i * 5)};
  ColorMapObject* map = GifMakeMapObject(16, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 4, 0, map);
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
  const GifByteType loop[3] = {1, 0, 0};
  EGifPutExtensionBlock(gif, 3, loop);
  EGifPutExtensionTrailer(gif);
  GifPixelType* row = malloc((size_t)width);
  for (int f = 0; f < frames; ++f) {
    GraphicsControlBlock control = {DISPOSE_DO_NOT, false, 4, NO_TRANSPARENT_COLOR};
    GifByteType gcb[4];
    EGifGCBToExtension(&control, gcb);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gcb);
    EGifPutImageDesc(gif, 0, 0, width, height, false, NULL);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) row[x] = (GifPixelType)((((x + f * 3) / 24) + ((y + f) / 24)) & 15);
      EGifPutLine(gif, row, width);
    }
  }
  free(row);
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &error) == GIF_OK ? 0 : 1;
}
