// A script file that the game names by resource (an objective's, a trigger's, the render script),
// managed by the script manager; its text exists while it is loaded. The Lua flavour reads the
// file on a loader thread and reloads it when its FileName changes.
#pragma once
#include "engine/resource/Resource.h"
#include "engine/script/ScriptRequest.h"

#include <string>

namespace Tessaly {

class Script : public Resource {
    TESSALY_CLASS(Script)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "ScriptBase"; }
    const char* GetInstanceTypeKey() const override { return "ScriptInstance"; }
    // Called after FileName changed; the base does nothing.
    virtual void OnFileNameChanged() {}

    // Stores the new name as text and calls OnFileNameChanged.
    void SetFileNameCB(const SValue& value, int index);
    // The Lua source; empty until loaded and after unloading. Read on the main thread while loaded.
    const std::string& GetText() const { return text_; }
    // A compiled chunk to run instead of the text; loading leaves it null.
    const ScriptChunk* GetChunk() const { return chunk_; }

    // The script file's path as the file system knows it.
    EngineString FileName;
    // Runs of this script are coroutines that may sleep.
    bool Yieldable = false;

protected:
    std::string text_;
    const ScriptChunk* chunk_ = nullptr;
};

class ScriptLUA : public Script {
    TESSALY_CLASS_AS(ScriptLUA, "Script")

public:
    const char* GetTypeName() const override { return "ScriptLUA"; }
    // Loader thread: reads the whole file named by FileName (a missing or empty file gives an
    // empty text), then finishes as every resource does.
    bool onLoad() override;
    bool onUnload() override;
    // Reloads the script.
    void OnFileNameChanged() override;
};

} // namespace Tessaly
