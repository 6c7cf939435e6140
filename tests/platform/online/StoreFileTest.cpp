// The store's writes answer what is on disk: once the data is synced in place, a folder whose sync
// then fails costs the answer nothing (a Warning says so).
#include "platform/online/StoreFile.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Runs the store's two kinds of write in a fresh temporary folder with the folder sync replaced by
// one that fails, then checks the answer, the file's text and the log. The replaced hook is static
// and outlives the test, so the teardown puts the real one back.
class StoreFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-store-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern is a writable array and is copied only
        // afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        Online::StoreFile::folderSync = &Online::StoreFile::SyncFolderOf;
        std::filesystem::remove_all(folder_);
    }
    std::string Text(const std::string& path) const
    {
        // A file that cannot be opened reads as empty text, which fails the comparison with
        // "line\n".
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path folder_;
};

TEST_F(StoreFileTest, AWriteInPlaceStandsWhenOnlyTheFoldersSyncFails)
{
    Online::StoreFile::folderSync = [](const std::string&, std::string& error) {
        error = "cannot sync the folder: Input/output error";
        return false;
    };
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing.
        bool (*write)(const std::string& path, std::string& error);
    };
    const Case cases[] = {
        {"appended.txt", [](const std::string& path, std::string& error) {
             return Online::StoreFile::Append(path, "line\n", error);
         }},
        {"replaced.txt", [](const std::string& path, std::string& error) {
             return Online::StoreFile::Replace(path, "line\n", error);
         }},
    };
    for (const Case& c : cases) {
        const std::string path = (folder_ / c.name).string();
        // A new capture for each case keeps the count of 1 per write.
        TestSupport::LogCapture log;
        std::string error;
        EXPECT_TRUE(c.write(path, error)) << c.name;
        EXPECT_EQ(Text(path), "line\n") << c.name;
        EXPECT_EQ(log.CountContaining("written, but cannot sync the folder"), 1) << c.name;
    }
}

} // namespace
