// One use of a Script resource, bound into an owner's attribute; the Lua flavour runs the master
// script's text with the owner as "this".
#pragma once
#include "engine/resource/ResourceInstance.h"

namespace Tessaly {

class ScriptInstance : public ResourceInstance {
    TESSALY_CLASS(ScriptInstance)

public:
    const char* GetTypeName() const override { return "ScriptInstanceBase"; }
    // Runs the master script; the base does nothing.
    virtual void Run() {}
};

class ScriptInstanceLUA : public ScriptInstance {
    TESSALY_CLASS_AS(ScriptInstanceLUA, "ScriptInstance")

public:
    const char* GetTypeName() const override { return "ScriptInstanceLUA"; }
    // DoString(the master's text, the owner as context, not yieldable, no delay).
    void Run() override;
};

} // namespace Tessaly
