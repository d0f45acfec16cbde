// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture of 16 bits a sample, beside TBitmap (which stays 8 bits a sample or fewer): for the
// paths that keep a deep source's samples whole into a target that holds them.
#include <cstdint>
#include <vector>

namespace kavlo {

struct TDeepBitmap {
  int Width = 0;
  int Height = 0;
  int Channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA (straight alpha)
  // Row by row, the channels of each pixel in that order, in the machine's own byte order.
  std::vector<uint16_t> Samples;
};

}  // namespace kavlo
