// The renderer's reflected attribute callbacks and script methods.
#include "engine/render/Renderer.h"

#include "engine/render/RenderTexture.h"

#include <cstring>

namespace Tessaly {

namespace {

Scriptable* ObjectOf(int argc, SValue* argv, int index)
{
    return argc > index && argv[index].Type() == TYPE_OBJECT ? argv[index].GetObject() : nullptr;
}

RenderTexture* TargetOf(int argc, SValue* argv, int index)
{
    // A cast of null stays null, so a missing argument, a non-object and an object of another
    // class all give the same result.
    return dynamic_cast<RenderTexture*>(ObjectOf(argc, argv, index));
}

} // namespace

void Renderer::SetClearColorCB(const SValue& value, int)
{
    SetClearColorValue(value);
}

void Renderer::SetFogOptionsCB(const SValue& value, int)
{
    // One vector carries both ranges: (10, 200, 0, 50) sets fog start 10 and end 200, then
    // vertical fog full at 0 and begin at 50.
    const Vector4 options = value.ToVector4();
    SetFogRange(options.x, options.y);
    SetVerticalFogRange(options.z, options.w);
}

void Renderer::SetFogColorCB(const SValue& value, int)
{
    SetFogColor(value.ToVector4());
}

void Renderer::SetFogEnabled(bool enabled)
{
    // The fog setters mark their group without comparing, so setting the same value again still
    // marks it.
    FogEnabled = enabled;
    Changed |= GROUP_FIXED_FUNCTION;
}

void Renderer::SetVerticalFogEnabled(bool enabled)
{
    VerticalFogEnabled = enabled;
    Changed |= GROUP_FIXED_FUNCTION;
}

void Renderer::SetFogColor(const Vector4& color)
{
    FogColor = color;
    Changed |= GROUP_FIXED_FUNCTION;
}

void Renderer::SetVerticalFogColor(const Vector4& color)
{
    VerticalFogColor = color;
    Changed |= GROUP_FIXED_FUNCTION;
}

void Renderer::SetFogRange(float start, float end)
{
    FogOptions.x = start;
    FogOptions.y = end;
    Changed |= GROUP_FIXED_FUNCTION;
}

void Renderer::SetVerticalFogRange(float full, float begin)
{
    FogOptions.z = full;
    FogOptions.w = begin;
    Changed |= GROUP_FIXED_FUNCTION;
}

void Renderer::SetForceWireframeCB(const SValue& value, int)
{
    // The field has to be set first because SetFillMode reads it: with -1 the override is off and
    // 0 is stored, with any other value SetFillMode replaces its argument by this field.
    ForceWireframe = value.ToInt();
    if (ForceWireframe == -1)
        SetFillMode(0);
    else
        SetFillMode(ForceWireframe != 0);
}

void Renderer::SetForceCullModeCB(const SValue& value, int)
{
    SetForceCullMode(value);
}

void Renderer::SetForceDepthWriteCB(const SValue& value, int)
{
    SetForceDepthWrite(value);
}

void Renderer::SetInvertFrontFaceCB(const SValue& value, int)
{
    SetInvertFrontFace(value.ToBool());
}

void Renderer::SetMaxShaderModelCB(const SValue& value, int)
{
    SetMaxShaderModel(value);
}

void Renderer::SetRenderScriptCB(const SValue& value, int)
{
    SetRenderScript(value);
}

SValue Renderer::SetClearColor_f(int argc, SValue* argv)
{
    if (argc >= 1)
        SetClearColorValue(argv[0]);
    return SValue();
}

SValue Renderer::SetColorWrite_f(int argc, SValue* argv)
{
    // Without an argument the mode is 0. Only the low 8 bits survive, so 256 also becomes 0.
    SetColorWrite(uint8_t(argc >= 1 ? argv[0].ToInt() : 0));
    return SValue();
}

SValue Renderer::Nothing_f(int, SValue*)
{
    return SValue();
}

SValue Renderer::SetRenderTarget_f(int argc, SValue* argv)
{
    RenderTexture* target = TargetOf(argc, argv, 0);
    // A negative index turns into a huge unsigned one, which SetRenderTarget rejects with a log
    // entry.
    uint32_t index = argc > 1 ? uint32_t(argv[1].ToInt()) : 0;
    uint8_t slice = uint8_t(argc > 2 ? argv[2].ToInt() : 0);
    // No usable texture means the default target for index 0, but an empty slot for the other
    // indices. The slice argument is dropped when the default is chosen.
    if (!target && index == 0)
        SetRenderTarget(DefaultTarget(), 0, 0);
    else
        SetRenderTarget(target, index, slice);
    return SValue();
}

SValue Renderer::SetDepthTarget_f(int argc, SValue* argv)
{
    // Absent or empty: null; anything but an object: the default depth target.
    RenderTexture* target = nullptr;
    // An object that is not a render texture also ends up as null here, because TargetOf fails its
    // cast. The default target is exchanged for the default depth texture inside SetDepthTarget.
    if (argc >= 1 && !argv[0].IsVoid())
        target = argv[0].Type() == TYPE_OBJECT ? TargetOf(argc, argv, 0) : DefaultTarget();
    SetDepthTarget(target, 0);
    return SValue();
}

SValue Renderer::ClearTarget_f(int argc, SValue* argv)
{
    // Only the low byte of the argument is passed on, so 257 arrives as 1.
    ClearTarget(argc >= 1 ? uint32_t(argv[0].ToInt()) & 0xFF : 0);
    return SValue();
}

SValue Renderer::ClearDepth_f(int, SValue*)
{
    ClearDepthStencil(true, false);
    return SValue();
}

SValue Renderer::ClearStencil_f(int, SValue*)
{
    ClearDepthStencil(false, true);
    return SValue();
}

SValue Renderer::ClearDepthStencil_f(int, SValue*)
{
    ClearDepthStencil(true, true);
    return SValue();
}

SValue Renderer::Render_f(int, SValue*)
{
    if (MainScene)
        MainScene->Render();
    return SValue();
}

SValue Renderer::SetTexture_f(int argc, SValue* argv)
{
    if (argc < 2)
        return SValue();
    auto* texture = dynamic_cast<BaseTexture*>(ObjectOf(argc, argv, 1));
    // The texture is asked for before it is bound. A second argument that is no texture gives
    // null, which unbinds the unit.
    if (texture)
        texture->RequestUse();
    // A negative unit becomes a large unsigned number and is refused by the range check in
    // SetTexture.
    SetTexture(uint32_t(argv[0].ToInt()), texture);
    return SValue();
}

SValue Renderer::ResolveTo_f(int argc, SValue* argv)
{
    ResolveTo(TargetOf(argc, argv, 0));
    return SValue();
}

SValue Renderer::SetVertexShader_f(int, SValue*)
{
    return SValue();
}

SValue Renderer::SetPixelShader_f(int, SValue*)
{
    return SValue();
}

SValue Renderer::SetBlendMode_f(int argc, SValue* argv)
{
    if (argc < 1 || argv[0].Type() != TYPE_STRING)
        return SValue();
    EngineString text = argv[0].ToString();
    // The position in this table is the mode code, so "Add" sets 2 and the order must not change.
    // The match is case-sensitive, and an unknown name leaves the current mode alone.
    const char* names[] = {"Replace", "Blend", "Add"};
    for (int32_t mode = 0; mode < 3; ++mode)
        if (std::strcmp(text.c_str(), names[mode]) == 0)
            SetBlendMode(mode);
    return SValue();
}

} // namespace Tessaly
