/*
 * Builds the disk contents and the fixture life cycle for resource tests. A TempTree makes a fresh
 * folder and fills it with loose files or zip packs, FileSystemTest puts a file system over that
 * tree's base folder, and the free functions read results back through the engine's File or
 * straight from disk. SetUp only registers the file system, so a test writes its files first and
 * then calls StartFileSystem.
 */
#include "ResourceTestSupport.h"

#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

namespace ResourceTest {
namespace {

// A non-zero result stops the nftw walk. The walk uses FTW_DEPTH, so a folder is reported after
// its contents and is empty by the time remove reaches it; FTW_PHYS keeps it from following
// symbolic links.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

// Makes the folder before each '/' and leaves out the last part, which is taken as the file name:
// "/tmp/a/b.txt" makes "/tmp" and "/tmp/a". The mkdir result is ignored, so folders that already
// exist do no harm.
void MakeFolders(const std::string& path)
{
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0777);
}

} // namespace

TempTree::TempTree()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tessaly-resource-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot create a temporary folder");
    root_ = std::string(pattern) + "/";
    ::mkdir(Base().c_str(), 0777);
}

TempTree::~TempTree()
{
    ::nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempTree::WriteLoose(const std::string& relative, const std::string& content) const
{
    WriteFileAt(Base() + relative, content);
}

void TempTree::WritePack(const std::string& packName, const std::vector<PackEntry>& entries,
                         const std::string& password) const
{
    std::string path = Base() + packName;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << path;
    for (const PackEntry& entry : entries) {
        if (entry.folder) {
            ASSERT_GE(zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS), 0);
            continue;
        }
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
        // entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        ASSERT_NE(source, nullptr);
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
        ASSERT_GE(index, 0) << entry.name;
        if (entry.encrypted) {
            ASSERT_EQ(zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password.c_str()), 0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

void WriteFileAt(const std::string& path, const std::string& content)
{
    MakeFolders(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFileAt(const std::string& path)
{
    // A file that cannot be opened gives an empty string, the same result as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExistsAt(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::string ReadAll(Tessaly::File* file)
{
    std::string text;
    char chunk[333];
    // A read of 0 bytes ends the loop. With full reads, 700 bytes arrive as 333, 333 and 34.
    while (uint32_t got = file->Read(sizeof(chunk), chunk))
        text.append(chunk, got);
    return text;
}

std::string OpenText(Tessaly::FileSystem& fileSystem, const char* name, uint32_t flags)
{
    Tessaly::File* file = fileSystem.OpenFile(name, flags);
    if (!file)
        return "<missing>";
    std::string text = ReadAll(file);
    file->Delete();
    return text;
}

void FileSystemTest::SetUp()
{
    root = new Tessaly::Plugins();
    fileSystem = Tessaly::RegisterPluginObject(new Tessaly::FileSystem(tree.Base().c_str()), root);
}

void FileSystemTest::StartFileSystem(const char* password)
{
    fileSystem->SetPassword(password);
    fileSystem->Start();
}

void FileSystemTest::TearDown()
{
    fileSystem->Uninit();
    root->Delete();
}

} // namespace ResourceTest
