/*
 * Checks the XML service over a temporary tree of pack and loose files: which source a document is
 * read from, how elements are walked, changed and saved, and what is refused. Tests write their
 * files first, then start the file system, and then load through the service. A document stays
 * open until CloseDocument or the service's Uninit, and OpenDocumentCount shows whether any is
 * left. The sources carry different "Val" values, so the value read back tells which text was
 * used. Further tests cover text past the nesting and attribute limits, and documents opened on
 * several threads or on a loader thread.
 */
#include "ResourceTestSupport.h"

#include "engine/resource/ILoadable.h"
#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/IXML.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/XMLTextShape.h"
#include "tests/support/WaitUntil.h"

#include <tinyxml.h>

#include <atomic>
#include <thread>

using namespace Tessaly;
using namespace ResourceTest;

namespace {

class XMLDocuments : public FileSystemTest {
protected:
    // The service is made after the base fixture is set up and ended before it is torn down, so it
    // exists only while the fixture under it does.
    void SetUp() override
    {
        FileSystemTest::SetUp();
        xml = new IXML();
    }
    void TearDown() override
    {
        // Uninit closes documents that a test left open, so it has to come before Delete.
        xml->Uninit();
        xml->Delete();
        FileSystemTest::TearDown();
    }

    // The "Val" attribute of the document's first top-level element, or "<none>".
    static std::string FirstValue(ITiXMLDoc* document)
    {
        IXMLElement* element = document->FirstChildElement("Item");
        return element ? element->GetAttribute("Val", "<none>") : "<none>";
    }

    IXML* xml = nullptr;
};

// The two texts differ only in "Val", so the value alone tells which copy was read.
const char* const PackedText = "<Item Val=\"packed\"/>";
const char* const LooseText = "<Item Val=\"loose\"/>";

// `depth` nested elements, the innermost an Item of value "deep".
std::string Nested(int depth)
{
    // Makes depth - 1 wrappers around the Item, which then sits at exactly `depth`: Nested(3) is
    // two <a> elements with the Item inside the inner one.
    std::string text;
    // A wrapper takes 7 characters, 3 to open and 4 to close; the 32 leave room for the 18 of the
    // Item.
    text.reserve(std::size_t(depth) * 7 + 32);
    for (int i = 0; i < depth - 1; ++i)
        text += "<a>";
    text += "<Item Val=\"deep\"/>";
    for (int i = 0; i < depth - 1; ++i)
        text += "</a>";
    return text;
}

// One Item element with `count` attributes besides "Val".
std::string ManyAttributes(int count)
{
    // The element ends up with count + 1 attributes, since "Val" counts too. The numbered names
    // a0, a1 and so on keep them distinct.
    std::string text = "<Item Val=\"wide\"";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text + "/>";
}

// Loads a document on a loader thread and records what its first Item held.
class DocumentLoadable : public ILoadable {
    TESSALY_CLASS(DocumentLoadable)
public:
    // Opens and closes its document within the one call, so nothing stays open in the service
    // afterwards. The document is used without a null check because LoadDocument hands out an
    // empty document even for missing or refused text.
    bool onLoad() override
    {
        IXML* xml = IXML::Instance();
        ITiXMLDoc* document = xml->LoadDocument(documentName.c_str());
        IXMLElement* item = document->FirstChildElement("Item");
        // Copied into a string while the document is still open, so that the test can read it
        // after the close.
        value = item ? item->GetAttribute("Val", "<none>") : "<none>";
        xml->CloseDocument(document);
        return ILoadable::onLoad();
    }

    // Must be set before Load, since the loader thread reads it in onLoad.
    std::string documentName;
    // Written on the loader thread; the test reads it only once the loadable is loaded and idle.
    std::string value;
};

} // namespace

TEST_F(XMLDocuments, ServiceIsAPlugIn)
{
    EXPECT_EQ(IXML::Instance(), xml);
    EXPECT_STREQ(xml->GetTypeKey(), "IXML");
    EXPECT_STREQ(xml->GetTypeName(), "XML Interface");
    EXPECT_EQ(xml->GetNodeKind(), KIND_PLUGIN);
    // Create answers with the existing service and does not make a second one.
    EXPECT_EQ(xml->Create(), xml);
}

TEST_F(XMLDocuments, LooseFileOverridesThePack)
{
    // Texture.xml and Good.xml also get loose copies below, one that parses and one that does not;
    // Packed.xml gets none.
    tree.WritePack("data.pak", {{"resources/Texture.xml", PackedText}, {"resources/Packed.xml", PackedText},
                                {"resources/Good.xml", PackedText}});
    tree.WriteLoose("Resources/texture.XML", LooseText);
    tree.WriteLoose("resources/Only.xml", LooseText);
    tree.WriteLoose("resources/Good.xml", "<Item Val=\"broken\"><Unclosed></Item>");
    tree.WriteLoose("resources/Broken.xml", "<Item Val=\"partial\"/><Other");
    StartFileSystem();

    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"resources/Texture.xml", "loose"},  // found without regard to case
        {"resources/Packed.xml", "packed"},  // no loose copy
        {"resources/Only.xml", "loose"},     // not in a pack: the loose read alone fills it
        {"resources/Good.xml", "packed"},    // a loose copy that does not parse leaves the packed text
        {"resources/Broken.xml", "partial"}, // nothing good to keep: the loose text as far as it parsed
        {"resources/Missing.xml", "<none>"},
    };
    for (const Case& c : cases) {
        ITiXMLDoc* document = xml->LoadDocument(c.name);
        ASSERT_NE(document, nullptr) << c.name;
        // The document keeps the name it was asked for, whichever source filled it.
        EXPECT_STREQ(document->GetName(), c.name);
        EXPECT_EQ(FirstValue(document), c.expected) << c.name;
        xml->CloseDocument(document);
    }
    // Left open on purpose: the count of 1 below shows that the documents of the loop were closed,
    // and TearDown ends this one.
    ITiXMLDoc* missing = xml->LoadDocument("resources/Missing.xml");
    EXPECT_EQ(missing->FirstChildElement(nullptr), nullptr);
    EXPECT_EQ(xml->OpenDocumentCount(), 1u);
}

TEST_F(XMLDocuments, TopLevelNodesReadOneAtATimeAreThoseOfTheLoadedDocument)
{
    const char* const scene = "<?xml version=\"1.0\"?>\n<!-- objects -->\n<Item Val=\"1\"><Att Val=\"in\"/></Item>"
                              "<!-- between --><Other Val=\"2\"/>\n<Item Val=\"3\"/>";
    // Besides the loose and packed cases of the test above, Cut.xml breaks off inside its second
    // Item, and Over.xml nests one level past the limit.
    tree.WritePack("data.pak", {{"scenes/many.scene", scene},
                                {"resources/Texture.xml", PackedText},
                                {"resources/Good.xml", PackedText},
                                {"resources/Cut.xml", "<Item Val=\"a\"/><Item Val=\"b\"><Open></Item><Item/>"},
                                {"resources/Over.xml", Nested(MaxXMLNesting + 1)}});
    tree.WriteLoose("Resources/texture.XML", LooseText);
    tree.WriteLoose("resources/Good.xml", "<Item Val=\"broken\"><Unclosed></Item>");
    tree.WriteLoose("resources/Broken.xml", "<Item Val=\"partial\"/><Other");
    StartFileSystem();
    // Each node as its tag, its "Val" and the "Val" of its first child.
    auto describe = [](IXMLElement* node) {
        // A null tag takes the first child of any kind. Item 1 becomes "Item:1:in", Other becomes
        // "Other:2:" with no child, and the declaration becomes ":-:", having neither a tag value
        // nor a "Val".
        IXMLElement* child = node->FirstChildElement(nullptr);
        return std::string(static_cast<ITiXMLElement*>(node)->GetNode()->Value()) + ":" +
               node->GetAttribute("Val", "-") + ":" + (child ? child->GetAttribute("Val", "-") : "");
    };
    const char* const names[] = {"scenes/many.scene", "resources/Texture.xml", "resources/Good.xml",
                                 "resources/Broken.xml", "resources/Cut.xml", "resources/Over.xml",
                                 "resources/Missing.xml"};
    for (const char* name : names) {
        std::vector<std::string> loaded;
        {
            // Lives in its own block, so the error that loading Over.xml logs is not counted with
            // that of the node-by-node read below.
            LogRecorder log;
            ITiXMLDoc* document = xml->LoadDocument(name);
            for (IXMLElement* node = document->FirstChildElement(nullptr); node; node = node->NextSiblingElement())
                loaded.push_back(describe(node));
            xml->CloseDocument(document);
        }
        LogRecorder log;
        std::vector<std::string> read;
        // The node is turned into text inside the callback and no pointer to it is kept. Returning
        // true asks for the next node.
        xml->ReadTopLevelNodes(name, [&](IXMLElement* node) {
            read.push_back(describe(node));
            return true;
        });
        EXPECT_EQ(read, loaded) << name;
        // Only the text past the nesting limit logs an error, and it logs one; text that does not
        // parse and a missing file log none.
        EXPECT_EQ(log.CountContaining("ERROR"), std::string(name) == "resources/Over.xml" ? 1 : 0) << name;
        EXPECT_EQ(xml->OpenDocumentCount(), 0u) << name;
    }
    std::vector<std::string> read;
    xml->ReadTopLevelNodes("scenes/many.scene", [&](IXMLElement* node) {
        read.push_back(describe(node));
        // The size is tested after the push, so it is true at 1 and 2 and false at 3. The read has
        // to stop there, although a third element, Item 3, follows.
        return read.size() < 3;
    });
    EXPECT_EQ(read, (std::vector<std::string>{":-:", "Item:1:in", "Other:2:"}));
}

TEST_F(XMLDocuments, ElementsAndAttributes)
{
    tree.WritePack("data.pak", {{"scenes/level.scene",
                                 "<?xml version=\"1.0\" ?>\n<!-- level -->\n<Entity Name=\"a\" Int=\"12\" Float=\"2.5\""
                                 " Text=\"abc\" Empty=\"\" Neg=\"-4x\"><Att Name=\"Position\"/></Entity>\n"
                                 "<Actor Name=\"b\"/>"}});
    StartFileSystem();
    ITiXMLDoc* document = xml->LoadDocument("scenes/level.scene");

    // The first child of any kind is the declaration; the next sibling element skips the comment.
    IXMLElement* declaration = document->FirstChildElement(nullptr);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(static_cast<ITiXMLElement*>(declaration)->GetNode()->Type(), TiXmlNode::TINYXML_DECLARATION);
    IXMLElement* entity = declaration->NextSiblingElement();
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(static_cast<ITiXMLElement*>(entity)->GetNode()->Value(), "Entity");
    IXMLElement* actor = entity->NextSiblingElement();
    ASSERT_NE(actor, nullptr);
    EXPECT_STREQ(actor->GetAttribute("Name", "?"), "b");
    EXPECT_EQ(actor->NextSiblingElement(), nullptr);

    const int seven = 7;
    const float half = 0.5f;
    EXPECT_EQ(entity->GetAttribute("Int", seven), 12);
    // "abc" does not start with a number, so the default comes back.
    EXPECT_EQ(entity->GetAttribute("Text", seven), 7);
    EXPECT_EQ(entity->GetAttribute("Missing", seven), 7);
    // A leading number is enough: "-4x" reads as -4.
    EXPECT_EQ(entity->GetAttribute("Neg", seven), -4);
    EXPECT_FLOAT_EQ(entity->GetAttribute("Float", half), 2.5f);
    EXPECT_FLOAT_EQ(entity->GetAttribute("Int", half), 12.0f);
    EXPECT_FLOAT_EQ(entity->GetAttribute("Text", half), 0.5f);
    // An attribute that is present but empty gives its own value; the default is only for one that
    // is missing.
    EXPECT_STREQ(entity->GetAttribute("Empty", "default"), "");
    EXPECT_STREQ(entity->GetAttribute("Missing", "default"), "default");
    EXPECT_EQ(declaration->GetAttribute("Int", seven), 7);

    // Children by exact tag; every call makes a new wrapper owned by the wrapper it was called on
    // (the entity already owns the actor's wrapper, handed out by its NextSiblingElement).
    EXPECT_EQ(entity->FirstChildElement("att"), nullptr);
    IXMLElement* first = entity->FirstChildElement("Att");
    IXMLElement* second = entity->FirstChildElement("Att");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // The three are the actor's wrapper and the two for Att. The lookup of "att" matched nothing
    // and added none.
    EXPECT_EQ(static_cast<ITiXMLElement*>(entity)->OwnedWrapperCount(), 3u);
    EXPECT_STREQ(first->GetAttribute("Name", "?"), "Position");
    // Ends the wrappers handed out from this document as well, so none of the element pointers
    // above may be used after it.
    xml->CloseDocument(document);
    EXPECT_EQ(xml->OpenDocumentCount(), 0u);
}

TEST_F(XMLDocuments, SavedDocumentsLoadBack)
{
    // Saving does not make folders, so Saves must exist before the document is written.
    tree.WriteLoose("Saves/old.txt", "makes the folder");
    StartFileSystem();
    // The name differs from the folder on disk in case and uses a backslash; the file must still
    // land in Saves/Game.xml.
    ITiXMLDoc* document = xml->CreateDocument("saves\\Game.xml");
    for (int i = 0; i < 3; ++i) {
        ITiXMLElement* element = xml->CreateElement("Object");
        const int index = i;
        // Gives 1.5, 2.5 and 3.5, which is why the text check below expects Scale 2.5 beside Index
        // 1.
        const float scale = 1.5f + float(i);
        element->SetAttribute("Index", index);
        element->SetAttribute("Scale", scale);
        element->SetAttribute("Name", ("object" + std::to_string(i)).c_str());
        // Setting a name again replaces the value in place: the saved element has one Name, still
        // after Scale.
        element->SetAttribute("Name", "renamed");
        ITiXMLElement* child = xml->CreateElement("Att");
        child->SetAttribute("Val", "(1,2,3)");
        // Linking hands the element over to its new parent, so the test deletes neither the child
        // nor the element itself.
        element->LinkEndChild(child);
        document->LinkEndChild(element);
    }
    ASSERT_TRUE(document->SaveFile());
    xml->CloseDocument(document);

    std::string text = ReadFileAt(tree.Base() + "Saves/Game.xml");
    EXPECT_NE(text.find("<Object Index=\"1\" Scale=\"2.5\" Name=\"renamed\">"), std::string::npos) << text;

    // Asked for in lower case, the file is found without regard to case.
    ITiXMLDoc* loaded = xml->LoadDocument("saves/game.xml");
    IXMLElement* element = loaded->FirstChildElement("Object");
    const int none = -1;
    std::vector<int> indices;
    for (; element; element = element->NextSiblingElement()) {
        indices.push_back(element->GetAttribute("Index", none));
        IXMLElement* att = element->FirstChildElement("Att");
        ASSERT_NE(att, nullptr);
        EXPECT_STREQ(att->GetAttribute("Val", ""), "(1,2,3)");
    }
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2}));
    xml->CloseDocument(loaded);
}

TEST_F(XMLDocuments, SaveFailureIsReportedAndKeepsTheOldFile)
{
    tree.WriteLoose("settings.xml", "<Old/>");
    StartFileSystem();
    LogRecorder log;
    // Creating a document touches no file, so the missing folder shows only when SaveFile fails.
    ITiXMLDoc* nowhere = xml->CreateDocument("no/such/folder/x.xml");
    EXPECT_FALSE(nowhere->SaveFile());
    const std::string error = "->ERROR: cannot save the document 'no/such/folder/x.xml'.";
    EXPECT_GE(log.CountContaining(error), 1);

    ITiXMLDoc* settings = xml->CreateDocument("settings.xml");
    settings->LinkEndChild(xml->CreateElement("New"));
    ASSERT_TRUE(settings->SaveFile());
    EXPECT_NE(ReadFileAt(tree.Base() + "settings.xml").find("<New />"), std::string::npos);
    // Neither document was closed, and a failed save does not close its document either.
    EXPECT_EQ(xml->OpenDocumentCount(), 2u);
    // Uninit closes what is still open.
}

TEST_F(XMLDocuments, LinkingRefusesWhatWouldBreakTheTree)
{
    tree.WritePack("data.pak", {{"a.xml", "<Root><Child/></Root>"}});
    StartFileSystem();
    ITiXMLDoc* document = xml->LoadDocument("a.xml");
    IXMLElement* root = document->FirstChildElement("Root");
    IXMLElement* child = root->FirstChildElement("Child");
    ASSERT_NE(child, nullptr);
    // Each of these four calls must leave the tree and its ownership as they were; a node linked
    // twice or under itself would be freed twice or never be reached.
    root->LinkEndChild(child);    // already in the tree
    root->LinkEndChild(root);     // itself
    child->LinkEndChild(document); // a document
    root->LinkEndChild(nullptr);

    ITiXMLElement* outer = xml->CreateElement("Outer");
    ITiXMLElement* inner = xml->CreateElement("Inner");
    // This link is valid: inner now belongs to outer, so deleting outer frees both.
    outer->LinkEndChild(inner);
    inner->LinkEndChild(outer); // would make a cycle
    // The one wrapper is Child's, made by FirstChildElement above; the refused links added none.
    EXPECT_EQ(static_cast<ITiXMLElement*>(root)->OwnedWrapperCount(), 1u);
    EXPECT_EQ(inner->OwnedWrapperCount(), 0u);
    // An element never linked is the caller's to delete, with its subtree.
    delete outer;
    // Child is still the only node under Root in the parsed tree itself, not just among the
    // wrappers.
    EXPECT_EQ(static_cast<ITiXMLElement*>(root)->GetNode()->FirstChild()->NextSibling(), nullptr);
    xml->CloseDocument(document);
    // Closing null is allowed and does nothing.
    xml->CloseDocument(nullptr);
}

TEST_F(XMLDocuments, LongSiblingChainsAreReleased)
{
    // The elements are siblings, so the nesting limit does not apply. Each step of the walk makes
    // a wrapper owned by the one before it, a chain of 50000; releasing it with one nested call
    // per wrapper could overflow the stack.
    std::string text = "<List>";
    for (int i = 0; i < 50000; ++i)
        text += "<E/>";
    text += "</List>";
    tree.WritePack("data.pak", {{"long.xml", text}});
    StartFileSystem();
    ITiXMLDoc* document = xml->LoadDocument("long.xml");
    int count = 0;
    for (IXMLElement* e = document->FirstChildElement("List")->FirstChildElement("E"); e; e = e->NextSiblingElement())
        ++count;
    EXPECT_EQ(count, 50000);
    xml->CloseDocument(document);
}

TEST_F(XMLDocuments, ThreadsOpenAndCloseDocumentsAtOnce)
{
    tree.WritePack("data.pak", {{"shared.xml", PackedText}});
    StartFileSystem();
    constexpr int ThreadCount = 8;
    // The threads only count mismatches, and the main thread checks the sum after joining them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                ITiXMLDoc* loaded = xml->LoadDocument("shared.xml");
                ITiXMLDoc* created = xml->CreateDocument("new.xml");
                if (FirstValue(loaded) != "packed")
                    wrong.fetch_add(1);
                // The documents are closed in the opposite order of opening, while other threads
                // add and remove theirs.
                xml->CloseDocument(created);
                xml->CloseDocument(loaded);
            }
            // One document per thread stays open. The 800 others were closed, so the final count
            // must be exactly 8; a lost or doubled entry would change it.
            xml->LoadDocument("left-open.xml");
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(xml->OpenDocumentCount(), size_t(ThreadCount));
}

TEST_F(XMLDocuments, TextTooDeepOrTooWideIsRefusedWithOneError)
{
    const std::string deep = Nested(40000);
    // 39999 wrappers of 7 characters and the 18 of the Item make 280011, so dividing by 1000 gives
    // 280.
    ASSERT_EQ(deep.size() / 1000, 280u);
    // edge and over lie on the two sides of the nesting limit, broad and broader on those of the
    // attribute limit. MaxXMLAttributes - 1 extra attributes plus "Val" is exactly the most
    // allowed.
    tree.WritePack("data.pak", {{"packed/deep.xml", deep},
                                {"packed/wide.xml", ManyAttributes(100000)},
                                {"packed/edge.xml", Nested(MaxXMLNesting)},
                                {"packed/over.xml", Nested(MaxXMLNesting + 1)},
                                {"packed/broad.xml", ManyAttributes(MaxXMLAttributes - 1)},
                                {"packed/broader.xml", ManyAttributes(MaxXMLAttributes)},
                                {"loose/deep.xml", PackedText},
                                {"loose/wide.xml", PackedText},
                                {"loose/nul.xml", PackedText}});
    tree.WriteLoose("loose/deep.xml", deep);
    // In UTF-8 TinyXML steps over a whole character, here across the NUL that ends the text; what
    // follows that NUL is never read.
    tree.WriteLoose("loose/nul.xml", std::string("\xEF\xBB\xBF<Item Val=\"x\">\xE1\xFF") + '\0' + deep);
    tree.WriteLoose("loose/wide.xml", ManyAttributes(100000));
    tree.WriteLoose("loose/Only.xml", deep);
    StartFileSystem();
    struct Case {
        const char* name;
        const char* expected;
        // The loose cases leave out the opening quote, because the error names those files by a
        // longer path. The 256 in the texts has to follow MaxXMLNesting and MaxXMLAttributes when
        // these change.
        const char* refused; // the file the error names, or null
    };
    const Case cases[] = {
        {"packed/deep.xml", "<none>", "'packed/deep.xml' nests elements more than 256 deep"},
        {"packed/wide.xml", "<none>", "'packed/wide.xml' has an element with more than 256 attributes"},
        {"packed/edge.xml", "<none>", nullptr}, // the Item is 256 deep, not at the top
        {"packed/over.xml", "<none>", "'packed/over.xml' nests elements more than 256 deep"},
        {"packed/broad.xml", "wide", nullptr},
        {"packed/broader.xml", "<none>", "'packed/broader.xml' has an element with more than 256 attributes"},
        // A refused loose copy keeps the packed text; with none, the document stays empty.
        {"loose/deep.xml", "packed", "loose/deep.xml' nests elements more than 256 deep"},
        {"loose/wide.xml", "packed", "loose/wide.xml' has an element with more than 256 attributes"},
        {"loose/Only.xml", "<none>", "loose/Only.xml' nests elements more than 256 deep"},
        {"loose/nul.xml", "packed", nullptr}, // the loose text up to the NUL does not parse
    };
    for (const Case& c : cases) {
        LogRecorder log;
        ITiXMLDoc* document = xml->LoadDocument(c.name);
        EXPECT_EQ(FirstValue(document), c.expected) << c.name;
        // Without a refusal no error may be logged at all, not even for the loose text that fails
        // to parse.
        EXPECT_EQ(log.CountContaining("ERROR"), c.refused ? 1 : 0) << c.name;
        if (c.refused) {
            EXPECT_EQ(log.CountContaining(c.refused), 1) << c.name;
        }
        xml->CloseDocument(document);
    }
    ITiXMLDoc* edge = xml->LoadDocument("packed/edge.xml");
    EXPECT_NE(edge->FirstChildElement("a"), nullptr);
    xml->CloseDocument(edge);
}

TEST_F(XMLDocuments, TextTooDeepIsRefusedOnALoaderThread)
{
    const std::string deep = Nested(40000);
    tree.WritePack("data.pak", {{"packed/deep.xml", deep}, {"loose/deep.xml", PackedText}});
    tree.WriteLoose("loose/deep.xml", deep);
    StartFileSystem();
    // The class must be registered before CreateByTypeKey can make one, and the loader started
    // before Load is called.
    RegisterPlugin<DocumentLoadable>(root);
    ResourceLoader* loader = RegisterPlugin<ResourceLoader>(root);
    loader->Start();
    // In place before the first Load, so that it also records the lines logged from the loader
    // thread.
    LogRecorder log;
    std::vector<DocumentLoadable*> loadables;
    for (const char* name : {"packed/deep.xml", "loose/deep.xml"}) {
        auto* loadable = static_cast<DocumentLoadable*>(Plugins::CreateByTypeKey("DocumentLoadable"));
        loadable->documentName = name;
        loadable->Load();
        loadables.push_back(loadable);
    }
    // Being loaded is not enough; the loadable must also be idle before the test reads its value
    // and later deletes it.
    for (DocumentLoadable* loadable : loadables)
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return loadable->GetLoadingState() == LS_LOADED && loadable->IsIdle(); }));
    EXPECT_EQ(loadables[0]->value, "<none>");
    EXPECT_EQ(loadables[1]->value, "packed");
    // One error for each file: the packed text that has no other copy, and the loose copy whose
    // refusal leaves the packed text in use.
    EXPECT_EQ(log.CountContaining("nests elements more than 256 deep"), 2);
    for (DocumentLoadable* loadable : loadables)
        loadable->Delete();
    // The loadables are deleted first, then the loader is stopped and uninitialised, before
    // TearDown ends the XML service its loads use.
    loader->Stop();
    loader->onAllPluginsUninit();
}

TEST_F(XMLDocuments, HostDocumentsLiveAtRealPathsAndDataNamesStayUnderTheBase)
{
    // Lies in the tree's root folder, outside the base folder that data names are looked up in.
    WriteFileAt(tree.Root() + "settings.xml", LooseText);
    // There is no pack in this test: this loose file merely holds the text with the value
    // "packed", which the last check expects.
    tree.WriteLoose("resources/a.xml", PackedText);
    StartFileSystem();
    const std::string settingsPath = tree.Root() + "settings.xml";
    ITiXMLDoc* settings = xml->LoadHostDocument(settingsPath.c_str());
    EXPECT_EQ(FirstValue(settings), "loose");
    // The document remembers its real path, so SaveFile writes the added element back to the same
    // file outside the base folder.
    settings->LinkEndChild(xml->CreateElement("Added"));
    ASSERT_TRUE(settings->SaveFile());
    EXPECT_NE(ReadFileAt(settingsPath).find("<Added />"), std::string::npos);
    xml->CloseDocument(settings);

    // The same path as a data name lies under the base folder, where there is no such file; a
    // leading '/' on a data name finds the file under the base folder.
    ITiXMLDoc* data = xml->LoadDocument(settingsPath.c_str());
    EXPECT_EQ(FirstValue(data), "<none>");
    xml->CloseDocument(data);
    ITiXMLDoc* rooted = xml->LoadDocument("/resources/a.xml");
    EXPECT_EQ(FirstValue(rooted), "packed");
    xml->CloseDocument(rooted);
}
