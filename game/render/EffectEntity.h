// A short-lived game actor that plays a visual or audible effect: up to 16 resource slots (particle
// systems, meshes, lights, sounds ...) each switched on and off on its own time line, a life that
// may fade out in its last second, two script hooks ("OnInit", "OnEnd") and easing helpers that
// scripts call every frame. Effects are usually stamped out of an EffectEntityTemplate by Spawn
// and leave their scene when their life ends. Main thread only.
#pragma once
#include "game/characters/GameActor.h"

#include <cstdint>

class EffectEntity : public GameActor {
    TESSALY_CLASS(EffectEntity)

public:
    static constexpr int kResourceCount = 16;

    ~EffectEntity() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "EffectEntity"; }
    // Whether a scene save writes the effect: its "Saveable" attribute.
    bool IsSaveable() const override { return Saveable; }

    // A new effect of the template's ObjectType (a plain effect for any other object), volatile,
    // named "ZTemp<prefix>/<ticks>_<random>" ("Effect" for a null prefix), in the current scene,
    // the template applied. A template instance stands for its master. Null for a null object or
    // a class that is no effect entity (nothing is created then).
    static EffectEntity* Spawn(Tessaly::PluginNode* effectTemplate, const char* prefix);
    // The effect template master of that name in any started resource manager; null when none is.
    static Tessaly::PluginNode* FindTemplate(const char* name);

    // The per-frame step: life cap, life and fade, OnInit, the slots' time lines and Progress.
    void Tick() override;
    // Activation 2, the entity's own entry, then the start when not active and StartEnabled.
    void OnAddToScene() override;
    // Runs OnEnd, then the entity's own leave (the slots' instances detach).
    void OnRemoveFromScene() override;
    // Kind 3: a mesh bullet reached a shield effect; kind 5: the size of a "Spherical" template.
    int32_t OnMessage(int32_t kind, void* record, void* extra) override;

    // TotalLifeTime and LifeTime take the value; an inactive effect restarts.
    void SetTotalLifeTime(float seconds);
    // Begins the effect again (Reset).
    void Restart();
    // Not testing, slots off, the whole life again, elapsed 0, active; not stopping.
    void Reset();
    // Slots off and the life shortened to at most `seconds`; nothing once the effect left its scene.
    void Stop(float seconds);
    // Binds the resource (a master as a new instance) into slot `index`, switched off.
    void SetResourceValue(int index, Tessaly::PluginNode* resource);
    // Applies the template (or none for null; a template instance stands for its master) and keeps
    // it in "Template".
    void SetTemplateObject(Tessaly::PluginNode* effectTemplate);
    // Switches the object of slot `index` on or off (sound, light or "Enabled").
    void SetSlotEnabled(int index, bool on);

    // Left its scene (its life ended, or it was stopped and removed).
    bool HasEnded() const { return m_removedFromScene; }
    bool IsEffectRunning() const { return EffectActive; }
    // Set by Stop, cleared by Reset.
    bool IsStopping() const { return m_stopping; }
    // The template master the effect was made from; null when none.
    Tessaly::PluginNode* GetTemplateMaster() const;

    void SetEffectActiveCB(const SValue& value, int index);
    void SetTotalLifeTimeCB(const SValue& value, int index);
    void ResetCB(const SValue& value, int index);
    void SetTemplateCB(const SValue& value, int index);
    void OnResourceChangedCB(const SValue& value, int index);

    SValue Stop_f(int argc, SValue* argv);
    SValue RotateYLinear_f(int argc, SValue* argv);
    SValue RotateYIn_f(int argc, SValue* argv);
    SValue RotateYOut_f(int argc, SValue* argv);
    SValue RotateYInOut_f(int argc, SValue* argv);
    SValue ScaleLinear_f(int argc, SValue* argv);
    SValue ScaleIn_f(int argc, SValue* argv);
    SValue ScaleOut_f(int argc, SValue* argv);
    SValue ScaleInOut_f(int argc, SValue* argv);
    SValue TimeLinear_f(int argc, SValue* argv);
    SValue TimeIn_f(int argc, SValue* argv);
    SValue TimeOut_f(int argc, SValue* argv);
    SValue TimeInOut_f(int argc, SValue* argv);
    SValue CreateGroundMesh_f(int argc, SValue* argv);

    // Microseconds since the effect (re)started.
    int64_t ElapsedMicroseconds = 0;
    // Above 0: caps TotalLifeTime at the next tick (owners write it: shields, bullets ...).
    float MaxLifeTime = -1.0f;
    // Elapsed seconds / LifeTime in [0, 1]; what the easing helpers read.
    float Progress = 0.0f;
    // The end of life neither removes nor ends the entity (its owner does).
    bool KeepOnEnd = false;
    bool EffectActive = false;
    bool StartEnabled = true;
    bool Saveable = false;
    // Remaining life in seconds; negative: endless.
    float LifeTime = -1.0f;
    bool FadeDeath = true;
    // Carriers recompute the world transform at once after moving the effect.
    bool StrongAttach = false;
    float TotalLifeTime = -1.0f;
    bool Test = false;
    EngineString OnInit;
    EngineString OnEnd;
    Tessaly::PluginNode* Template = nullptr;
    Tessaly::PluginNode* Resource[kResourceCount] = {};
    float StartTime[kResourceCount] = {};
    float EndTime[kResourceCount] = {};
    // Written by the character that carries the effect while it fades out.
    float FadeFactor = 1.0f;

protected:
    // Leaves the current scene (volatile or ordinary removal).
    void LeaveScene();
    void SetAllSlotsEnabled(bool on);

private:
    void FadeSlots(float fade, bool lastSecondBegins);
    void RunSlotTimeLines(float previous, float now);
    SValue EaseRotateY(int argc, SValue* argv, float (*ease)(float));
    SValue EaseScale(int argc, SValue* argv, float (*ease)(float));
    // The instance of slot `argv[2]` or the entity itself (see the easing helpers); null for none.
    Tessaly::Scriptable* EasingTarget(int argc, SValue* argv);

    bool m_stopping = false;
};
