/*
 * Tests how the file system finds, opens and saves files under a base folder that the tests fill.
 * Packs are written before StartFileSystem, because their entries are indexed when it mounts them;
 * loose files may be added, renamed or removed after it. An open looks for a loose file first,
 * then in the packs, apart from some kinds of names that are read from packs alone. Log recorders
 * are made after the start where a test counts the lines of its own calls, and before it where the
 * mount's lines matter.
 */
#include "ResourceTestSupport.h"

#include "engine/resource/CompressedBlock.h"
#include "engine/resource/ZFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tessaly;
using namespace ResourceTest;

namespace {

// The three fixtures add nothing of their own; they sort the tests into suites that can be run by
// name.
class FileSystemSearch : public FileSystemTest {};
class FileSystemFiles : public FileSystemTest {};
class FileSystemCompressed : public FileSystemTest {};

} // namespace

TEST_F(FileSystemSearch, PlugInSetUpAndProviderOrder)
{
    StartFileSystem();
    EXPECT_EQ(FileSystem::Instance(), fileSystem);
    EXPECT_EQ(fileSystem->GetPluginRecord().priority, -50);
    EXPECT_STREQ(fileSystem->GetTypeKey(), "FileSystem");
    EXPECT_STREQ(fileSystem->GetTypeName(), "FileSystemBase");
    // Create hands back the object that is already registered, not a second one.
    EXPECT_EQ(fileSystem->Create(), fileSystem);
    ASSERT_EQ(fileSystem->GetProviders().size(), 2u);
    EXPECT_STREQ(fileSystem->GetProviders()[0]->GetTypeName(), "FileBase");
    EXPECT_STREQ(fileSystem->GetProviders()[1]->GetTypeName(), "ZFile");
    EXPECT_EQ(fileSystem->GetProviders()[1]->GetPriority(), 10);
    EXPECT_EQ(fileSystem->GetChildren().count("FilePak"), 1u);
    EXPECT_EQ(fileSystem->GetBaseFolder(), tree.Base());
}

TEST_F(FileSystemSearch, LaterPackWinsInSortedNameOrder)
{
    // Written in reverse order so that the folder's own order is unlikely to be the sorted one.
    tree.WritePack("z.zip", {{"maps/x.txt", "from z"}, {"only-z.txt", "z alone"}});
    tree.WritePack("b.pak", {{"maps/x.txt", "from b"}, {"shared.txt", "b shared"}});
    tree.WritePack("a.pak", {{"maps/x.txt", "from a"}, {"shared.txt", "a shared"}});
    // Not packs: the extension test is case-sensitive, hidden entries are skipped.
    tree.WritePack("Data.PAK", {{"maps/x.txt", "from Data.PAK"}});
    tree.WritePack("extra.Zip", {{"maps/x.txt", "from extra.Zip"}});
    tree.WritePack(".pak", {{"maps/x.txt", "from .pak"}});
    tree.WritePack(".hidden.zip", {{"maps/x.txt", "from hidden"}});
    tree.WriteLoose("broken.pak", "not a zip file");
    StartFileSystem();

    // Eight files were written. Four fail the name test, and broken.pak passes it but cannot be
    // mounted; it takes up no index, so z.zip follows b.pak at 2.
    ASSERT_EQ(ZFile::PackCount(), 3);
    EXPECT_EQ(ZFile::PackName(0), "a.pak");
    EXPECT_EQ(ZFile::PackName(1), "b.pak");
    EXPECT_EQ(ZFile::PackName(2), "z.zip");
    EXPECT_EQ(OpenText(*fileSystem, "maps/x.txt"), "from z");
    EXPECT_EQ(OpenText(*fileSystem, "shared.txt"), "b shared");
    EXPECT_EQ(OpenText(*fileSystem, "only-z.txt"), "z alone");
}

TEST_F(FileSystemSearch, EachEntryALaterPackTakesOverIsLoggedWithBothPacks)
{
    tree.WritePack("data.pak", {{"resources/weapons.xml", "sample"}, {"alone.txt", "data alone"}});
    // Sorts before data.pak, so data.pak takes over resources/weapons.xml although it was written
    // first.
    tree.WritePack("amod.pak", {{"resources/weapons.xml", "mod"}, {"Mod.txt", "mod"}, {"mod.TXT", "mod again"}});
    // In place before the start, since the replacements are logged while the packs are mounted.
    TestSupport::LogCapture log;
    StartFileSystem();
    EXPECT_EQ(OpenText(*fileSystem, "resources/weapons.xml"), "sample");
    std::vector<std::string> replaced;
    for (const std::string& line : log.Lines())
        if (line.find("replaces") != std::string::npos)
            replaced.push_back(line);
    // Names that differ in case within one pack are no replacement.
    EXPECT_EQ(replaced, std::vector<std::string>{
                            "Info: Pack 'data.pak' replaces 'resources/weapons.xml' of the pack 'amod.pak'"});
}

TEST_F(FileSystemSearch, PackOnlyKindsAndLooseFirst)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    // levels/a.xml.bak and x.location come from the pack although they do not end in .xml or .loc,
    // so these kinds are matched within the name, not just at its end.
    const Case cases[] = {
        // Pack-only kinds: the loose copy is never read.
        {"resources/Texture.xml", "packed"},
        {"scenes/level.scene", "packed"},
        {"scripts/menu.script", "packed"},
        {"loc/english.loc", "packed"},
        {"levels/a.xml.bak", "packed"},
        {"x.location", "packed"},
        // The kind tests are case-sensitive: these are looked for loose first.
        {"scripts/Menu.SCRIPT", "loose"},
        {"Data.XML", "loose"},
        // Other names: loose first, then packs.
        {"textures/rock.dds", "loose"},
    };
    std::vector<PackEntry> entries;
    for (const Case& c : cases) {
        // Both copies exist for each case, so the text read tells which one was chosen.
        entries.push_back({c.name, "packed"});
        tree.WriteLoose(c.name, "loose");
    }
    entries.push_back({"packonly.txt", "only in the pack"});
    tree.WriteLoose("looseonly.scene", "only loose");
    tree.WritePack("data.pak", entries);
    StartFileSystem();

    for (const Case& c : cases)
        EXPECT_EQ(OpenText(*fileSystem, c.name), c.expected) << c.name;
    EXPECT_EQ(OpenText(*fileSystem, "packonly.txt"), "only in the pack");
    // No fallback: a pack-only kind without a pack entry is missing even when a loose copy lies
    // there.
    EXPECT_EQ(OpenText(*fileSystem, "looseonly.scene"), "<missing>");
}

TEST_F(FileSystemSearch, ZeroByteFilesCountAsMissing)
{
    tree.WriteLoose("both.txt", "");
    tree.WriteLoose("empty.txt", "");
    // The fourth field marks a folder entry. both.txt is empty as a loose file but not in the
    // pack, so the search has to go on past the empty copy.
    tree.WritePack("data.pak", {{"both.txt", "pack copy"}, {"emptyentry.txt", ""}, {"folder/", "", false, true}});
    StartFileSystem();
    EXPECT_EQ(OpenText(*fileSystem, "both.txt"), "pack copy");
    EXPECT_EQ(OpenText(*fileSystem, "empty.txt"), "<missing>");
    EXPECT_EQ(OpenText(*fileSystem, "emptyentry.txt"), "<missing>");
    EXPECT_EQ(OpenText(*fileSystem, "folder/"), "<missing>");
}

TEST_F(FileSystemSearch, NamesMatchWithoutCaseAndWithEitherSeparator)
{
    tree.WriteLoose("Textures/Rock.DDS", "loose rock");
    // One entry is stored with a backslash in its name, so names are normalised when the pack is
    // read and not just when a file is asked for.
    tree.WritePack("data.pak", {{"Maps/Level1/Ground.DDS", "ground"}, {"Old\\Style.txt", "backslashes"}});
    StartFileSystem();
    for (const char* name : {"textures/rock.dds", "textures\\Rock.dds", "TEXTURES/ROCK.DDS", "textures//rock.dds"})
        EXPECT_EQ(OpenText(*fileSystem, name), "loose rock") << name;
    for (const char* name : {"maps/level1/ground.dds", "MAPS\\Level1\\Ground.dds", "maps/./level1/ground.dds"})
        EXPECT_EQ(OpenText(*fileSystem, name), "ground") << name;
    EXPECT_EQ(OpenText(*fileSystem, "old/style.txt"), "backslashes");
    EXPECT_TRUE(fileSystem->FileExists("TEXTURES\\rock.dds"));
}

namespace {

// Sets the folder's modification time an hour back, as for a folder nothing has changed in lately.
void Settle(const std::string& folder)
{
    timespec times[2];
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
    // utimensat takes the access time first and the modification time second; both become the
    // present minus 3600 seconds.
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0) << folder;
}

} // namespace

TEST_F(FileSystemSearch, KeptFolderListingsFollowEveryChange)
{
    tree.WriteLoose("Textures/Rock.DDS", "rock");
    tree.WritePack("data.pak", {{"textures/moss.dds", "packed moss"}});
    StartFileSystem();
    const std::string textures = tree.Base() + "Textures/";
    struct Step {
        const char* what;
        const char* name;
        const char* before;
        std::function<void()> change;
        const char* after;
    };
    // The steps run in order and build on each other: the second removes the file the first adds,
    // and the fourth expects "rock" under the name the third gave it.
    const Step steps[] = {
        {"a loose copy added", "textures/moss.dds", "packed moss",
         [&] { WriteFileAt(textures + "MOSS.dds", "loose moss"); }, "loose moss"},
        {"the loose copy removed", "textures/moss.dds", "loose moss",
         [&] { ASSERT_EQ(std::remove((textures + "MOSS.dds").c_str()), 0); }, "packed moss"},
        {"a file renamed", "textures/rock.dds", "rock",
         [&] { ASSERT_EQ(std::rename((textures + "Rock.DDS").c_str(), (textures + "Stone.DDS").c_str()), 0); },
         "<missing>"},
        {"the folder replaced by another spelling", "textures/stone.dds", "rock",
         [&] {
             ASSERT_EQ(std::rename(textures.c_str(), (tree.Base() + "old").c_str()), 0);
             WriteFileAt(tree.Base() + "TEXTURES/stone.dds", "new stone");
         },
         "new stone"},
    };
    for (const Step& step : steps) {
        // Settled folders keep their listings after the first lookup; a change must still be seen.
        Settle(tree.Base());
        // The fourth step moves Textures away and creates TEXTURES, so which spelling exists
        // depends on the step.
        for (const char* folder : {"Textures", "TEXTURES"})
            if (FileExistsAt(tree.Base() + folder))
                Settle(tree.Base() + folder);
        // This open also makes the file system keep the folder's listing, which must not hide the
        // change that follows.
        EXPECT_EQ(OpenText(*fileSystem, step.name), step.before) << step.what;
        step.change();
        EXPECT_EQ(OpenText(*fileSystem, step.name), step.after) << step.what;
    }
    // Written files land in the existing spelling of a settled folder and are found at once.
    Settle(tree.Base());
    Settle(tree.Base() + "TEXTURES");
    EXPECT_EQ(OpenText(*fileSystem, "textures/stone.dds"), "new stone");
    // Asks for Textures/ while the folder on disk is TEXTURES; the save goes into the folder that
    // is there.
    ASSERT_TRUE(fileSystem->SaveBufferCompressed("saved", 5, "Textures/Saved.cmp", 6));
    EXPECT_TRUE(FileExistsAt(tree.Base() + "TEXTURES/Saved.cmp"));
    File* saved = fileSystem->OpenCompressed("textures/saved.cmp", 0);
    EXPECT_EQ(ReadAll(saved), "saved");
    saved->Delete();
}

TEST_F(FileSystemSearch, FileExistsCountsLooseFilesOnly)
{
    tree.WriteLoose("loose.txt", "x");
    tree.WritePack("data.pak", {{"packed.txt", "y"}});
    StartFileSystem();
    EXPECT_TRUE(fileSystem->FileExists("loose.txt"));
    EXPECT_FALSE(fileSystem->FileExists("packed.txt"));
    EXPECT_FALSE(fileSystem->FileExists("missing.txt"));
    EXPECT_FALSE(fileSystem->FileExists(nullptr));
}

TEST_F(FileSystemSearch, MissingFileIsLoggedOnlyAfterTheFullSearch)
{
    StartFileSystem();
    // Made after the start, so that the size check below counts the lines of the two opens alone.
    LogRecorder log;
    EXPECT_EQ(fileSystem->OpenFile("nothing/here.txt", 0), nullptr);
    EXPECT_TRUE(log.Contains("Info: File not found: nothing/here.txt"));
    EXPECT_EQ(fileSystem->OpenFile("nothing/here.xml", 0), nullptr);
    // One line for two opens: the .xml name is a pack-only kind, and its failure is left unlogged.
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(FileSystemFiles, LineBreakEndsTheName)
{
    tree.WriteLoose("notes.txt", "first line file");
    tree.WritePack("data.pak", {{"packed.txt", "packed"}});
    StartFileSystem();
    // The name is cut at the first line feed or carriage return, so the rest takes no part in the
    // search.
    EXPECT_EQ(OpenText(*fileSystem, "notes.txt\nsecond line"), "first line file");
    EXPECT_EQ(OpenText(*fileSystem, "packed.txt\r\nmore"), "packed");
}

TEST_F(FileSystemFiles, DataNamesStayUnderTheBaseFolder)
{
    // Root is the folder that holds base, so this file is what ../outside.txt would reach.
    WriteFileAt(tree.Root() + "outside.txt", "beside base");
    WriteFileAt(tree.Root() + "Deep/Inside.TXT", "absolute");
    tree.WriteLoose("textures/rock.dds", "rock");
    tree.WriteLoose("source.txt", "saved");
    StartFileSystem();
    LogRecorder log;
    // Differs in case from Deep/Inside.TXT on disk; OpenHostFile below finds it all the same, so
    // host paths ignore case too.
    const std::string outside = tree.Root() + "deep/inside.txt";
    struct Case {
        std::string name;
        const char* expected;
    };
    const Case cases[] = {
        // A leading separator names a file under the base folder, as data written on Windows does.
        {"\\textures\\rock.dds", "rock"},
        {"/textures/rock.dds", "rock"},
        {"//Textures/Rock.DDS", "rock"},
        // A real absolute path is a name under the base folder too, so the file outside is not read.
        {outside, "<missing>"},
        {"/etc/hostname", "<missing>"},
        // A drive names a file on another machine.
        {"c:/textures/rock.dds", "<missing>"},
        {"d:\\textures\\rock.dds", "<missing>"},
        {"textures/c:\\rock.dds", "<missing>"},
        // ".." never leads out of the base folder, as written or once normalised; it may climb
        // inside it.
        {"../outside.txt", "<missing>"},
        {"..\\OUTSIDE.txt", "<missing>"},
        {"textures/../../outside.txt", "<missing>"},
        {"../../outside.txt", "<missing>"},
        {".../outside.txt", "<missing>"},
        {"textures/../textures/rock.dds", "rock"},
        {"textures\\..\\source.txt", "saved"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenText(*fileSystem, c.name.c_str()), c.expected) << c.name;
    // The warning quotes the name as it was written, and a name that climbs but stays inside the
    // base folder gives none.
    EXPECT_EQ(log.CountContaining("the data name '../outside.txt' leads out of the base folder; it is refused."), 1);
    EXPECT_EQ(log.CountContaining("the data name 'textures/../../outside.txt' leads out"), 1);
    EXPECT_EQ(log.CountContaining("'textures/../textures/rock.dds' leads out"), 0);
    EXPECT_FALSE(fileSystem->FileExists("../outside.txt"));
    EXPECT_TRUE(fileSystem->FileExists("/textures/rock.dds"));
    EXPECT_FALSE(fileSystem->FileExists(outside.c_str()));

    // Writes land under the base folder as well.
    ASSERT_FALSE(FileExistsAt("/tessaly-root-test.cmp"));
    EXPECT_TRUE(fileSystem->SaveCompressed("/source.txt", "/tessaly-root-test.cmp", 6));
    EXPECT_TRUE(FileExistsAt(tree.Base() + "tessaly-root-test.cmp"));
    EXPECT_FALSE(FileExistsAt("/tessaly-root-test.cmp"));
    EXPECT_FALSE(fileSystem->SaveBufferCompressed("x", 1, "c:/x.cmp", 6));

    // The engine's own absolute paths have a call of their own.
    File* host = fileSystem->OpenHostFile(outside.c_str(), 0);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(ReadAll(host), "absolute");
    host->Delete();
    // Host paths have to be absolute: this name exists under the base folder and is still refused.
    EXPECT_EQ(fileSystem->OpenHostFile("textures/rock.dds", 0), nullptr);
}

TEST_F(FileSystemFiles, OddNamesFailCleanly)
{
    tree.WriteLoose("ok.txt", "fine");
    StartFileSystem();
    const std::string longName(600, 'a');
    // 100 + 300 + 2 + 100 = 502 characters; the climbing name below has 120 * 3 + 1 = 361.
    const std::string longPath = std::string(100, '/') + std::string(300, '.') + "\\\\" + std::string(100, 'b');
    const std::string climbing = [] {
        std::string text;
        for (int i = 0; i < 120; ++i)
            text += "../";
        return text + "x";
    }();
    for (const std::string& name : {longName, longPath, climbing, std::string(""), std::string("\\/\\/"),
                                     std::string("..."), std::string(511, '/')})
        EXPECT_EQ(OpenText(*fileSystem, name.c_str()), "<missing>") << name.substr(0, 40);
    EXPECT_EQ(fileSystem->OpenFile(nullptr, 0), nullptr);
    // An ordinary name still opens, so the odd ones left nothing behind that disturbs later
    // searches.
    EXPECT_EQ(OpenText(*fileSystem, "ok.txt"), "fine");
}

TEST_F(FileSystemFiles, MemoryModeReadAndSeekStayInsideTheFile)
{
    tree.WriteLoose("ten.bin", "0123456789");
    StartFileSystem();
    File* file = fileSystem->OpenFile("ten.bin", 1);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->IsStream());
    EXPECT_EQ(file->GetLength(), 10u);
    EXPECT_EQ(file->GetOpenFlags(), 1u);
    char buffer[32] = {};
    EXPECT_EQ(file->Read(4, buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file->Tell(), 4u);
    // Asks for 30 bytes at position 4 of 10: the read stops at the end and returns the 6 that are
    // left.
    EXPECT_EQ(file->Read(30, buffer), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(file->Read(5, buffer), 0u);

    struct SeekCase {
        int32_t offset;
        int32_t origin;
        int32_t result;
        uint32_t position;
    };
    // The cases run on one file and in this order, each starting where the last one ended. Origin
    // 0 counts from the start, 1 from the current position and 2 from the end: {2, 1} goes from 3
    // to 5, {-1, 2} to 10 - 1 = 9. A seek outside the file returns -1 but still moves, to the
    // nearer end: {50, 0} to 10, {-50, 1} to 0. The unknown origin 7 returns -1 with the position
    // still at 10.
    const SeekCase seeks[] = {
        {3, 0, 0, 3}, {2, 1, 0, 5}, {-1, 2, 0, 9}, {0, 2, 0, 10},
        {50, 0, -1, 10}, {-50, 1, -1, 0}, {5, 2, -1, 10}, {1, 7, -1, 10},
    };
    for (const SeekCase& s : seeks) {
        EXPECT_EQ(file->Seek(s.offset, s.origin), s.result) << s.offset << " " << s.origin;
        EXPECT_EQ(file->Tell(), s.position) << s.offset << " " << s.origin;
    }
    EXPECT_EQ(file->Seek(8, 0), 0);
    EXPECT_EQ(file->Read(10, buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    file->Delete();
}

TEST_F(FileSystemFiles, StreamModeReadsThroughTheStream)
{
    tree.WriteLoose("stream.txt", "abcdefgh");
    tree.WritePack("data.pak", {{"packed.txt", "held in memory"}});
    StartFileSystem();
    File* file = fileSystem->OpenFile("stream.txt", FILE_STREAM);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsStream());
    EXPECT_EQ(file->GetData(), nullptr);
    EXPECT_EQ(file->GetLength(), 8u);
    char buffer[8] = {};
    EXPECT_EQ(file->Seek(-3, 2), 0);
    EXPECT_EQ(file->Tell(), 5u);
    EXPECT_EQ(file->Read(8, buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "fgh");
    file->Delete();

    // A pack entry is unpacked into memory even when a stream is asked for. The stream flag is
    // dropped from the open flags, and the 1 stays.
    File* packed = fileSystem->OpenFile("packed.txt", FILE_STREAM | 1);
    ASSERT_NE(packed, nullptr);
    EXPECT_FALSE(packed->IsStream());
    EXPECT_EQ(packed->GetOpenFlags(), 1u);
    EXPECT_EQ(ReadAll(packed), "held in memory");
    packed->Delete();
}

TEST(FileSystemBaseFolder, DefaultBaseIsCreatedUnderTheCurrentFolderAndEntered)
{
    TempTree tree;
    char previous[PATH_MAX];
    ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
    // The working folder decides where the default base goes, and it belongs to the whole process,
    // hence the return to the previous one at the end. Removing base first makes sure the folder
    // seen later was created by the file system.
    ASSERT_EQ(::chdir(tree.Root().c_str()), 0);
    ::rmdir(tree.Base().c_str());

    Plugins* root = new Plugins();
    // Registration alone creates the base folder and enters it; the checks that follow run before
    // Start.
    FileSystem* fileSystem = RegisterPluginObject(new FileSystem(), root);
    char now[PATH_MAX];
    ASSERT_NE(::getcwd(now, sizeof(now)), nullptr);
    std::string current = std::string(now) + "/";
    EXPECT_EQ(fileSystem->GetBaseFolder(), current);
    EXPECT_EQ(current.substr(current.size() - 6), "/base/");
    EXPECT_TRUE(FileExistsAt(tree.Base()));
    fileSystem->Start();
    WriteFileAt(tree.Base() + "here.txt", "found");
    EXPECT_EQ(OpenText(*fileSystem, "here.txt"), "found");
    fileSystem->Uninit();
    root->Delete();
    EXPECT_EQ(FileSystem::Instance(), nullptr);
    ASSERT_EQ(::chdir(previous), 0);
}

TEST(FileSystemPassword, SettingComesFromTheEnvironment)
{
    TestSupport::ScopedVariable password(PackPasswordVariable, std::nullopt);
    // An unset variable and an empty one read alike, as no password. The variable is read anew at
    // each call, so a later change is seen.
    EXPECT_EQ(PackPasswordFromEnvironment(), "");
    password.Set(PackPasswordVariable, "Abc123Def456Ghi");
    EXPECT_EQ(PackPasswordFromEnvironment(), "Abc123Def456Ghi");
    password.Set(PackPasswordVariable, "");
    EXPECT_EQ(PackPasswordFromEnvironment(), "");
}

TEST_F(FileSystemCompressed, SaveCompressedWritesRawSizeThenZlibStream)
{
    tree.WriteLoose("zeros.bin", std::string(1000, '\0'));
    StartFileSystem();
    ASSERT_TRUE(fileSystem->SaveCompressed("zeros.bin", "zeros.cmp", 9));
    std::string written = ReadFileAt(tree.Base() + "zeros.cmp");
    ASSERT_GT(written.size(), 4u);
    // 1000 is 0x3E8, stored low byte first: E8 03 00 00. The literal needs its length of 4 because
    // it contains zero bytes.
    EXPECT_EQ(written.substr(0, 4), std::string("\xE8\x03\x00\x00", 4));
    std::vector<uint8_t> inflated(2000);
    // On entry the room in the buffer, on return the bytes written. The room is twice what is
    // expected, so a stream that holds too much shows up as a size other than 1000.
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, reinterpret_cast<const Bytef*>(written.data() + 4),
                         uLong(written.size() - 4)),
              Z_OK);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inflated.data()), size), std::string(1000, '\0'));

    File* file = fileSystem->OpenCompressed("ZEROS.cmp", 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetLength(), 1000u);
    EXPECT_EQ(ReadAll(file), std::string(1000, '\0'));
    file->Delete();
}

TEST_F(FileSystemCompressed, FailedSavesLeaveTheDestinationUntouched)
{
    tree.WriteLoose("keep.cmp", "previous contents");
    tree.WriteLoose("empty.bin", "");
    tree.WriteLoose("data.bin", "some data");
    tree.WritePack("data.pak", {{"packed.bin", "only packed"}});
    StartFileSystem();
    LogRecorder log;
    // Missing, empty or pack-only sources: nothing is written.
    for (const char* source : {"missing.bin", "empty.bin", "packed.bin"}) {
        EXPECT_FALSE(fileSystem->SaveCompressed(source, "keep.cmp", 6)) << source;
        EXPECT_EQ(ReadFileAt(tree.Base() + "keep.cmp"), "previous contents") << source;
    }
    // A destination in a missing folder cannot be created; the folder is not made either.
    EXPECT_FALSE(fileSystem->SaveCompressed("data.bin", "nofolder/out.cmp", 6));
    EXPECT_FALSE(FileExistsAt(tree.Base() + "nofolder"));
    bool reported = false;
    for (const std::string& line : log.Lines())
        reported = reported || line.find("->ERROR: cannot open output file '" + tree.Base() +
                                         "nofolder/out.cmp' for writting.") != std::string::npos;
    EXPECT_TRUE(reported);
    // A bad level fails too, and the old file stays.
    EXPECT_FALSE(fileSystem->SaveCompressed("data.bin", "keep.cmp", 42));
    // zlib's levels end at 9, so 42 fails although the source is there, and still nothing reaches
    // the destination.
    EXPECT_EQ(ReadFileAt(tree.Base() + "keep.cmp"), "previous contents");
    // Nothing but the destination was left behind (no temporary files).
    EXPECT_TRUE(fileSystem->SaveCompressed("data.bin", "keep.cmp", 6));
    // The whole listing, in sorted order: a temporary file left over from the saves above, failed
    // or not, would appear as an extra name.
    const std::vector<std::string> expected{"data.bin", "data.pak", "empty.bin", "keep.cmp"};
    EXPECT_EQ(fileSystem->ListBaseFolder(), expected);
}

TEST_F(FileSystemCompressed, BufferSavesAndOpensFromLooseFilesAndPacks)
{
    std::vector<uint8_t> file;
    // Builds the same kind of bytes that a compressed save writes, so the pack can hold one before
    // the file system starts.
    ASSERT_TRUE(DeflateCompressedFile("packed payload", 14, 9, file));
    tree.WritePack("data.pak", {{"cache/Packed.cmp", std::string(file.begin(), file.end())}});
    // Makes the cache folder: a save does not create a missing one.
    tree.WriteLoose("cache/keep", "");
    StartFileSystem();

    const std::string text(5000, 'q');
    ASSERT_TRUE(fileSystem->SaveBufferCompressed(text.data(), uint32_t(text.size()), "CACHE\\saved.cmp", 1));
    EXPECT_TRUE(FileExistsAt(tree.Base() + "cache/saved.cmp"));
    // The stream flag has no effect on a compressed file: its inflated content is held in memory.
    File* saved = fileSystem->OpenCompressed("cache/saved.cmp", FILE_STREAM);
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(saved->IsStream());
    EXPECT_EQ(ReadAll(saved), text);
    saved->Delete();

    File* packed = fileSystem->OpenCompressed("cache/packed.cmp", 0);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(ReadAll(packed), "packed payload");
    packed->Delete();
}

TEST_F(FileSystemCompressed, MissingOrDamagedCompressedFilesOpenEmpty)
{
    // 05 00 00 00 then the zlib stream of "hello".
    std::vector<uint8_t> hello;
    ASSERT_TRUE(DeflateCompressedFile("hello", 5, 6, hello));
    ASSERT_EQ(std::string(hello.begin(), hello.begin() + 4), std::string("\x05\x00\x00\x00", 4));
    std::string good(hello.begin(), hello.end());
    tree.WriteLoose("hello.cmp", good);
    tree.WriteLoose("short.cmp", "\x05\x00");
    // A zlib stream ends in a four-byte checksum; this cut takes off three of the four.
    tree.WriteLoose("truncated.cmp", good.substr(0, good.size() - 3));
    std::string corrupt = good;
    // Bytes 0 to 3 are the size and 4 and 5 the zlib header, so byte 7 lies in the compressed
    // data. XOR with a value other than zero is sure to change it.
    corrupt[7] = char(corrupt[7] ^ 0x55);
    tree.WriteLoose("corrupt.cmp", corrupt);
    std::string tooLong = good;
    tooLong[0] = 6; // claims one byte more than the stream holds
    tree.WriteLoose("toolong.cmp", tooLong);
    std::string huge = good;
    // Byte 3 is the highest of the size: 0x7F000005 is 2130706437.
    huge[3] = char(0x7F); // claims about two gigabytes
    tree.WriteLoose("huge.cmp", huge);
    StartFileSystem();
    LogRecorder log;

    File* file = fileSystem->OpenCompressed("hello.cmp", 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetLength(), 5u);
    EXPECT_EQ(ReadAll(file), "hello");
    file->Delete();
    for (const char* name : {"missing.cmp", "short.cmp", "truncated.cmp", "corrupt.cmp", "toolong.cmp", "huge.cmp"}) {
        // Unlike OpenFile, OpenCompressed answers a failure with an empty file object and not with
        // null, so the caller has one to delete in each case.
        File* empty = fileSystem->OpenCompressed(name, 0);
        ASSERT_NE(empty, nullptr) << name;
        EXPECT_EQ(empty->GetLength(), 0u) << name;
        EXPECT_EQ(empty->GetData(), nullptr) << name;
        empty->Delete();
        // A file that is there but does not inflate is reported once; a missing one only as not found.
        const std::string warning = std::string("Warning: the compressed file '") + name + "' does not inflate";
        EXPECT_EQ(log.CountContaining(warning), std::string(name) == "missing.cmp" ? 0 : 1) << name;
    }
}
