// A linear look at XML text before TinyXML parses it. TinyXML's parser recurses once per nesting
// level and looks through an element's attributes once per attribute, so text nested too deep ends
// the process and an element with very many attributes takes quadratic time. The look follows the
// text the way TinyXML reads it (its node kinds, quoting, entities and UTF-8 steps) and measures
// both, so that such text is refused before TinyXML sees it.
#pragma once
#include <cstddef>
#include <string>

class TiXmlNode;

namespace Tessaly {

// Deepest element nesting and most attributes on one element a document may have: far above
// anything the engine writes (its object files nest at most eight deep, with a few attributes each).
constexpr int MaxXMLNesting = 256;
constexpr int MaxXMLAttributes = 256;

// NUL bytes that text handed to TinyXML carries after its end: TinyXML steps over a whole UTF-8
// character, or over the closing mark of a comment or section, before it looks for the end.
constexpr std::size_t XMLTextPadding = 8;

struct XMLTextShape {
    // Deepest element TinyXML would reach (a top-level element is at 1).
    int depth = 0;
    // Most attributes TinyXML would read on one element.
    int attributes = 0;
};

// The shape of `text` (up to its first NUL) as TinyXML reads it with its default encoding; neither
// number is below what TinyXML reaches. The look stops once a number passes its bound.
XMLTextShape MeasureXMLText(const char* text);

// The shape of a tree TinyXML has parsed (every node it read is in the tree, also after an error),
// to hold the look against TinyXML in tests and fuzzing. Walks the tree without recursion.
XMLTextShape MeasureParsedXML(const TiXmlNode& root);

// True when `text` is within both bounds; otherwise logs one ERROR naming `name` and answers false.
bool XMLTextWithinBounds(const char* text, const char* name);

// The first `length` bytes of `text`, up to the first NUL among them, copied into `padded` and
// followed by XMLTextPadding NULs, ready for TinyXML; false (with the error logged, as
// XMLTextWithinBounds does) when they are out of bounds.
bool PadXMLTextWithinBounds(const char* text, std::size_t length, const char* name, std::string& padded);

} // namespace Tessaly
