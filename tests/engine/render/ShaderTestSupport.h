// Shader tests' set-up: a base folder of their own (a file system over a temporary folder, shader
// files written into it) and the job system, registered before the renderer boots; and waiting
// for every compile and build to finish.
#pragma once
#include "engine/render/dx9/ShaderDX.h"
#include "engine/render/dx9/ShaderManagerDX.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/threads/JobManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace TestSupport {

// The folder the next boot's file system takes as its base.
inline std::string g_shaderBase;

inline void WithFilesAndJobs(Tessaly::PluginNode* root)
{
    Tessaly::RegisterPluginObject(new Tessaly::FileSystem(g_shaderBase.c_str()), root);
    Tessaly::RegisterPlugin<Tessaly::JobManager>(root);
}

// A new empty folder under the system's temporary folder.
inline std::string NewShaderBase()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-shaders-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

inline void WriteShaderFile(const std::string& base, const std::string& name, const std::string& text)
{
    std::filesystem::path path = std::filesystem::path(base) / "shaders" / (name + ".cgfx");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every queued compile ran and every build notification with it.
inline bool WaitForShaderWork()
{
    Tessaly::DX9::ShaderDX::WaitForOutstanding(10000);
    return Tessaly::DX9::ShaderDX::Outstanding() == 0;
}

inline Tessaly::DX9::ShaderManagerDX* Shaders()
{
    return dynamic_cast<Tessaly::DX9::ShaderManagerDX*>(Tessaly::ShaderManager::Instance());
}

inline Tessaly::DX9::ShaderDX* FindShader(const char* name)
{
    auto* manager = Shaders();
    return manager ? dynamic_cast<Tessaly::DX9::ShaderDX*>(manager->FindResource(name)) : nullptr;
}

} // namespace TestSupport
