// The device back end's shader manager ("ShaderManager", "ShaderManagerDX"): besides the engine
// manager it creates the built-in shaders from the texts packed into the program (the basic and the
// Blinn shader, one text for both stages each), reads "shadercache.bin" at start and writes it at
// stop (through "shadercache_tmp.bin", replaced only when more variants were saved than loaded), and
// waits for outstanding compiles and builds where shaders are reloaded or the run ends.
#pragma once
#include "engine/render/ShaderManager.h"

#include <string>

namespace Tessaly::DX9 {

class ShaderManagerDX : public ShaderManager {
    TESSALY_CLASS_AS(ShaderManagerDX, "ShaderManager")

public:
    // Finalises the shader compiler: the job system has stopped by then.
    ~ShaderManagerDX() override;

    const char* GetTypeName() const override { return "ShaderManagerDX"; }
    // The engine manager's prototypes, then ShaderDX in place of Shader.
    void RegisterPlugins() override;
    // The engine step, the built-in shaders, then the cache.
    void onAllPluginsInit() override;
    // Waits for outstanding work, writes the cache, then the engine manager's Stop.
    void Stop() override;
    void RefreshAll() override;
    void SaveShaderCache() override;

    // Reads the cache file through the file system; answers the number of builds queued.
    int ReadShaderCacheFile();
    // Variants taken from the cache at start.
    int GetLoadedCount() const { return loaded_; }

private:
    void CreateBuiltIn(const char* name, uint32_t type, const std::string& text);

    int loaded_ = 0;
};

} // namespace Tessaly::DX9
