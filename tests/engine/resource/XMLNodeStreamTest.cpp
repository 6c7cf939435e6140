// Reading XML text one top-level node at a time: for any text, the nodes handed out are the ones
// TinyXML's whole-document parse keeps at the top level, in order and with the same content.
#include "RandomXMLText.h"

#include "engine/resource/XMLNodeStream.h"
#include "engine/resource/XMLTextShape.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

std::string Printed(const TiXmlNode& node)
{
    TiXmlPrinter printer;
    node.Accept(&printer);
    return printer.Str();
}

std::string Padded(const std::string& text)
{
    std::string padded = text;
    padded.append(XMLTextPadding, '\0');
    return padded;
}

std::vector<std::string> ParsedTopLevel(const std::string& text)
{
    const std::string padded = Padded(text);
    TiXmlDocument document;
    document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    std::vector<std::string> nodes;
    for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling())
        nodes.push_back(Printed(*node));
    return nodes;
}

std::vector<std::string> StreamedTopLevel(const std::string& text)
{
    const std::string padded = Padded(text);
    XMLNodeStream stream(padded.c_str());
    std::vector<std::string> nodes;
    for (TiXmlNode* node = stream.Next(); node; node = stream.Next())
        nodes.push_back(Printed(*node));
    return nodes;
}

} // namespace

TEST(XMLNodeStream, HandsOutTheNodesTheDocumentParseKeeps)
{
    struct Case {
        const char* what;
        std::string text;
        std::size_t nodes;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"white space only", " \n\t ", 0},
        {"flat", "<a/><b x='1'/>", 2},
        {"declaration, comment and elements", "<?xml version=\"1.0\"?>\n<!-- c --><a><b>t</b></a>\n<c/>", 4},
        {"byte-order mark", "\xEF\xBB\xBF<a><b/></a><c/>", 2},
        // The declared encoding changes how later nodes read a high byte: as UTF-8 the lead byte
        // swallows the start of the next tag, as a legacy byte it does not.
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xF0</a><b/>", 2},
        {"legacy declared", "<?xml version=\"1.0\" encoding=\"latin1\"?><a>\xF0<b/></a><c/>", 3},
        {"text at the top level ends the read", "<a/>text<b/>", 1},
        {"mismatched end tag stops inside the element", "<a/><b><c></b><d/>", 2},
        {"unterminated element at the end", "<a/><b><c/>", 2},
        {"unknown nodes", "<!DOCTYPE x><a/><? pi ?><b/>", 4},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> parsed = ParsedTopLevel(c.text);
        EXPECT_EQ(parsed.size(), c.nodes) << c.what;
        EXPECT_EQ(StreamedTopLevel(c.text), parsed) << c.what;
    }
}

TEST(XMLNodeStream, MatchesTheDocumentParseOnRandomText)
{
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = ResourceTest::RandomXMLText(random);
        ASSERT_EQ(StreamedTopLevel(text), ParsedTopLevel(text)) << text;
    }
}
