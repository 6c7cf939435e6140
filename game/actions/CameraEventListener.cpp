/*
 * Runs camera event texts as scripts; the counted reference, taken at construction and returned at
 * destruction, keeps the character valid as their context, and a null character is simply not
 * counted.
 */
#include "game/actions/CameraEventListener.h"

#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"

namespace Actions {

CameraEventListener::CameraEventListener(Character* character) : character_(character)
{
    if (character_)
        character_->AddRef();
}

CameraEventListener::~CameraEventListener()
{
    if (character_)
        character_->Release();
}

void CameraEventListener::OnEvent(const char* text)
{
    Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance();
    if (scripts && text)
        scripts->DoString(text, character_, true, 0.0f);
}

} // namespace Actions
