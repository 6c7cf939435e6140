// One requested run of script text or a compiled chunk: its context ("this" while it runs), its
// delay, and for a run that may sleep the coroutine that carries it between frames.
#pragma once
#include <cstdint>
#include <string>

struct lua_State;

namespace Tessaly {

class PluginNode;

// A compiled chunk to load instead of text.
struct ScriptChunk {
    const uint8_t* bytes;
    uint32_t length;
};

class ScriptRequest {
public:
    // Takes a reference on the context (when there is one).
    ScriptRequest(const char* text, const ScriptChunk* chunk, PluginNode* context, float delay, bool yieldable);
    // A copy takes one more reference on the context and shares the coroutine and its registry
    // reference, so that a copy continues the same run.
    ScriptRequest(const ScriptRequest& other);
    ScriptRequest& operator=(const ScriptRequest& other);
    ~ScriptRequest();

    PluginNode* context = nullptr;
    std::string text;
    const ScriptChunk* chunk = nullptr;
    // The coroutine of a yieldable request, the main state for a plain one; null until first run.
    lua_State* thread = nullptr;
    // Seconds left before the request runs or resumes.
    float delay = 0.0f;
    bool yieldable = false;
    // Registry reference that keeps the coroutine alive between resumes; 0 for none.
    int threadRef = 0;
};

} // namespace Tessaly
