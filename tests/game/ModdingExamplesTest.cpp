// The modding guide's worked examples (docs/modding.md): each test reads the guide, follows one
// example's steps on a copy of the sample data in a temporary folder (the edited files packed or
// written by the data tools as the build does), starts the program's tree there and checks that the
// game reads what the example adds.
#include "game/characters/CharacterManager.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/ai/NavigationGrid.h"
#include "tests/game/session/GameSessionFixture.h"

#include <zip.h>

#include <map>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// One step of an example: the file it changes under the source tree's "data" folder, how, and the
// text the guide gives.
struct GuideStep {
    enum class Kind { Append, Before, After, Write };
    Kind kind = Kind::Append;
    std::string path;
    std::string line;
    std::string text;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The step a numbered item's words state; false when they state none the test can follow.
bool ParseInstruction(const std::string& words, GuideStep& step)
{
    static const std::regex append(R"(^\d+\. Add to the end of `([^`]+)`:$)");
    static const std::regex insert(R"(^\d+\. Add to `([^`]+)` (before|after) the line `(.+)`:$)");
    static const std::regex write(R"(^\d+\. Write `([^`]+)`.*:$)");
    std::smatch match;
    if (std::regex_match(words, match, append)) {
        step.kind = GuideStep::Kind::Append;
    } else if (std::regex_match(words, match, insert)) {
        step.kind = match[2] == "before" ? GuideStep::Kind::Before : GuideStep::Kind::After;
        step.line = match[3];
    } else if (std::regex_match(words, match, write)) {
        step.kind = GuideStep::Kind::Write;
    } else {
        return false;
    }
    step.path = match[1];
    return true;
}

// The steps under the guide's heading "### <example>": each numbered item (its words may go on over
// indented lines) and the fenced text after it. A numbered item of another form fails the test.
std::vector<GuideStep> ExampleSteps(const std::string& example)
{
    const std::vector<std::string> lines = SplitLines(ReadText(std::string(SOURCE_ROOT) + "/docs/modding.md"));
    std::vector<GuideStep> steps;
    static const std::regex numbered(R"(^\d+\. .*)");
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (StartsWith(lines[i], "#")) {
            inside = lines[i] == "### " + example;
            continue;
        }
        if (!inside || !std::regex_match(lines[i], numbered))
            continue;
        std::string words = lines[i];
        for (; i + 1 < lines.size() && StartsWith(lines[i + 1], "   "); ++i)
            words += " " + lines[i + 1].substr(lines[i + 1].find_first_not_of(' '));
        GuideStep step;
        EXPECT_TRUE(ParseInstruction(words, step)) << "a step the test cannot follow: " << words;
        while (i + 1 < lines.size() && lines[i + 1].empty())
            ++i;
        EXPECT_TRUE(i + 1 < lines.size() && StartsWith(lines[i + 1], "```")) << "no text after: " << words;
        for (i += 2; i < lines.size() && !StartsWith(lines[i], "```"); ++i)
            step.text += lines[i] + "\n";
        steps.push_back(step);
    }
    return steps;
}

// `text` with the step applied.
std::string Apply(const GuideStep& step, const std::string& text)
{
    if (step.kind == GuideStep::Kind::Write)
        return step.text;
    if (step.kind == GuideStep::Kind::Append)
        return text + (text.empty() || text.back() == '\n' ? "" : "\n") + step.text;
    std::string result;
    int found = 0;
    for (const std::string& line : SplitLines(text)) {
        const bool anchor = line == step.line;
        found += anchor ? 1 : 0;
        if (anchor && step.kind == GuideStep::Kind::Before)
            result += step.text;
        result += line + "\n";
        if (anchor && step.kind == GuideStep::Kind::After)
            result += step.text;
    }
    EXPECT_EQ(found, 1) << "the line \"" << step.line << "\" in " << step.path;
    return result;
}

// Runs a data tool as the build does; true when it exits with 0.
bool RunTool(const char* tool, const std::string& input, const std::string& output)
{
    std::vector<std::string> arguments = {tool, input, output};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The loose-file kinds the build writes with a tool: description suffix, file suffix, tool.
struct LooseKind {
    const char* description;
    const char* file;
    const char* tool;
};
constexpr LooseKind kLooseKinds[] = {{".hmap.txt", ".hmap", HMAPTOOL_PATH}, {".navmap.txt", ".bin", NAVTOOL_PATH}};

// A session over a copy of the build's base folder in a temporary folder, changed by one example's
// steps before the tree starts.
class ModdingExample : public GameSession {
protected:
    virtual const char* Example() const = 0;
    std::string RunFolder() const override { return folder_; }
    void SetUp() override
    {
        char folder[] = "/tmp/tessaly-modding-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        std::filesystem::copy(std::string(BUILD_ROOT) + "/base", folder_ + "/base",
                              std::filesystem::copy_options::recursive);
        const std::vector<GuideStep> steps = ExampleSteps(Example());
        ASSERT_FALSE(steps.empty()) << "no steps under \"### " << Example() << "\"";
        std::map<std::string, std::string> edited;
        for (const GuideStep& step : steps) {
            auto [entry, first] = edited.try_emplace(step.path);
            if (first && step.kind != GuideStep::Kind::Write)
                entry->second = ReadText(std::string(SOURCE_ROOT) + "/" + step.path);
            entry->second = Apply(step, entry->second);
        }
        ASSERT_FALSE(HasFailure());
        for (const auto& [path, text] : edited)
            Build(path, text);
        ASSERT_FALSE(HasFailure());
        GameSession::SetUp();
    }
    void TearDown() override
    {
        if (root)
            GameSession::TearDown();
        std::filesystem::remove_all(folder_);
    }
    // What the build makes of the file "data/<pack>/<name>": the entry <name> of the copy's
    // "base/<pack>.pak", or for "data/loose/<name>.<kind>.txt" the tool's file in the copy's base.
    void Build(const std::string& path, const std::string& text)
    {
        static const std::regex packed(R"(^data/([a-z0-9_]+)/(.+)$)");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(path, match, packed)) << path;
        if (match[1] == "loose")
            WriteLoose(match[2], text);
        else
            WritePackEntry(folder_ + "/base/" + match[1].str() + ".pak", match[2], text);
    }
    void WriteLoose(const std::string& name, const std::string& text)
    {
        for (const LooseKind& kind : kLooseKinds) {
            const std::string suffix = kind.description;
            if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string source = folder_ + "/loose/" + name;
            const std::string output = folder_ + "/base/" + name.substr(0, name.size() - suffix.size()) + kind.file;
            std::filesystem::create_directories(std::filesystem::path(source).parent_path());
            std::filesystem::create_directories(std::filesystem::path(output).parent_path());
            std::ofstream(source, std::ios::binary) << text;
            ASSERT_TRUE(RunTool(kind.tool, source, output)) << kind.tool << " " << source;
            return;
        }
        FAIL() << "no tool writes data/loose/" << name;
    }
    static void WritePackEntry(const std::string& pack, const std::string& name, const std::string& text)
    {
        int error = 0;
        zip_t* archive = zip_open(pack.c_str(), 0, &error);
        ASSERT_NE(archive, nullptr) << pack;
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        ASSERT_NE(source, nullptr);
        EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS), 0) << name;
        ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
    }

    // The ERROR lines logged since the fixture was made, but those naming one of `allowed`.
    std::vector<std::string> Errors(const std::vector<std::string>& allowed = {}) const
    {
        std::vector<std::string> errors;
        for (const std::string& line : log_.Lines()) {
            const auto named = [&line](const std::string& part) { return line.find(part) != std::string::npos; };
            if (line.find("ERROR") != std::string::npos && std::none_of(allowed.begin(), allowed.end(), named))
                errors.push_back(line);
        }
        return errors;
    }

    TestSupport::LogCapture log_;
    std::string folder_;
};

class NewWeapon : public ModdingExample {
    const char* Example() const override { return "A new weapon"; }
};

class NewCreatureType : public ModdingExample {
    const char* Example() const override { return "A new creature type"; }
};

class NewMap : public ModdingExample {
    const char* Example() const override { return "A new map"; }
};

} // namespace

TEST_F(NewWeapon, IsFoundByNameAndNetworkIdWithItsValuesBesideTheSampleWeapons)
{
    WeaponManager* weapons = WeaponManager::Instance();
    ASSERT_NE(weapons, nullptr);
    Weapon* weapon = weapons->FindWeaponByName("Nail_Gun");
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon->WeaponType, Weapon::kBulletWeapon);
    EXPECT_EQ(weapon->RateOfFire, 400.0f);
    EXPECT_EQ(weapon->Damage, 12.0f);
    EXPECT_EQ(weapon->Range, 30.0f);
    EXPECT_EQ(weapon->ClipAmmo, 20);
    EXPECT_EQ(weapon->MaxAmmo, 120);
    EXPECT_EQ(weapon->PickupAmmo, 40);
    EXPECT_EQ(weapons->FindByNetworkID(50), weapon);
    EXPECT_NE(weapons->FindWeaponByName("Desert_Eagle"), nullptr) << "the sample weapons stay";
    ASSERT_TRUE(StartScriptRan());
    EXPECT_EQ(Evaluate("gWeaponManager.Find('Nail_Gun')").GetObject(), static_cast<Scriptable*>(weapon));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(NewCreatureType, IsFoundByNameAndACreatureSpawnedOfTheTypeTakesItsValues)
{
    ASSERT_TRUE(StartScriptRan());
    auto* resource = dynamic_cast<CharacterResource*>(CharacterManager::Instance()->FindResource("Zombie_Sergeant"));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->CreatureType, 9);
    EXPECT_EQ(resource->Health, 80.0f);
    EXPECT_EQ(resource->Speed, 2.5f);
    EXPECT_EQ(resource->MeleeDamage, 20.0f);
    EXPECT_NE(resource->Model, nullptr);
    EXPECT_EQ(Evaluate("EnemyScoreTable[10]").ToFloat(), 4.0f);

    // A creature of the type spawned by its name in play takes the resource's values.
    PlayTheSampleLevel();
    ASSERT_FALSE(HasFatalFailure());
    const SValue spawned = Evaluate("gGame.Spawn('Zombie_Sergeant', Vector3(16, 0, 16))");
    auto* character = dynamic_cast<Character*>(spawned.GetObject());
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->CreatureType, 9);
    Frame(0.01);
    EXPECT_EQ(character->Health, 80.0f);
    EXPECT_EQ(character->Speed, 2.5f);
    EXPECT_EQ(character->MeleeDamage, 20.0f);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(NewMap, IsListedForSurvivalWithItsTextsAndPlaysOnItsTerrainAndGrid)
{
    ASSERT_TRUE(StartScriptRan());
    const std::vector<MapListEntry>& maps = game->GetMapList();
    const auto arena =
        std::find_if(maps.begin(), maps.end(), [](const MapListEntry& entry) { return entry.name == "arena"; });
    ASSERT_NE(arena, maps.end());
    const int32_t index = int32_t(arena - maps.begin());
    EXPECT_EQ(game->GetMapsOfMode(GM_SURVIVAL).back(), index);
    EXPECT_TRUE(game->GetMapsOfMode(GM_COOPERATIVE).empty() || game->GetMapsOfMode(GM_COOPERATIVE).back() != index);
    EXPECT_EQ(Evaluate(Format("MapTexts[%d]", 3 * index + 1)).ToStdString(), "Arena");
    EXPECT_EQ(Evaluate(Format("MapTexts[%d]", 3 * index + 3)).ToStdString(), "A hill in a ring of creatures.");

    game->GameMode = GM_SURVIVAL;
    LoadUntilTheWaitBegins("gGame.Load('arena')");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(FramesUntil([this] { return game->GetState() == GS_GAME; }, 0.02));
    Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->GetTerrain(), nullptr);
    EXPECT_FLOAT_EQ(map->GetTerrain()->GetHeight(0, 0), 3.0f);
    EXPECT_FLOAT_EQ(map->GetTerrain()->GetHeight(12, 12), 0.0f);
    EXPECT_EQ(NavigationGrid::GetCell(NavigationGrid::GetCellIndex(4.5f, 4.5f)) & NavigationGrid::kBlocked,
              NavigationGrid::kBlocked);
    EXPECT_EQ(NavigationGrid::GetCell(NavigationGrid::GetCellIndex(5.5f, 0.0f)) & NavigationGrid::kBlocked, 0);
    EXPECT_NE(SurvivalSystem::Instance(), nullptr);
    for (const char* name : {"East", "West", "WeaponBox", "PlayerStart"})
        EXPECT_NE(MainScene().FindObject(name), nullptr) << name;
    // The players start at PlayerStart, south of the hill on the flat ground, not on its top.
    ASSERT_TRUE(FramesUntil([this] { return Evaluate("gGame.GetLocalPlayer() ~= nil").ToBool(); }, 0.02));
    const SValue start = Evaluate("gGame.GetLocalPlayer().Pos");
    ASSERT_EQ(start.Type(), TYPE_VECTOR3);
    const Vector3 feet = start.ToVector3();
    EXPECT_NEAR(feet.x, 0.0f, 2.0f);
    EXPECT_NEAR(feet.z, -12.0f, 2.0f);
    // A player appears 1 above the ground it starts on: the flat ground's 0, not the hill's 3.
    EXPECT_LT(feet.y, 2.0f);
    // The example leaves out the map's pictures, which the guide says the game logs as missing.
    EXPECT_EQ(Errors({"'gui/maps/arena_lobby.png'", "'gui/maps/arena_loading.png'", "'minimaps/arena.tga'"}),
              std::vector<std::string>{});
}
