// User data and string resources: data the engine does not interpret. A user-data resource keeps
// its own XML document ("FileName", from a pack or a loose file that replaces it) exactly while it
// is loaded, offers free attributes its users fill, and writes the document back with Save. A string
// resource holds one text. The user-data manager owns both families (resource type "UserData"); the
// game registers the string resource and its own classes below it.
#pragma once
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceManager.h"

#include <mutex>

class ITiXMLDoc;

namespace Tessaly {

class UserDataManager : public EntityResourceManager {
    TESSALY_CLASS(UserDataManager)

public:
    // Becomes the process's user-data manager.
    UserDataManager();
    ~UserDataManager() override;
    // The running user-data manager; null when there is none.
    static UserDataManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "UserDataManagerBase"; }
    const char* GetResourceType() const override { return "UserData"; }
    bool HasResourceFile() const override { return true; }
    // Registers UserData and then UserDataInstance below the manager.
    void RegisterPlugins() override;
};

class UserData : public Resource {
    TESSALY_CLASS(UserData)

public:
    ~UserData() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "UserDataBase"; }
    const char* GetInstanceTypeKey() const override { return "UserDataInstance"; }
    // Loader thread: loads the document named by FileName (empty when nothing holds it), then
    // finishes as every resource does.
    bool onLoad() override;
    // Main thread: closes the document.
    bool onUnload() override;

    // Writes the document to its path under the base folder; false, writing nothing, while the
    // resource is not loaded (or when the write fails).
    bool Save();
    // The loaded document, null while unloaded. Main thread, while loaded.
    ITiXMLDoc* GetDocument();

    EngineString FileName;
    Vector3 Pos{0.0f, 0.0f, 0.0f};
    PluginNode* Other = nullptr;
    int32_t Num = 1;
    float iArray[16] = {};
    bool FromFile = false;

private:
    void CloseDocument();

    std::mutex documentLock_;
    ITiXMLDoc* document_ = nullptr;
};

class UserDataInstance : public ResourceInstance {
    TESSALY_CLASS(UserDataInstance)

public:
    const char* GetTypeName() const override { return "UserDataRefBase"; }
};

class StringResource : public Resource {
    TESSALY_CLASS(StringResource)

public:
    void RegisterMembers(const char* key) override;
    // Registers StringResourceInstance below the string resource class.
    void RegisterPlugins() override;
    const char* GetTypeName() const override { return "StringResource"; }
    const char* GetInstanceTypeKey() const override { return "StringResourceInstance"; }

    EngineString Value;
};

class StringResourceInstance : public ResourceInstance {
    TESSALY_CLASS(StringResourceInstance)

public:
    const char* GetTypeName() const override { return "StringResourceInstance"; }
};

} // namespace Tessaly
