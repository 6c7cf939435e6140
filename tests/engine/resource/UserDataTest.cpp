// User data and string resources: defaults, the document read from a pack or a loose copy while
// the resource is loaded, writing it back, and the resource file of the user-data manager.
#include "ResourceTestSupport.h"

#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/IXML.h"
#include "engine/resource/UserData.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;
using ResourceTest::FileExistsAt;
using ResourceTest::ReadFileAt;

namespace {

// The level name goes into the text unescaped, so it must hold no quote or markup character.
// Document("packed") gives a Progress element with one Level whose Name is "packed", which Level()
// reads back.
std::string Document(const std::string& level)
{
    return "<?xml version=\"1.0\"?><Progress><Level Name=\"" + level + "\"/></Progress>";
}

class UserDataTest : public ResourceTest::ManagerTest<UserDataManager> {
protected:
    // Puts StringResource under the manager, because the tests ask this one manager for both
    // classes by type key.
    void RegisterMore() override { RegisterPlugin<StringResource>(manager); }
    // Only sets the file name and loads nothing, so GetDocument stays null until the test calls
    // onLoad.
    UserData* Named(const char* name, const char* fileName)
    {
        auto* data = static_cast<UserData*>(manager->GetOrCreate("UserData", name));
        data->FileName = fileName;
        return data;
    }
    // The Name attribute of the document's first level; "<none>" without a document.
    static std::string Level(UserData* data)
    {
        ITiXMLDoc* document = data->GetDocument();
        if (!document)
            return "<none>";
        IXMLElement* progress = document->FirstChildElement("Progress");
        IXMLElement* level = progress ? progress->FirstChildElement("Level") : nullptr;
        return level ? level->GetAttribute("Name", "") : "<empty>";
    }
};

} // namespace

TEST_F(UserDataTest, NewResourcesHoldTheirDefaults)
{
    StartFileSystem();
    EXPECT_EQ(UserDataManager::Instance(), manager);
    auto* data = static_cast<UserData*>(manager->GetOrCreate("UserData", "fresh"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Num, 1);
    EXPECT_EQ(data->Pos.x, 0.0f);
    EXPECT_EQ(data->Pos.y, 0.0f);
    EXPECT_EQ(data->Pos.z, 0.0f);
    for (float value : data->iArray)
        EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(data->FromFile);
    EXPECT_EQ(data->Other, nullptr);
    EXPECT_STREQ(data->FileName.c_str(), "");
    EXPECT_EQ(data->GetDocument(), nullptr);
    EXPECT_NE(Scriptable::FindAttribute(data, "Other data"), nullptr);

    auto* text = static_cast<StringResource*>(manager->GetOrCreate("StringResource", "blank"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->Value.c_str(), "");
}

TEST_F(UserDataTest, TheDocumentComesFromThePackALooseCopyReplacesItAndReloadingRereads)
{
    // One file lies only in the pack, one only as a loose copy, and userdata/none.xml in neither.
    tree.WritePack("data.pak", {{"userdata/demo.xml", Document("packed")}});
    tree.WriteLoose("userdata/loose.xml", Document("loose only"));
    StartFileSystem();
    UserData* packed = Named("packed", "userdata/demo.xml");
    UserData* loose = Named("loose", "userdata/loose.xml");
    UserData* missing = Named("missing", "userdata/none.xml");
    // onLoad returns true for the missing file too, so its result does not tell whether a file was
    // found; the Level checks below do.
    for (UserData* data : {packed, loose, missing})
        ASSERT_TRUE(data->onLoad());
    EXPECT_EQ(Level(packed), "packed");
    EXPECT_EQ(Level(loose), "loose only");
    EXPECT_EQ(Level(missing), "<empty>");

    // The loose copy appears under the packed file's name only after the first load. Reading
    // "replaced" therefore shows that unloading drops the old document and that the second onLoad
    // goes back to the files.
    tree.WriteLoose("userdata/demo.xml", Document("replaced"));
    packed->onUnload();
    EXPECT_EQ(Level(packed), "<none>");
    packed->onLoad();
    EXPECT_EQ(Level(packed), "replaced");
    for (UserData* data : {packed, loose, missing})
        data->onUnload();
    // The packed resource was loaded twice and unloaded twice, the others once each, so no
    // document may be left open in the XML service.
    EXPECT_EQ(xml->OpenDocumentCount(), 0u);
}

TEST_F(UserDataTest, SaveWritesTheLoadedDocumentAndNothingWhileUnloaded)
{
    tree.WritePack("data.pak", {{"userdata/demo.xml", Document("packed")}});
    StartFileSystem();
    UserData* data = Named("demo", "userdata/demo.xml");
    const std::string written = tree.Base() + "userdata/demo.xml";
    // Without a loaded document there is nothing to write: Save must return false and must not
    // leave an empty file behind.
    EXPECT_FALSE(data->Save());
    EXPECT_FALSE(FileExistsAt(written));

    data->onLoad();
    ASSERT_TRUE(data->Save());
    // The text came from the pack, but Save writes it as a loose file under the base folder. Only
    // the value is searched for, so the writer's layout does not matter.
    EXPECT_NE(ReadFileAt(written).find("packed"), std::string::npos);

    // Changed and saved, the document is what the next load reads.
    data->GetDocument()->FirstChildElement("Progress")->FirstChildElement("Level")->SetAttribute("Name", "saved");
    // The pack still holds "packed" at this point. Reading "saved" after the reload shows that the
    // loose file written here wins over it.
    ASSERT_TRUE(data->Save());
    data->onUnload();
    data->onLoad();
    EXPECT_EQ(Level(data), "saved");
    data->onUnload();
}

TEST_F(UserDataTest, TheResourceFileNamesUserDataAndStringResources)
{
    // The file has two top-level elements and no common root. Index picks one element of an array
    // attribute: Index 15 with Val 0.5 must end up in iArray[15].
    tree.WriteLoose("resources/userdata.xml",
                    "<UserData><Att Name=\"TypeName\" Val=\"UserData\"/><Att Name=\"Name\" Val=\"demo\"/>"
                    "<Att Name=\"Num\" Val=\"7\"/><Att Name=\"Pos\" Val=\"(1,2,3)\"/>"
                    "<Att Name=\"iArray\" Index=\"15\" Val=\"0.5\"/></UserData>"
                    "<StringResource><Att Name=\"TypeName\" Val=\"StringResource\"/>"
                    "<Att Name=\"Name\" Val=\"greeting\"/><Att Name=\"Value\" Val=\"Hello, Vanguard\"/>"
                    "</StringResource>");
    StartFileSystem();
    // The resource file has to be written before this call, which makes the objects that the
    // lookups below find.
    manager->Start();
    // The cast gives null for a missing resource and for one of another class, so the assertion
    // after it covers both.
    auto* data = dynamic_cast<UserData*>(manager->FindResource("demo"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Num, 7);
    EXPECT_EQ(data->Pos.z, 3.0f);
    EXPECT_EQ(data->iArray[15], 0.5f);
    auto* greeting = dynamic_cast<StringResource*>(manager->FindResource("greeting"));
    ASSERT_NE(greeting, nullptr);
    // Reads the value by its attribute name, the same name the resource file uses, and not through
    // the member.
    EXPECT_STREQ(Scriptable::GetAttributeValue(greeting, "Value", 0).ToStdString().c_str(), "Hello, Vanguard");
}
