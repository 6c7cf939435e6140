// Feeds arbitrary text to the XML text check and to TinyXML: the depth and attribute count the
// check measures must never be below what TinyXML reaches (text within the bounds only, so that
// TinyXML itself stays safe).
#include "engine/resource/XMLTextShape.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Both read the text up to its first NUL, as the documents do.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));
    const Tessaly::XMLTextShape measured = Tessaly::MeasureXMLText(text.c_str());
    if (measured.depth > Tessaly::MaxXMLNesting || measured.attributes > Tessaly::MaxXMLAttributes)
        return 0;
    text.append(Tessaly::XMLTextPadding, '\0');
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const Tessaly::XMLTextShape reached = Tessaly::MeasureParsedXML(document);
    if (reached.depth > measured.depth || reached.attributes > measured.attributes)
        std::abort();
    return 0;
}
