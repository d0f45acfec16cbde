// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a source file holds beside its main picture, found from its bytes without decoding:
// the pages of a TIFF, an HDR gain map (a JPEG's MPF second picture with the "hdrgm" XMP, a
// HEIF's auxiliary gain-map picture), and the video a motion photo carries after its JPEG data.
//
//  - A motion photo is told by its XMP (Google's GCamera:MicroVideo / MotionPhoto, Samsung's and
//    Google's Container:Directory): the video is the last VideoBytes bytes of the file, counted
//    from its end as those fields count it, so the same bytes appended to another JPEG stay true.
//  - Nothing here throws: a file that cannot be looked into holds no extra parts.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kavlo {

struct TSourceParts {
  int Pages = 1;            // pages of a many-page file (TIFF); 1 for everything else
  bool GainMap = false;     // an HDR gain map beside the picture
  size_t VideoBytes = 0;    // a motion photo's video at the end of the file (0: none)
  bool Jpeg = false;        // the file is a JPEG by its content
};

TSourceParts SurveySourceParts(const uint8_t* data, size_t size);

// The XMP of a JPEG (its APP1 "http://ns.adobe.com/xap/1.0/" packet), empty when it has none.
std::string JpegXmpPacket(const uint8_t* data, size_t size);

// xmp without the properties that point at a motion photo's video (GCamera:MicroVideo*,
// GCamera:MotionPhoto*, and the Container:Directory that lists the file's items), for an output
// that does not carry the video.
std::string XmpWithoutMotionPhoto(const std::string& xmp);
// xmp without the hdrgm: properties that describe a gain map the output does not carry.
std::string XmpWithoutGainMap(const std::string& xmp);

}  // namespace kavlo
