// Stand-ins for effect entities until effects exist: an effect template that only carries the
// life of the effects made from it ("LifeTime", seconds), and the effect entity that Spawn makes
// from a template, named "ZTemp<prefix>/<ticks>_<random>" and handed to the current scene. An effect
// applies a pending total life at its next update, counts its remaining life down in LifeTime and
// leaves its scene once its life is over (it has then finished); Stop shortens the life, Restart
// begins it again and marks it running. A life cap above 0 bounds its total life. It keeps the
// template instance it came from, the resources it shows ("Resource", four slots), a fade factor
// and whether it follows its owner strictly.
// Main thread only.
#pragma once
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "game/characters/GameActor.h"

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
    // An always-active effect showing `resource` (any resource or instance, kept as its template)
    // for `life` seconds, added to the current scene; null without a resource or a scene.
    static EffectEntity* SpawnResource(Tessaly::PluginNode* resource, const char* prefix, float life);
    // Spawn, then turned and placed, its total life `life` seconds from its next update; null
    // without a template or a scene.
    static EffectEntity* SpawnPlaced(Tessaly::PluginNode* templateResource, const char* prefix,
                                     const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation, float life);

    static constexpr int kResourceCount = 4;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "EffectEntity"; }
    // "Resource"[index]: an entity resource or instance of one is bound there (a master as a new
    // instance); anything else empties the element.
    void SetResourceCB(const Tessaly::SValue& value, int index);
    // Advances the effect by the application's frame time.
    void Tick() override;
    ~EffectEntity() override;
    // Leaving its scene the effect lets its template go: a template instance must not outlive the
    // master that the end of the run frees, and an effect out of its scene needs it no more.
    void OnRemoveFromScene() override;
    // Applies a pending total life, ages the effect and ends it once its life is over.
    void Advance(float seconds);
    bool HasEnded() const { return m_ended; }
    // The effect template master listed under `name` by any started resource manager; null when
    // none is.
    static Tessaly::PluginNode* FindTemplate(const char* name);
    // The effect ends within `seconds` (never later than it would have); it is stopping from now.
    void Stop(float seconds);
    // Age 0, the whole life again, not stopping, running.
    void Restart();
    // Set by Restart, cleared when the effect ends.
    bool IsEffectRunning() const { return m_effectRunning; }
    bool IsStopping() const { return m_stopping; }
    // The master the effect was spawned from; null when it has none.
    Tessaly::PluginNode* GetTemplateMaster() const;

    // What the effect shows: the instances bound into "Resource"; null when empty.
    Tessaly::PluginNode* Resource[kResourceCount] = {};
    // Remaining life in seconds.
    float LifeTime = 0.0f;
    float TotalLifeTime = 0.0f;
    // Rebuild the world matrix as soon as the owner moves the effect.
    bool StrongAttach = false;
    float FadeFactor = 1.0f;
    // The template instance the effect was spawned from (holds a reference); null when none.
    Tessaly::PluginNode* m_template = nullptr;
    bool m_stopping = false;
    // Applied at the next update when not negative.
    float m_pendingTotalLifeTime = -1.0f;
    float m_age = 0.0f;
    bool m_ended = false;
    // Above 0: the most seconds the effect's total life may last (weapons and power-ups write 5.0);
    // -1 or less: no cap.
    float m_lifeCap = -1.0f;
    bool m_effectRunning = false;
};
