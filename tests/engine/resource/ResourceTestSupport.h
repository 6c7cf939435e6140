// Shared test support: a temporary folder tree with a base folder, loose files and zip packs built
// with libzip, a started file system over it (alone or with the XML service and a resource manager),
// and a log sink that records lines.
#pragma once
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/IXML.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ResourceTest {

struct PackEntry {
    std::string name;
    std::string content;
    bool encrypted = false;
    bool folder = false;
};

// A temporary folder holding "base/"; removed with everything in it when destroyed.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The temporary folder and its "base/" folder, both ending in '/'.
    const std::string& Root() const { return root_; }
    std::string Base() const { return root_ + "base/"; }

    // Writes `content` to `relative` under the base folder, creating folders on the way.
    void WriteLoose(const std::string& relative, const std::string& content) const;
    // Writes a zip pack under the base folder; encrypted entries use traditional PKWARE encryption.
    void WritePack(const std::string& packName, const std::vector<PackEntry>& entries,
                   const std::string& password = "") const;

private:
    std::string root_;
};

void WriteFileAt(const std::string& path, const std::string& content);
std::string ReadFileAt(const std::string& path);
bool FileExistsAt(const std::string& path);

// The whole contents of an open file (memory or stream mode), read through Read.
std::string ReadAll(Tessaly::File* file);
// The contents of a file opened through the file system and deleted again; "<missing>" for null.
std::string OpenText(Tessaly::FileSystem& fileSystem, const char* name, uint32_t flags = 0);

// Records every log line while it lives.
using LogRecorder = TestSupport::LogCapture;

// A temporary tree and a file system over its base folder, registered and (by StartFileSystem)
// started; shut down and deleted after each test.
class FileSystemTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void StartFileSystem(const char* password = "");

    TempTree tree;
    Tessaly::Plugins* root = nullptr;
    Tessaly::FileSystem* fileSystem = nullptr;
};

// The file-system fixture with the XML service and one resource manager of class `Manager` under the
// root; RegisterMore adds further classes before the type table is built. The manager is stopped
// after each test.
template <typename Manager>
class ManagerTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        xml = Tessaly::RegisterPlugin<Tessaly::IXML>(root);
        manager = Tessaly::RegisterPlugin<Manager>(root);
        RegisterMore();
        Tessaly::TypeCompatibilityTable::Build();
    }
    void TearDown() override
    {
        manager->Stop();
        xml->Uninit();
        FileSystemTest::TearDown();
    }
    virtual void RegisterMore() {}

    Tessaly::IXML* xml = nullptr;
    Manager* manager = nullptr;
};

} // namespace ResourceTest
