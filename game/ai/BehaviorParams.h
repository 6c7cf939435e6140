// The readers of a behaviour's parameter text ("1, 2.5, 3", "(x,z)", "'name',2"): a number at the
// front of a comma list, and the split into items. They read only inside the text they are given,
// and numbers beyond the range of their type are clamped to it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text before the first comma read as an integer (leading blanks skipped, trailing junk
// ignored, no number gives 0); answers the text after that comma, or empty without one.
std::string_view ParseIntParam(std::string_view text, int32_t& out);
// The same with a float.
std::string_view ParseFloatParam(std::string_view text, float& out);
// The items of the text: "(...)" and "'...'" are one item each, other items end at a comma or a
// newline; items keep their blanks. The empty text gives none.
std::vector<std::string> SplitParams(std::string_view text);

// An integer or float reading of a whole item, as the parameter readers read it.
int32_t ReadIntItem(std::string_view item);
float ReadFloatItem(std::string_view item);
