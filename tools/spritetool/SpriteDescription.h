// The readable description of a "ttr2" sprite file: one record per line, in the file's order,
// "kind key=value ..." ('#' starts a comment line). Numbers are decimal (fixed values may have a
// fraction, flags and colours may be written 0x...); texts are in double quotes with \n, \r, \"
// and \\ escapes; a rectangle is "left,top,right,bottom". Fields left out take their defaults
// (0; scale 1 and colour bytes 255 in placements).
//
// Records and their fields, in file order:
//   header a b c                      tiles count          tile x y w h px py
//   framerate fps                     animations count     objects count
//   container children  (then that many child records; then a states record)
//   child name tag object             states hitflags count
//   state name <placement> anim       (then a hit record when its hit flag is set)
//   hit rect
//   button flags  (then for each state 0..4: a display record when bit 2i is set, a hit record
//                  when bit 2i+1 is set)
//   display <placement> anim
//   label text x y w h sx sy font size flags color stored unused
//   slider children  (child records)  track anim rect
//   textbox rect background <placement> text ax ay aw ah asx asy font size flags color stored unused
//                                     (the text area and the text scale)
//   switch options  (then that many option records)   option object
//   object type      (an item of any other type: no record)
//   animation rect loop layers        layer name keyframes
//   keyframe time easing kind  (then, when kind > 0, a reference record)
//   reference index name <placement>
// <placement> is x y sx sy rot px py r g b a.
#pragma once
#include <string>
#include <vector>

namespace SpriteDescription {

// The file's value lines for a description; false with `error` naming the line on a fault.
bool Encode(const std::string& description, std::vector<std::string>& lines, std::string& error);
// The description of a file's text, walking its structure; false with `error` when the file ends
// early or a line is not as expected (what was decoded so far is in `description`).
bool Decode(const std::string& file, std::string& description, std::string& error);

} // namespace SpriteDescription
