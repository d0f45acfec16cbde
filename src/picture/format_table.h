// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one table of picture formats (picture/picture_format.h) and what is derived from it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/picture_format.h"

namespace kavlo {

// Every format, in the order the open dialog and "All types" list them. A new format goes at the
// end: the target formats appended to the first four keep their list indices so.
std::span<const TPictureFormat* const> PictureFormats();

// The words of a space-separated record list (".tif .tiff").
std::vector<std::string> RecordWords(const char* list);

// The format with this Id; null when none has it.
const TPictureFormat* PictureFormatById(const std::string& id);
// The format that reads files with this name's extension (ASCII case ignored); null for any
// other extension.
const TPictureFormat* PictureFormatOfName(const std::string& fileName);
// The format whose signature the first bytes of a file carry; null when none does.
const TPictureFormat* PictureFormatOfContent(const uint8_t* data, size_t size);
// The format a file is read as: the one its signature names (content), except that a format
// living in that signature's container keeps the name's (a .nef is a TIFF by its bytes).
const TPictureFormat* ReadingFormat(const TPictureFormat* named, const TPictureFormat* content);
// The format a save by this file name writes (its SaveExtensions); null when none writes it.
const TPictureFormat* WritableFormatOfName(const std::string& fileName);

// Every extension and every MIME type of the table, each once, in table order.
std::vector<std::string> ReadableExtensions();
std::vector<std::string> ReadableMimeTypes();

// The formats' names for prose, in table order: each display name without its " files"
// ("JPEG", "Truevision Targa"), the last two joined by lastJoin (" and ", " or ", " и ").
enum class TFormatSelection { Readable, Writable, Animated };
std::string FormatNamesText(TFormatSelection which, const std::string& lastJoin);

}  // namespace kavlo
