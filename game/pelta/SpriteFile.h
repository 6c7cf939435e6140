// The reader of "ttr2" sprite files: text with one value per line (a line ends at LF, holds at
// most 254 characters, and a CR inside it becomes LF and stays in its text). A byte is a decimal
// number's low 8 bits; 16- and 32-bit values take two and four lines, most significant first;
// fixed values are 20.12. The file holds three ignored bytes, the tiles, the frame rate, the
// timeline count, the items (type byte 3 container, 4 button, 5 label, 6 slider, 7 text box,
// 8 switch; any other type leaves its slot empty) and then the timelines.
//
// A file is refused, with one ERROR naming the path and the line, when it ends inside a record,
// a line is longer than 254 characters, the frame rate is 0 or below, a keyframe time is
// negative, a font size is below 1, a tile, timeline or item index lies outside its count (-1
// means none where a timeline may be missing), a timeline shows itself through its nested
// timelines, or an item holds itself through its children. Nothing is read past the buffer.
#pragma once
#include <cstddef>
#include <string>

namespace PeltaFramework {

class SpriteFL2;

// Fills `sprite` (emptied first) from the buffer and links its items; `path` names the file in
// messages. False, with the sprite left empty, when the file is refused.
bool ReadSpriteFile(SpriteFL2& sprite, const char* data, std::size_t size, const std::string& path);

} // namespace PeltaFramework
