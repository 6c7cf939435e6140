// Stand-ins for effect entities until effects exist: an effect template that only carries the
// life of the effects made from it ("LifeTime", seconds), and the effect entity that Spawn makes
// from a template, named "ZTemp<prefix>/<ticks>_<random>" and handed to the current scene. An effect
// applies a pending total life at its next update and leaves its scene once its life is over.
// Main thread only.
#pragma once
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "game/core/GameActor.h"

class EffectEntityTemplate : public Tessaly::Resource {
    TESSALY_CLASS(EffectEntityTemplate)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "EffectEntityTemplate"; }
    const char* GetInstanceTypeKey() const override { return "EffectEntityTemplateInstance"; }

    float LifeTime = 5.0f;
};

class EffectEntityTemplateInstance : public Tessaly::ResourceInstance {
    TESSALY_CLASS(EffectEntityTemplateInstance)

public:
    const char* GetTypeName() const override { return "EffectEntityTemplateInstance"; }
};

class EffectEntity : public GameActor {
    TESSALY_CLASS(EffectEntity)

public:
    // An always-active effect living as long as the template (a master or an instance of one)
    // says, added to the current scene; null without a template or a scene.
    static EffectEntity* Spawn(Tessaly::PluginNode* templateResource, const char* prefix);

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "EffectEntity"; }
    // Advances the effect by the application's frame time.
    void Tick() override;
    // Applies a pending total life, ages the effect and ends it once its life is over.
    void Advance(float seconds);
    bool HasEnded() const { return m_ended; }

    float LifeTime = 0.0f;
    float TotalLifeTime = 0.0f;
    // Applied at the next update when not negative.
    float m_pendingTotalLifeTime = -1.0f;
    float m_age = 0.0f;
    bool m_ended = false;
};
