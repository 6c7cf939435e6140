// What the sprite framework loads by name: images (textures of sprite sheets), sprites and fonts,
// made once per name in a registry by Get. Each user keeps its own registry; the registry owns
// its objects and deletes them with itself. Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace PeltaFramework {

class Resource;

// Name (compared byte by byte) to object, in name order.
class ResourceRegistry {
public:
    // The object stored under the name, or null.
    Resource* Find(const std::string& name) const;
    // Stores the object under its name (the registry owns it from then on); answers it.
    Resource* Store(std::unique_ptr<Resource> resource);
    std::size_t Size() const { return objects_.size(); }

private:
    std::map<std::string, std::unique_ptr<Resource>> objects_;
};

class Resource {
public:
    // The longest Get waits for an image's texture to load before it takes what the texture has.
    static constexpr uint32_t kImageWaitMs = 10000;

    explicit Resource(const char* kind);
    virtual ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Back to the empty state; true.
    virtual bool Reset();
    // True on success.
    virtual bool Load();
    virtual void Unload();

    // The object of that name in the registry, whatever its kind (an image whose texture the
    // texture manager no longer holds takes its name's texture again); else a new one of the kind,
    // stored: "IMAGE" (the texture manager's texture of that name, else the GUI texture of the
    // name + ".png" once its load ends), "FONT" or "SPRITEFL2" (read from its sprite file; stored
    // empty when the file cannot be read). Every other kind answers null and stores nothing.
    static Resource* Get(ResourceRegistry& registry, const std::string& kind, const std::string& name);
    // Lowers the use count when above 0; at 0 the object is unloaded. Null does nothing.
    static void Release(Resource* resource);
    // The file system's base folder (ending in '/') followed by "<name>.<extension>" in lower case
    // (only 'A' to 'Z' change). Any length; a path the system refuses opens nothing.
    static std::string MakePath(const std::string& name, const std::string& extension);
    // Tests only: how long Get waits for an image's texture.
    static void SetImageWaitForTests(uint32_t milliseconds);

    std::string name = "NOT defined.";
    std::string kind;
    int32_t useCount = 0;
};

} // namespace PeltaFramework
