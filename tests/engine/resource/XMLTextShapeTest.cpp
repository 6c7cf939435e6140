// The look at XML text before TinyXML parses it: for any text, the depth and attribute count it
// measures are never below what TinyXML itself reaches, and they match on ordinary documents.
#include "RandomXMLText.h"

#include "engine/resource/XMLTextShape.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>

using namespace Tessaly;

namespace {

// What TinyXML reaches when it parses `text`.
XMLTextShape TinyXMLShape(const std::string& text)
{
    std::string padded = text;
    padded.append(XMLTextPadding, '\0');
    TiXmlDocument document;
    document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return MeasureParsedXML(document);
}

} // namespace

TEST(XMLTextShape, MatchesTinyXMLOnDocumentsAndNeverFallsBelowItOnTricks)
{
    struct Case {
        const char* what;
        std::string text;
        bool exact; // an ordinary document: the numbers match TinyXML's
    };
    const Case cases[] = {
        {"flat", "<a/><b/>", true},
        {"nested with attributes", "<a x='1' y=\"2\"><b z=3><c/></b></a>", true},
        {"declaration and comment", "<?xml version=\"1.0\" ?>\n<!-- c --><a><b></b></a>", true},
        {"end tag inside a comment", "<a><!-- </a> --><b><c/></b></a>", true},
        {"end tag inside CDATA", "<a><![CDATA[</a>]]><b><c/></b></a>", true},
        {"end tag inside a value", "<a v=\"</a>\"><b><c/></b></a>", true},
        {"end tag inside a declaration value", "<a><?xml version=\"></a>\"?><b><c/></b></a>", true},
        {"entities", "<a>&#x41;&#65;&lt;&amp;&bogus;<b/></a>", true},
        {"byte-order mark", "\xEF\xBB\xBF<a><b/></a>", true},
        {"unknown nodes", "<!DOCTYPE x><a><!x></a><? pi ?><b/></a>", false},
        // In UTF-8 a lead byte swallows the bytes after it, here the start of an end tag.
        {"UTF-8 lead byte before an end tag", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xF0</a><b><c/></b></a>",
         false},
        {"legacy encoding", "<?xml encoding=\"latin1\"?><a>\xF0</a><b/>", false},
        // Read as UTF-8 the lead byte would swallow a start tag that the legacy reading keeps.
        {"legacy encoding keeps a start tag", "<?xml version=\"1.0\" encoding=\"latin1\"?><a>\xF0<b><c/></b></a>", true},
        {"truncated UTF-8 at the end", "\xEF\xBB\xBF<a>\xF0", false},
        {"unterminated comment", "<a><b><!-- </b></a>", false},
        {"mismatched end tag", "<a><b></a><c><d/></c>", false},
        {"duplicate attribute", "<a x='1' x='2'><b/></a>", false},
    };
    for (const Case& c : cases) {
        const XMLTextShape measured = MeasureXMLText(c.text.c_str());
        const XMLTextShape reached = TinyXMLShape(c.text);
        EXPECT_GE(measured.depth, reached.depth) << c.what;
        EXPECT_GE(measured.attributes, reached.attributes) << c.what;
        if (c.exact) {
            EXPECT_EQ(measured.depth, reached.depth) << c.what;
            EXPECT_EQ(measured.attributes, reached.attributes) << c.what;
        }
    }
}

TEST(XMLTextShape, NeverFallsBelowTinyXMLOnRandomText)
{
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = ResourceTest::RandomXMLText(random);
        const XMLTextShape measured = MeasureXMLText(text.c_str());
        const XMLTextShape reached = TinyXMLShape(text);
        ASSERT_GE(measured.depth, reached.depth) << text;
        ASSERT_GE(measured.attributes, reached.attributes) << text;
    }
}

TEST(XMLTextShape, BoundsAreCheckedInOnePass)
{
    std::string deep;
    for (int i = 0; i < 1000000; ++i)
        deep += "<a>";
    EXPECT_GT(MeasureXMLText(deep.c_str()).depth, MaxXMLNesting);
    std::string wide = "<a";
    for (int i = 0; i < 100000; ++i)
        wide += " a" + std::to_string(i) + "='1'";
    EXPECT_GT(MeasureXMLText(wide.c_str()).attributes, MaxXMLAttributes);
    EXPECT_EQ(MeasureXMLText(nullptr).depth, 0);
    EXPECT_EQ(MeasureXMLText("").depth, 0);
}
