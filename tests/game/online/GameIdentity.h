// The id the game's network manager signs in with as an account: the first id of the key it keeps
// in the settings folder, made here first when the folder has none yet (the manager then loads the
// same key). A service gives a key its first id unless its record holds that id for another key,
// which a test's fresh state folder never does.
#pragma once
#include "game/settings/SettingsFolder.h"
#include "platform/online/Identity.h"

#include <gtest/gtest.h>

#include <string>

namespace TestSupport {

inline uint64_t GameUserId(const std::string& account)
{
    Online::Identity identity;
    std::string error;
    const std::string folder = Tessaly::PrepareSettingsFolder();
    EXPECT_TRUE(Online::Identity::LoadOrCreate(folder + Online::IdentityFileName(account), identity, error)) << error;
    return Online::Identity::UserIdOf(identity.PublicKey());
}

} // namespace TestSupport
