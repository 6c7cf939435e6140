// Random text made of pieces that move TinyXML between its kinds of node and its encodings, for the
// tests that hold a reader of XML text against TinyXML's own parse.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace ResourceTest {

inline std::string RandomXMLText(std::mt19937& random)
{
    static const std::vector<std::string> pieces = {
        "<a>", "<b x='1'>", "</a>", "</b>", "<c/>", "<!--", "-->", "<![CDATA[", "]]>", "<?xml ",
        "encoding=\"UTF-8\"", "encoding='latin1'", "version='1'", "?>", "<!", ">", "/>", "\"", "'", "=", " ",
        "\n", "text", "&#x41;", "&#x", ";", "&amp;", "&", "\xF0", "\xC3", "\xE2\x82", "\xEF\xBB\xBF", "<", "</",
        "y=2",
    };
    std::string text;
    const int length = 1 + int(random() % 40);
    for (int i = 0; i < length; ++i)
        text += pieces[random() % pieces.size()];
    return text;
}

} // namespace ResourceTest
