// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turning a JPEG by moving its compressed blocks (libjpeg-turbo's lossless transform), so a
// photo that is only turned keeps every pixel and about its size.
#include <string>

#include "picture/picture_metadata.h"

namespace kavlo {

// The eight ways to lay a picture down again: the identity, the two mirrors, the transpose and
// the transverse (mirrors about the diagonals), and the three clockwise turns.
enum TJpegTurn { jtNone, jtFlipH, jtFlipV, jtTranspose, jtTransverse, jtRot90, jtRot180, jtRot270 };

// The turn that shows a picture tagged with EXIF orientation 1..8 upright (jtNone otherwise).
TJpegTurn TurnForOrientation(int orientation);
// first, then second, as one turn.
TJpegTurn CombinedTurn(TJpegTurn first, TJpegTurn second);

enum TJpegTurnResult {
  jrTurned,         // result holds the turned file
  jrEdges,          // the picture's edges are not whole blocks: this turn would trim them
  jrNotApplicable,  // not a JPEG the transform takes as it is (CMYK, broken): decode and encode it
};

// jpeg turned as turn says, with none of its own markers kept: metadata's blocks (EXIF, ICC
// profile, XMP, Photoshop resources), when given, are written after the JFIF header as the
// JPEG writer writes them. Pixels are never trimmed: a turn that would has jrEdges.
TJpegTurnResult TurnJpeg(const std::string& jpeg, TJpegTurn turn, const TPictureMetadata* metadata, std::string& result);

}  // namespace kavlo
