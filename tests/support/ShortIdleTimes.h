// Makes the idle unloading of textures quick and deterministic while it is alive: every frame adds
// one second to a resource's idle time and the texture manager unloads after two, so a texture that
// nothing marks used unloads within a few of the manager's steps. Puts the application's frame
// time and the manager's delay back when it goes. Main thread; needs a running texture manager.
#pragma once
#include "engine/render/TextureManager.h"

namespace TestSupport {

class ShortIdleTimes {
public:
    ShortIdleTimes() : textures_(Tessaly::TextureManager::Instance()), delay_(textures_->GetUnloadDelay())
    {
        Tessaly::Resource::SetFrameTimeSource(&OneSecond);
        textures_->SetUnloadDelay(2.0f);
    }
    ~ShortIdleTimes()
    {
        textures_->SetUnloadDelay(delay_);
        Tessaly::Resource::SetFrameTimeSource(nullptr);
    }
    ShortIdleTimes(const ShortIdleTimes&) = delete;
    ShortIdleTimes& operator=(const ShortIdleTimes&) = delete;

private:
    static double OneSecond() { return 1.0; }

    Tessaly::TextureManager* textures_;
    float delay_;
};

} // namespace TestSupport
