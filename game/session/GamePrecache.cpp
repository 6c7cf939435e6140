// The precache of the Game's first running frame: load requests for every shader, every sound but
// the music, the heroes' models and the resources "precache.txt" names, so that play does not stop
// for their first loads. Requests only: the frame does not wait for them.
#include "game/session/Game.h"

#include "engine/audio/SoundManager.h"
#include "engine/model/MeshResourceManager.h"
#include "engine/model/SkinModelManager.h"
#include "engine/render/Material.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "engine/script/ScriptManager.h"
#include "game/screens/GameGUI.h"
#include "game/screens/HeroChoices.h"

#include <cctype>
#include <cstring>

using namespace Tessaly;

namespace {

constexpr const char* kPrecacheFileName = "precache.txt";
// The longest line, tag and name a precache list may hold; a longer one is skipped.
constexpr std::size_t kMaxPrecacheLine = 491;
constexpr std::size_t kMaxPrecacheTag = 127;
constexpr std::size_t kMaxPrecacheName = 255;

// Every resource of the manager is asked to load when it is not loaded and its idle time restarts,
// so that it is not unloaded as idle before its first use; `skip` names those left alone.
void MarkAllUsed(ResourceManager* manager, const char* skip)
{
    if (!manager)
        return;
    ScopedLock lock(*manager);
    const std::size_t count = manager->GetResourceCount();
    for (std::size_t i = 0; i < count; ++i) {
        Resource* resource = manager->GetResourceAt(i);
        if (resource && !(skip && std::strstr(resource->GetName().c_str(), skip)))
            resource->MarkUsed();
    }
}

void LoadHeroModels()
{
    SkinModelManager* models = SkinModelManager::Instance();
    if (!models)
        return;
    for (int32_t i = 0; i < kHeroCount; ++i)
        if (Resource* model = models->FindResource(GameGUI::HeroModelName(kFirstHeroId + i)))
            model->Load();
}

ResourceManager* ManagerOfTag(std::string_view tag)
{
    if (tag == "MESH")
        return MeshResourceManager::Instance();
    if (tag == "TEXT")
        return TextureManager::Instance();
    if (tag == "SCRT")
        return ScriptManager::Instance();
    if (tag == "MTRL")
        return MaterialManager::Instance();
    return nullptr;
}

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool Game::ParsePrecacheLine(std::string_view line, std::string& tag, std::string& name)
{
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    std::size_t start = colon + 1;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    std::size_t end = start;
    while (end < line.size() && !IsBlank(line[end]))
        ++end;
    if (end == start)
        return false;
    tag.assign(line.substr(0, colon));
    name.assign(line.substr(start, end - start));
    return true;
}

void Game::PrecacheListed(std::string_view text)
{
    std::string tag, name;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const bool parsed = ParsePrecacheLine(line, tag, name);
        if (line.size() > kMaxPrecacheLine ||
            (parsed && (tag.size() > kMaxPrecacheTag || name.size() > kMaxPrecacheName))) {
            TESSALY_LOG_WARNING("%s line %zu: longer than %zu characters, a tag of %zu or a name of %zu; skipped",
                                kPrecacheFileName, number, kMaxPrecacheLine, kMaxPrecacheTag, kMaxPrecacheName);
            continue;
        }
        if (!parsed)
            continue;
        ResourceManager* manager = ManagerOfTag(tag);
        Resource* resource = manager ? manager->FindResource(name.c_str()) : nullptr;
        if (!resource)
            continue;
        resource->Load();
        TESSALY_LOG_DEBUG("Precaching %s", name.c_str());
    }
}

void Game::Precache()
{
    MarkAllUsed(ShaderManager::Instance(), nullptr);
    MarkAllUsed(SoundManager::Instance(), "music");
    LoadHeroModels();
    FileSystem* files = FileSystem::Instance();
    File* file = files ? files->OpenFile(kPrecacheFileName, 0) : nullptr;
    if (!file)
        return;
    if (file->GetData() && file->GetLength() > 0)
        PrecacheListed(std::string_view(reinterpret_cast<const char*>(file->GetData()), std::size_t(file->GetLength())));
    file->Delete();
}
