#include "engine/resource/UserData.h"

#include "engine/resource/FileSystem.h"
#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/IXML.h"
#include "engine/resource/LooseFiles.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <filesystem>
#include <system_error>

namespace Tessaly {
namespace {

ProcessInstance<UserDataManager> g_userDataManager;

// Creates the folders of a data name's path under the base folder that do not exist yet, so that
// a document read from a pack can be written loose.
void CreateFoldersFor(const char* name)
{
    const LoosePath path = BuildLoosePath(FileSystem::ActiveBaseFolder(), name, false);
    if (!path.valid)
        return;
    std::error_code ignored;  // SaveFile reports a path it cannot write
    std::filesystem::create_directories(std::filesystem::path(PathForWriting(path)).parent_path(), ignored);
}

} // namespace

UserDataManager::UserDataManager()
{
    g_userDataManager.Set(this);
}

UserDataManager::~UserDataManager()
{
    g_userDataManager.Clear(this);
}

UserDataManager* UserDataManager::Instance()
{
    return g_userDataManager.Get();
}

void UserDataManager::RegisterPlugins()
{
    RegisterPlugin<UserData>(this);
    RegisterPlugin<UserDataInstance>(this);
}

UserData::~UserData()
{
    CloseDocument();
}

void UserData::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    Declare(key, "FileName", FileName);
    Declare(key, "Pos", Pos);
    Declare(key, "Other", Other);
    DeclareGroup(key, "Other data");
    Declare(key, "Num", Num);
    Declare(key, "iArray", iArray);
    Declare(key, "FromFile", FromFile);
}

bool UserData::onLoad()
{
    IXML* xml = IXML::Instance();
    ITiXMLDoc* document = xml ? xml->LoadDocument(FileName.c_str()) : nullptr;
    {
        std::lock_guard<std::mutex> hold(documentLock_);
        std::swap(document_, document);
    }
    // A load without an unload between (never expected) must not leak the older document.
    if (document && xml)
        xml->CloseDocument(document);
    return Resource::onLoad();
}

bool UserData::onUnload()
{
    CloseDocument();
    m_idleTime.store(0.0f);
    return ILoadable::onUnload();
}

void UserData::CloseDocument()
{
    ITiXMLDoc* document = nullptr;
    {
        std::lock_guard<std::mutex> hold(documentLock_);
        std::swap(document_, document);
    }
    if (!document)
        return;
    // Without the XML service its destructor has deleted every document still open.
    if (IXML* xml = IXML::Instance())
        xml->CloseDocument(document);
}

bool UserData::Save()
{
    std::lock_guard<std::mutex> hold(documentLock_);
    if (!document_)
        return false;
    CreateFoldersFor(document_->GetName());
    return document_->SaveFile();
}

ITiXMLDoc* UserData::GetDocument()
{
    std::lock_guard<std::mutex> hold(documentLock_);
    return document_;
}

void StringResource::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    Declare(key, "Value", Value);
}

void StringResource::RegisterPlugins()
{
    RegisterPlugin<StringResourceInstance>(this);
}

} // namespace Tessaly
