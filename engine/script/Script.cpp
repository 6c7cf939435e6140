/*
 * Loads the source text of Lua scripts and replaces it when the file name is set. SetFileNameCB
 * stores the new name before calling the hook, because the Lua flavour reloads there from
 * FileName. Unloading drops the text.
 */
#include "engine/script/Script.h"

#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "engine/script/LuaSandbox.h"

namespace Tessaly {

void Script::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    Declare(key, "FileName", FileName, &Script::SetFileNameCB);
    Declare(key, "Yieldable", Yieldable);
}

void Script::SetFileNameCB(const SValue& value, int)
{
    FileName = value.ToString();
    OnFileNameChanged();
}

bool ScriptLUA::onLoad()
{
    std::string text;
    FileSystem* fileSystem = FileSystem::Instance();
    if (File* file = fileSystem ? fileSystem->OpenFile(FileName.c_str(), 0) : nullptr) {
        // A file that opens but has no data leaves the text empty, and the load goes on.
        if (file->GetData())
            text.assign(reinterpret_cast<const char*>(file->GetData()), file->GetLength());
        file->Delete();
    }
    // A refused chunk does not stop the load: the script still finishes through Resource::onLoad,
    // with empty text.
    if (LuaSandbox::IsBinaryChunk(text.data(), text.size())) {
        TESSALY_LOG_ERROR("'%s' is a precompiled Lua chunk; it is refused, scripts are run from text only.",
                          FileName.c_str());
        text.clear();
    }
    text_ = std::move(text);
    chunk_ = nullptr;
    m_idleTime.store(0.0f);
    return Resource::onLoad();
}

bool ScriptLUA::onUnload()
{
    text_.clear();
    m_idleTime.store(0.0f);
    return ILoadable::onUnload();
}

void ScriptLUA::OnFileNameChanged()
{
    Reload();
}

} // namespace Tessaly
