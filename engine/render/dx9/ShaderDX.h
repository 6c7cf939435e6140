// The device back end's shader (type key "Shader" in place of the engine's): for one source text,
// every compiled variant the renderer asked for, in 64 maps by shader profile (model x 3 + Quality).
// A variant is pending from the first request until its compile job (a job worker) and its build
// notification (the main thread) ran; then it is resolved, with a device shader when it built and
// without one when it failed. A failed variant is not tried again until Refresh or
// ReleaseAllVariants empties the maps. The maps and the sources of all shaders are guarded by one
// lock of their own (never held while waiting for jobs).
//
// The outstanding counter counts the compile jobs and build notifications of every shader not
// finished yet; waits on it run the renderer's notifications, where the builds that end it run.
#pragma once
#include "engine/render/IRendererResource.h"
#include "engine/render/Shader.h"
#include "engine/render/dx9/IDeviceShader.h"
#include "engine/render/dx9/ShaderVariantKey.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tessaly {
class ICriticalSection;
}

namespace Tessaly::DX9 {

// The compiled code of a variant, shared by the variant record, the build and the cache writer.
using ShaderCodeBlob = std::shared_ptr<const std::vector<uint8_t>>;

struct ShaderVariant {
    uint32_t pixelShader = 0;
    uint32_t vertexShader = 0;
    ShaderCodeBlob code;
    // False while pending; true once built or failed.
    bool resolved = false;
};

using ShaderVariantMap = std::map<ShaderVariantKey, ShaderVariant>;

// The common header put in front of every shader source, unpacked once from the program.
const std::string& ShaderHeader();

class ShaderDX : public Shader, public IRendererResource, public IDeviceShader {
    TESSALY_CLASS_AS(ShaderDX, "Shader")

public:
    static constexpr uint32_t kVariantMaps = 64;
    // Compiler messages longer than this are cut.
    static constexpr size_t kMaxMessage = 2048;

    ~ShaderDX() override;

    bool onLoad() override;
    bool onUnload() override;
    // Waits until no job refers to the shader before it goes.
    bool onDelete() override;
    void Uninit() override;

    void Refresh() override;
    // Ignored when File is set; else the header followed by `text`.
    void SetSource(const char* text) override;
    bool Bind(const ShaderVariantKey& key, const char* const* names) override;
    bool RequestVariant(const ShaderVariantKey& key, const char* const* names, ShaderProfileKey profile) override;

    // The record of the key in the profile's map (the current profile when null): found, or a new
    // pending one whose compile is queued (run at once without a job system). Any thread.
    ShaderVariant GetOrRequestVariant(ShaderVariantKey key, const char* const* names, const ShaderProfileKey* profile);
    // Compiles one variant and queues its build; false when it failed (the record is then resolved
    // without a device shader). Runs on a job worker.
    bool Compile(ShaderVariantKey key, const char* const* names, ShaderProfileKey profile);
    // The build notification's step, main thread: the device shader from the code, stored as the
    // key's resolved record.
    void BuildVariant(ShaderProfileKey profile, const ShaderVariantKey& key, const ShaderCodeBlob& code);
    // A cached variant: a pending record and a queued build. False when the map holds the key, or
    // when the code's tag is not the one of the shader's source text as it is now (read from its
    // file first when it has none): an edited file misses the cache. Not under the variant lock.
    bool QueueCachedVariant(ShaderProfileKey profile, const ShaderVariantKey& key, const ShaderCodeBlob& code);
    // Waits for the outstanding work, then frees every device shader and empties the maps.
    void ReleaseAllVariants();
    // A copy of one profile's map (under the lock).
    ShaderVariantMap CopyVariants(ShaderProfileKey profile);
    size_t CountVariants();

    // IRendererResource: only the device's release frees the device shaders. It comes once, at the
    // end of the run: a window close releases the device before the manager stops, so the records
    // keep their code (resolved, without device shaders) for the cache written at the stop.
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void OnSettingsChanged() override {}
    void OnDeviceRelease() override;
    // IDeviceShader: the built device shader of this shader's stage, else 0 (queuing the compile).
    uint32_t FindVariant(const uint32_t key[4], const char* const* names) override;

    // Compile jobs and build notifications of every shader not finished yet.
    static int32_t Outstanding();
    static void AddOutstanding(int32_t delta);
    // Until the counter is 0, or `limitMs` (negative: no limit) passed: on the main thread the
    // renderer's notifications run between 1 ms sleeps.
    static void WaitForOutstanding(int32_t limitMs = -1);

private:
    ICriticalSection& VariantLock();
    // A pixel shader keeps only the TANGENT and COLOR2 element bits.
    ShaderVariantKey Normalise(ShaderVariantKey key) const;
    void SetRecord(ShaderProfileKey profile, const ShaderVariantKey& key, const ShaderVariant& record);
    void MarkFailed(ShaderProfileKey profile, const ShaderVariantKey& key);
    // Reads the shader's file into its source when it has none (not under the variant lock); false
    // when it has no source. `tag` is the source's ShaderCodeTag (header and text).
    bool LoadSource(uint32_t& tag);
    // The source to compile and its tag; false when missing.
    bool ReadSource(std::string& source, uint32_t& tag);
    // The tag of the source as it is, 0 without one.
    uint32_t SourceTag();
    // Stores the source with its tag; under the variant lock.
    void StoreTaggedSource(std::string text);
    void QueueBuild(ShaderProfileKey profile, const ShaderVariantKey& key, ShaderCodeBlob code);
    // Deletes the map's device shaders, keeping its records; FreeDeviceShaders empties it as well.
    void DeleteDeviceShaders(ShaderVariantMap& map);
    void FreeDeviceShaders(ShaderVariantMap& map);

    ShaderVariantMap maps_[kVariantMaps];
    // Code blobs compiled from the source carry this tag; guarded by the variant lock.
    uint32_t sourceTag_ = 0;
};

} // namespace Tessaly::DX9
