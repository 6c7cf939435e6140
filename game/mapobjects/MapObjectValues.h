// Small readers the map objects share: the plug-in object a script value holds, and the length of
// the frame being played.
#pragma once
#include "engine/runtime/app/Application.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/plugins/PluginNode.h"

namespace MapObjectValues {

// The plug-in object the value holds; null for any other value.
inline Tessaly::PluginNode* ObjectOf(const Tessaly::SValue& value)
{
    return value.Type() == Tessaly::TYPE_OBJECT ? dynamic_cast<Tessaly::PluginNode*>(value.GetObject()) : nullptr;
}

// The application's frame time in seconds; 0 without an application.
inline float FrameSeconds()
{
    Tessaly::Application* application = Tessaly::Application::Instance();
    return application ? float(application->GetDeltaSeconds()) : 0.0f;
}

} // namespace MapObjectValues
