// The shader pair a game material draws with (the surface, grass and particle materials): both
// shaders bound into the material's slots on the main thread while it loads, and the material's
// readiness, which logs the shader that is missing. Main thread only.
#pragma once

namespace Tessaly {

class ILoadable;
class ResourceInstance;
class Shader;

struct GameMaterialShaders {
    const char* vertexName;
    const char* pixelName;
    ResourceInstance* vertex = nullptr;
    ResourceInstance* pixel = nullptr;

    // Binds both shaders into the slots of `material`, once.
    void Prepare(ILoadable* material);
    // `material` is loaded and has both shaders; otherwise false, and when loaded "Vertex Shader is
    // NULL" logged at `vertexWhere` or else "Pixel Shader is NULL" at `pixelWhere`.
    bool Ready(const ILoadable& material, const char* vertexWhere, const char* pixelWhere) const;
    Shader* VertexShader() const;
    Shader* PixelShader() const;
};

} // namespace Tessaly
