// A load that keeps the resource loader busy (its onLoad fails) until the test lets it finish:
// registered by a session's RegisterMore, made with Plugins::CreateByTypeKey("HeldLoad").
#pragma once
#include "engine/resource/ILoadable.h"

#include <atomic>

namespace MenuTest {

class HeldLoad : public Tessaly::ILoadable {
    TESSALY_CLASS(HeldLoad)

public:
    bool onLoad() override { return released.load(); }
    std::atomic<bool> released{false};
};

} // namespace MenuTest
