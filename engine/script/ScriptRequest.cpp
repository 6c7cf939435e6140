/*
 * Each request object holds its own reference on its context, so copies can be stored and
 * destroyed in any order. The coroutine is shared by plain copying and is not freed here.
 */
#include "engine/script/ScriptRequest.h"

#include "engine/runtime/plugins/PluginNode.h"

namespace Tessaly {

ScriptRequest::ScriptRequest(const char* text_, const ScriptChunk* chunk_, PluginNode* context_, float delay_,
                             bool yieldable_)
    : context(context_), text(text_ ? text_ : ""), chunk(chunk_), delay(delay_), yieldable(yieldable_)
{
    if (context)
        context->AddRef();
}

ScriptRequest::ScriptRequest(const ScriptRequest& other)
    : context(other.context), text(other.text), chunk(other.chunk), thread(other.thread), delay(other.delay),
      yieldable(other.yieldable), threadRef(other.threadRef)
{
    if (context)
        context->AddRef();
}

ScriptRequest& ScriptRequest::operator=(const ScriptRequest& other)
{
    if (this == &other)
        return *this;
    // The new context is referenced before the old one is released: when both are the same object,
    // releasing first could drop its last reference.
    if (other.context)
        other.context->AddRef();
    if (context)
        context->Release();
    context = other.context;
    text = other.text;
    chunk = other.chunk;
    thread = other.thread;
    delay = other.delay;
    yieldable = other.yieldable;
    threadRef = other.threadRef;
    return *this;
}

ScriptRequest::~ScriptRequest()
{
    // threadRef is left alone, since another copy may still resume the coroutine.
    if (context)
        context->Release();
}

} // namespace Tessaly
