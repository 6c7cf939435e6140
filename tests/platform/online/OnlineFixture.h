// An online service on a thread of the test process, on a port the system picks, with its state in
// a temporary folder, and clients signed in to it from the test's thread.
#pragma once
#include "platform/online/Client.h"
#include "platform/online/Service.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace OnlineTest {

class OnlineFixture : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-online-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        state_ = pattern;
        service_ = std::make_unique<Online::Service>(state_.string());
        std::string error;
        ASSERT_TRUE(service_->Start(0, error)) << error;
    }
    void TearDown() override
    {
        clients_.clear();
        service_->Stop();
        std::filesystem::remove_all(state_);
    }

    // Stops the service and starts another on the same state folder with these limits.
    void RestartWith(const Online::Service::Limits& limits = {})
    {
        clients_.clear();
        service_->Stop();
        service_ = std::make_unique<Online::Service>(state_.string(), limits);
        std::string error;
        ASSERT_TRUE(service_->Start(0, error)) << error;
    }
    // A client signed in as account with the identity (a new one when none is given); null, with a
    // test failure, when it was not.
    Online::Client* SignIn(const std::string& account, const Online::Identity& identity = Online::Identity::Generate())
    {
        auto client = std::make_unique<Online::Client>();
        std::string reason;
        const auto result = client->Init("127.0.0.1", service_->Port(), account, identity, reason);
        EXPECT_EQ(result, Online::Client::InitResult::SignedIn) << reason;
        if (result != Online::Client::InitResult::SignedIn)
            return nullptr;
        clients_.push_back(std::move(client));
        return clients_.back().get();
    }
    // Runs every client's callbacks until condition holds; false after the wait bound.
    template <typename Condition>
    bool PumpUntil(Condition condition)
    {
        return TestSupport::WaitUntil([&] {
            for (auto& client : clients_)
                client->RunCallbacks();
            return condition();
        });
    }
    void WriteFriends(const std::string& lines)
    {
        std::ofstream(state_ / "friends.txt") << lines;
    }

    std::filesystem::path state_;
    std::unique_ptr<Online::Service> service_;
    std::vector<std::unique_ptr<Online::Client>> clients_;
};

} // namespace OnlineTest
