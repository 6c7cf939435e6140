// The services' keys a program remembers: which addresses stay on this machine (their keys are not
// remembered), and the record failing closed: a key recorded anywhere in the file is enforced, and
// a line that cannot be read, a file too long to read or a key that cannot be recorded stops the
// sign-in with the file (and line) named.
#include "platform/online/Identity.h"
#include "platform/online/KnownServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(KnownServicesTest, OnlyLoopbackAddressesAreOnThisMachine)
{
    struct Case {
        const char* host;
        bool local;
    };
    const Case cases[] = {
        {"localhost", true},    {"127.0.0.1", true},      {"127.255.0.9", true}, {"::1", true},
        {"128.0.0.1", false},   {"126.255.255.255", false}, {"192.168.1.20", false}, {"::2", false},
        {"localhost.example.org", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Online::KnownServices::OnThisMachine(c.host), c.local) << c.host;
}

class KnownServicesFile : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-services-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = (folder_ / Online::KnownServices::kFileName).string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // A record line of address and key.
    static std::string Line(const std::string& address, const std::string& key)
    {
        return address + " " + Online::ToHex(key) + "\n";
    }
    // Lines of other services, numbered from `first`.
    static std::string Others(int count, int first = 0)
    {
        std::string lines;
        for (int i = first; i < first + count; ++i)
            lines += Line("192.0.2." + std::to_string(i % 250) + ":" + std::to_string(1000 + i), std::string(32, 'k'));
        return lines;
    }

    std::filesystem::path folder_;
    std::string path_;
    const std::string address_ = "198.51.100.7:27015";
    const std::string met_ = Online::Identity::Generate().PublicKey();
    const std::string changed_ = Online::Identity::Generate().PublicKey();
};

// Whatever the file holds, the changed key is refused naming the file and the line to mend; the
// key recorded is taken wherever it stands.
TEST_F(KnownServicesFile, TheRecordFailsClosed)
{
    const std::string pin = Line(address_, met_);
    const std::string torn = pin.substr(0, pin.size() - 10);
    struct Case {
        const char* what;
        std::string text;
        // What the refusal of the changed key names; the key met is taken when `metTaken`.
        std::string named;
        bool metTaken;
    };
    const Case cases[] = {
        {"the key met on line 2", Others(1) + pin, "remove line 2 of " + path_, true},
        {"the key met past line 1000", Others(1500) + pin, "remove line 1501 of " + path_, true},
        {"a damaged line before the key met", "192.0.2.1:1 zz\n" + pin, "remove line 2 of " + path_, true},
        {"a damaged line, the address not recorded", Others(2) + "192.0.2.1:1 zz\n", "line 3 of " + path_, false},
        {"a torn last line (the key met, cut)", Others(1) + torn, "line 2 of " + path_, false},
        {"a torn line's key joined by the next line", Others(1) + torn + pin, "line 2 of " + path_, false},
        {"a file longer than the bound", pin + std::string(Online::KnownServices::kMaxFileBytes, '#'),
         path_ + " is longer than", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path_, std::ios::trunc) << c.text;
        Online::KnownServices services(path_);
        std::string refusal;
        EXPECT_FALSE(services.Accept(address_, changed_, refusal));
        EXPECT_NE(refusal.find(c.named), std::string::npos) << refusal;
        refusal.clear();
        EXPECT_EQ(services.Accept(address_, met_, refusal), c.metTaken) << refusal;
        // Nothing is recorded while the file cannot be read whole.
        std::ifstream file(path_, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, c.text);
    }
}

// A key first met is recorded (after a thousand lines too) and enforced from then on; one that
// cannot be recorded stops the sign-in, since a later one would take any key.
TEST_F(KnownServicesFile, AKeyFirstMetIsRecordedOrTheSignInStops)
{
    std::ofstream(path_) << Others(1200);
    Online::KnownServices services(path_);
    std::string refusal;
    EXPECT_TRUE(services.Accept(address_, met_, refusal)) << refusal;
    EXPECT_FALSE(services.Accept(address_, changed_, refusal));
    EXPECT_NE(refusal.find("remove line 1201 of " + path_), std::string::npos) << refusal;

    const std::string unwritable = (folder_ / "missing-folder" / Online::KnownServices::kFileName).string();
    Online::KnownServices nowhere(unwritable);
    EXPECT_FALSE(nowhere.Accept(address_, met_, refusal));
    EXPECT_NE(refusal.find("cannot be recorded"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(unwritable), std::string::npos) << refusal;

    Online::KnownServices inMemory;
    EXPECT_TRUE(inMemory.Accept(address_, met_, refusal));
    EXPECT_FALSE(inMemory.Accept(address_, changed_, refusal));
    EXPECT_TRUE(inMemory.Accept(address_, met_, refusal));
}

} // namespace
