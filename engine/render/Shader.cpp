/*
 * Keeps a shader's source text together with the flag that says whether there is one, and turns
 * changes of File into a call of Refresh. Text handed in by code counts only while File is empty.
 */
#include "engine/render/Shader.h"

namespace Tessaly {

void Shader::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    Declare(key, "File", File, &Shader::SetFileCB);
    DeclareEnum(key, "Type", Type);
    Declare(key, "bRefresh", bRefresh);
    DeclareMethod(key, "Refresh", "()", "VOID", 0, &Shader::Refresh_f);
}

bool Shader::IsUnused() const
{
    return Resource::IsUnused() && sourceUsers_.load() <= 0;
}

void Shader::SetSource(const char* text)
{
    if (File.Length() != 0)
        return;
    FreeSource();
    if (text)
        StoreSource(text);
}

bool Shader::Bind(const DX9::ShaderVariantKey&, const char* const*)
{
    return true;
}

bool Shader::RequestVariant(const DX9::ShaderVariantKey&, const char* const*, DX9::ShaderProfileKey)
{
    return false;
}

void Shader::SetFileCB(const SValue& value, int)
{
    // The new name is stored first, so that an override of Refresh already sees it.
    File = value.ToString();
    Refresh();
}

SValue Shader::Refresh_f(int, SValue*)
{
    Refresh();
    return SValue();
}

void Shader::StoreSource(std::string text)
{
    source_ = std::move(text);
    hasSource_ = true;
}

void Shader::FreeSource()
{
    source_.clear();
    // clear alone may keep the capacity; this asks for the memory back.
    source_.shrink_to_fit();
    hasSource_ = false;
}

} // namespace Tessaly
