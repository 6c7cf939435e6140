// What a colour or depth binding of the renderer holds: a render texture's surface. Stand-in with
// the little the renderer needs until render textures exist; the back end's default targets
// (the back buffer and its depth surface) are the only ones so far.
#pragma once
#include <cstdint>

namespace Tessaly {

class RenderTarget {
public:
    virtual ~RenderTarget() = default;
    // False while the target has no device surface yet; it is then not bound.
    virtual bool IsReady() const { return true; }
    // Asks for the target's loading when it was never loaded, and marks it used.
    virtual void RequestUse() {}
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // The device surface of a slice (cube face; 255 none); 0 when it has none.
    virtual uint32_t GetSurface(uint8_t slice) const = 0;
};

} // namespace Tessaly
