// Lobbies at the service: creation, the list, joining and its refusals, data, owner passing,
// leaving, and callbacks that wait for RunCallbacks.
#include "tests/platform/online/OnlineFixture.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace OnlineTest {
namespace {

// Lobby types as CreateLobby takes them. In the tests below a private lobby is neither listed nor
// open to a join, a friends-only one shows itself to friends alone, and a public one to everyone
// while it is joinable.
constexpr int kPrivate = 0;
constexpr int kFriendsOnly = 1;
constexpr int kPublic = 2;
// The id a service on a fresh state folder gives its first lobby; the next lobby gets this plus
// one, even when the first is gone.
constexpr uint64_t kFirstLobby = 0x0180000000000001ull;

// Turns the callback interface into plain calls: each helper registers or binds a lambda, sends
// the request, then pumps every client until the lambda has stored an answer. The lambdas write to
// locals by reference, which holds because they run only inside that pump, on the test's thread.
// The answers to a join used below are 1 for entered, 2 for no such lobby, 3 for refused and 4 for
// full.
class LobbyTest : public OnlineFixture {
protected:
    // The text with each name given replaced by its id in 16 hex digits.
    static std::string WithIds(std::string text, const std::vector<std::pair<std::string, uint64_t>>& ids)
    {
        for (const auto& [name, id] : ids) {
            // Room for 16 digits and the terminating null: 0x0110000100000007 becomes
            // "0110000100000007", its leading zero kept by the padding.
            char hex[20];
            std::snprintf(hex, sizeof hex, "%016" PRIx64, id);
            // The search resumes at the start of the digits just written, which ends only because
            // hex digits never contain a name such as "{h}".
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
                text.replace(at, name.size(), hex);
        }
        return text;
    }
    // A lobby made by `owner`, once its creation has been reported.
    uint64_t MakeLobby(Online::Client* owner, int type, int maxMembers)
    {
        uint64_t made = 0;
        // The handle has to outlive the pump, since its end unregisters the callback. Zero means
        // not yet reported, so a creation that never succeeds ends in a test failure and a
        // returned 0.
        auto handle = owner->Register<Online::LobbyCreated>([&](const Online::LobbyCreated& c) { made = c.lobby; });
        owner->Matchmaking()->CreateLobby(type, maxMembers);
        EXPECT_TRUE(PumpUntil([&] { return made != 0; }));
        return made;
    }
    // The response of `guest` joining `lobby`.
    uint32_t Join(Online::Client* guest, uint64_t lobby)
    {
        uint32_t response = 0;
        auto handle = guest->Register<Online::LobbyEnter>([&](const Online::LobbyEnter& e) {
            // Answers about another lobby are passed over, so the response returned belongs to
            // this join.
            if (e.lobby == lobby)
                response = e.response;
        });
        guest->Matchmaking()->JoinLobby(lobby);
        EXPECT_TRUE(PumpUntil([&] { return response != 0; }));
        return response;
    }
    // The ids the list gives `asker`.
    std::vector<uint64_t> List(Online::Client* asker)
    {
        Online::CallResult<Online::LobbyMatchList> result;
        // Starts at -1 because 0 is a real answer, the empty list. If no answer comes, the loop
        // below does not run and the result is empty, with a test failure.
        int32_t count = -1;
        result.Bind(asker->Registry(), asker->Matchmaking()->RequestLobbyList(),
                    [&](const Online::LobbyMatchList& list) { count = static_cast<int32_t>(list.lobbiesMatching); });
        EXPECT_TRUE(PumpUntil([&] { return count >= 0; }));
        std::vector<uint64_t> ids;
        for (int32_t i = 0; i < count; ++i)
            ids.push_back(asker->Matchmaking()->GetLobbyByIndex(i));
        return ids;
    }
};

TEST_F(LobbyTest, CreateListJoinAndData)
{
    Online::Client* host = SignIn("host");
    Online::Client* guest = SignIn("guest");
    const uint64_t hostId = host->User()->GetSteamID(), guestId = guest->User()->GetSteamID();
    const uint64_t lobby = MakeLobby(host, kPublic, 5);
    EXPECT_EQ(lobby, kFirstLobby);
    EXPECT_TRUE(host->Matchmaking()->SetLobbyData(lobby, "name", "host's game"));
    EXPECT_TRUE(host->Matchmaking()->SetLobbyData(lobby, "map", "2"));
    EXPECT_EQ(List(guest), std::vector<uint64_t>{lobby});
    // The list's copy answers at once, before joining.
    EXPECT_STREQ(guest->Matchmaking()->GetLobbyData(lobby, "name"), "host's game");
    EXPECT_EQ(guest->Matchmaking()->GetNumLobbyMembers(lobby), 1);
    // Only the owner may set data, and the guest is told so at once, without a pump.
    EXPECT_FALSE(guest->Matchmaking()->SetLobbyData(lobby, "name", "mine"));

    EXPECT_EQ(Join(guest, lobby), 1u);
    EXPECT_EQ(guest->Matchmaking()->GetNumLobbyMembers(lobby), 2);
    EXPECT_EQ(guest->Matchmaking()->GetLobbyMemberByIndex(lobby, 1), guestId);
    EXPECT_EQ(guest->Matchmaking()->GetLobbyOwner(lobby), hostId);
    // The guest's join answer says nothing of what the host has seen; the host's own copy of the
    // members catches up later.
    ASSERT_TRUE(PumpUntil([&] { return host->Matchmaking()->GetNumLobbyMembers(lobby) == 2; }));
    host->Matchmaking()->SetLobbyData(lobby, "map", "3");
    EXPECT_TRUE(PumpUntil([&] { return std::string(guest->Matchmaking()->GetLobbyData(lobby, "map")) == "3"; }));
    EXPECT_STREQ(guest->Matchmaking()->GetLobbyData(lobby, "unknown"), "");
    EXPECT_EQ(Join(guest, lobby + 7), 2u);
}

TEST_F(LobbyTest, OwnerPassesToEarliestMemberAndEmptyLobbyGoes)
{
    Online::Client* host = SignIn("host");
    Online::Client* second = SignIn("guest");
    Online::Client* third = SignIn("guest");
    const uint64_t lobby = MakeLobby(host, kPublic, 5);
    EXPECT_EQ(Join(second, lobby), 1u);
    EXPECT_EQ(Join(third, lobby), 1u);
    host->Matchmaking()->LeaveLobby(lobby);
    // Leaving empties the leaver's own copy at once, while the others have to be pumped to see it.
    EXPECT_EQ(host->Matchmaking()->GetNumLobbyMembers(lobby), 0);
    ASSERT_TRUE(PumpUntil([&] { return third->Matchmaking()->GetNumLobbyMembers(lobby) == 2; }));
    EXPECT_EQ(third->Matchmaking()->GetLobbyOwner(lobby), second->User()->GetSteamID());
    EXPECT_TRUE(second->Matchmaking()->SetLobbyData(lobby, "name", "taken over"));
    second->Matchmaking()->LeaveLobby(lobby);
    third->Matchmaking()->LeaveLobby(lobby);
    // Leaves travel on other connections than the host's list request, so the list is asked for
    // again until the lobby is gone. List pumps the clients itself, hence the plain wait.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return List(host).empty(); }));
    EXPECT_EQ(Join(host, lobby), 2u);
    EXPECT_EQ(MakeLobby(host, kPublic, 5), kFirstLobby + 1);
}

TEST_F(LobbyTest, WhoMayListAndJoin)
{
    struct Case {
        const char* what;
        int type;
        bool joinable;
        // The friends file, {h} and {g} standing for the host's and the guest's ids, {o} for another.
        const char* friends;
        bool listed;
        uint32_t response;
    };
    // A null friends entry leaves the file absent, while an empty string writes an empty one.
    // Friendship needs both ids on one line: "{h} {o}" does not make the guest a friend of the
    // host, "{h} {g}" does.
    const Case cases[] = {
        {"public", kPublic, true, "", true, 1},
        {"public, not joinable", kPublic, false, "", false, 3},
        {"friends only, no file", kFriendsOnly, true, nullptr, false, 3},
        {"friends only, not friends", kFriendsOnly, true, "{h} {o}\n", false, 3},
        {"friends only, friends", kFriendsOnly, true, "{o}\t{h}\n{h} {g} # host guest\n", true, 1},
        {"friends only, the former names line", kFriendsOnly, true, "host\tguest\n", false, 3},
        {"private", kPrivate, true, "{g} {h}\n", false, 3},
    };
    for (const Case& c : cases) {
        // The cases share one service and state folder, so the file of the case before must not
        // linger.
        std::filesystem::remove(state_ / "friends.txt");
        Online::Client* host = SignIn("host");
        Online::Client* guest = SignIn("guest");
        // Written only after both sign-ins, because every sign-in here makes a new identity and
        // the ids are not known earlier.
        if (c.friends)
            WriteFriends(WithIds(c.friends, {{"{h}", host->User()->GetSteamID()}, {"{g}", guest->User()->GetSteamID()},
                                             {"{o}", 0x0110000100000007ull}}));
        const uint64_t lobby = MakeLobby(host, c.type, 5);
        if (!c.joinable) {
            host->Matchmaking()->SetLobbyJoinable(lobby, false);
            // Sends the change out before the guest asks over a connection of its own.
            host->Flush(1000);
        }
        const std::vector<uint64_t> listed = List(guest);
        EXPECT_EQ(listed.size(), c.listed ? 1u : 0u) << c.what;
        EXPECT_EQ(Join(guest, lobby), c.response) << c.what;
        // Destroys both clients, so host and guest dangle from here on. Waiting for the service to
        // see them gone keeps the last case's lobby out of the next case's list.
        clients_.clear();
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return service_->UserCount() == 0; }));
    }
}

// A friend is an id: someone who signs in with the friend's name while the friend is away is not a
// friend and may not enter a friends-only lobby, and the friend, under another name, is and may.
TEST_F(LobbyTest, AFriendIsAnIdNotAName)
{
    // Kept for both sign-ins, as the same key is what brings back the same id.
    const Online::Identity friendKey = Online::Identity::Generate();
    Online::Client* host = SignIn("host");
    uint64_t friendId = 0;
    {
        Online::Client* first = SignIn("guest", friendKey);
        ASSERT_NE(first, nullptr);
        friendId = first->User()->GetSteamID();
        // Removes the guest, the client signed in last; its id was copied out first because the
        // pointer dies with it.
        clients_.pop_back();
        // Until only the host is left the name "guest" is still taken, and the next to sign in
        // would not get it.
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return service_->UserCount() == 1; }));
    }
    WriteFriends(WithIds("{h} {g} # host guest\n", {{"{h}", host->User()->GetSteamID()}, {"{g}", friendId}}));
    const uint64_t lobby = MakeLobby(host, kFriendsOnly, 5);
    // Signing in first gives this client the bare name, which leaves "guest (2)" to the real
    // friend.
    Online::Client* impostor = SignIn("guest");
    Online::Client* real = SignIn("guest", friendKey);
    EXPECT_STREQ(real->Friends()->GetPersonaName(), "guest (2)");
    EXPECT_TRUE(List(impostor).empty());
    EXPECT_EQ(Join(impostor, lobby), 3u);
    EXPECT_FALSE(impostor->Friends()->HasFriend(host->User()->GetSteamID(), Online::Friends::kImmediate));
    EXPECT_EQ(List(real), std::vector<uint64_t>{lobby});
    EXPECT_EQ(Join(real, lobby), 1u);
    EXPECT_TRUE(real->Friends()->HasFriend(host->User()->GetSteamID(), Online::Friends::kImmediate));
}

TEST_F(LobbyTest, FullLobbyIsListedAndRefused)
{
    Online::Client* host = SignIn("host");
    Online::Client* first = SignIn("guest");
    Online::Client* second = SignIn("guest");
    // The limit counts the owner: host and first make two, so second is turned away.
    const uint64_t lobby = MakeLobby(host, kPublic, 2);
    EXPECT_EQ(Join(first, lobby), 1u);
    EXPECT_EQ(List(second), std::vector<uint64_t>{lobby});
    EXPECT_EQ(Join(second, lobby), 4u);
}

TEST_F(LobbyTest, CallbacksWaitForRunCallbacks)
{
    Online::Client* host = SignIn("host");
    int created = 0, entered = 0;
    // Both handles stay in scope to keep counting; creating a lobby also enters its maker, so one
    // call yields both callbacks.
    auto onCreated = host->Register<Online::LobbyCreated>([&](const Online::LobbyCreated&) { ++created; });
    auto onEntered = host->Register<Online::LobbyEnter>([&](const Online::LobbyEnter&) { ++entered; });
    host->Matchmaking()->CreateLobby(kPublic, 5);
    // The answer arrives (reading the socket runs no callback); nothing runs until RunCallbacks.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        host->Networking()->IsP2PPacketAvailable(nullptr, 0);
        return host->Matchmaking()->GetNumLobbyMembers(kFirstLobby) == 1;
    }));
    EXPECT_EQ(created, 0);
    EXPECT_EQ(entered, 0);
    ASSERT_TRUE(PumpUntil([&] { return created == 1 && entered == 1; }));
    // A handle that goes unregisters its callback.
    onCreated.Reset();
    host->Matchmaking()->CreateLobby(kPublic, 5);
    // The second entry proves the second creation was answered, so the unchanged count below is
    // not just an answer still on its way.
    ASSERT_TRUE(PumpUntil([&] { return entered == 2; }));
    EXPECT_EQ(created, 1);
}

} // namespace
} // namespace OnlineTest
