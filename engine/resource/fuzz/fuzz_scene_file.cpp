// Reads arbitrary bytes as the scene file "scenes/fuzz.scene" (a synchronous load), lets the objects
// join in an update and clears the scene again.
#include "FuzzScene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string base;
    Tessaly::Scene& scene = FuzzBase::StartScene(base);
    FuzzBase::WriteFile(base, "scenes/fuzz.scene", data, size);
    scene.Load("fuzz.scene", true);
    scene.Update();
    scene.Clear();
    scene.Update();
    return 0;
}
