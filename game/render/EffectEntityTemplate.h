// The resource that describes an effect entity (up to 16 resources with their start and end times,
// or from Version 2 a script text run on the entity), the per-template prototype effects that
// spawning copies, and the instance that lets any entity carry an effect as one of its resources.
// Listed in the user data ("resources/userdata.xml"). Main thread; the prototype map has its own
// re-entrant lock.
#pragma once
#include "engine/resource/EntityResource.h"

#include <cstdint>
#include <string>

class EffectEntity;

class EffectEntityTemplate : public Tessaly::EntityResource {
    TESSALY_CLASS(EffectEntityTemplate)

public:
    static constexpr int kResourceCount = 16;

    void RegisterMembers(const char* key) override;
    // A template that goes takes its prototype with it.
    void Delete() override;
    const char* GetTypeName() const override { return "EffectEntityTemplate"; }
    const char* GetInstanceTypeKey() const override { return "EffectEntityTemplateInstance"; }
    // For an instance holding an effect: the effect's segment test; false otherwise.
    bool IntersectSegment(const Tessaly::EntityResourceInstance* instance, const Tessaly::Vector3& start,
                          const Tessaly::Vector3& end, float* t) const override;

    // Copies the template into the effect through its prototype (built on first use); while
    // prototypes are built, or without one, the direct form.
    static void ApplyTemplate(EffectEntityTemplate* effectTemplate, Tessaly::PluginNode* entity);
    // A prototype for every template of the user data (made at the game's first running frame).
    static void BuildPrototypes();
    // Releases and deletes every prototype.
    static void ClearPrototypes();
    // The prototype kept for that template; null when none is.
    static EffectEntity* FindPrototype(const EffectEntityTemplate* effectTemplate);
    static bool IsBuildingPrototypes();
    // The "Data" text as it runs: inside brackets single quotes become double quotes; inside a
    // quoted string ';' and line feeds become blanks.
    static std::string RewriteData(const char* data);

    void SetTestCB(const SValue& value, int index);
    void SetResourceCB(const SValue& value, int index);

    bool Saveable = false;
    float LifeTime = -1.0f;
    bool StartEnabled = true;
    bool Test = false;
    Tessaly::PluginNode* Resource[kResourceCount] = {};
    float StartTime[kResourceCount] = {};
    float EndTime[kResourceCount] = {};
    int32_t Version = 1;
    EngineString Data;
    EngineString ObjectType{"EffectEntity"};

private:
    // The Version 1 copy of the attributes, or the Version 2 "Data" run.
    void ApplyDirect(EffectEntity& entity);
};

class EffectEntityTemplateInstance : public Tessaly::TransformableEntityResourceInstance {
    TESSALY_CLASS(EffectEntityTemplateInstance)

public:
    ~EffectEntityTemplateInstance() override;
    const char* GetTypeName() const override { return "EffectEntityTemplateInstance"; }

    // An effect's own "Template" records where it came from: it spawns nothing there.
    bool CanAttach(Tessaly::Entity* entity) override;
    // Spawns the effect at the owner (unless prototypes are being built).
    void onAttach(Tessaly::Entity* entity) override;
    // Removes the effect from its scene at once.
    void onDetach(Tessaly::Entity* entity) override;
    // The effect follows the owner's moves the same frame; one deleted meanwhile empties the
    // owner's slot that holds this instance.
    void Update() override;

    EffectEntity* GetEffect() const { return m_effect; }

private:
    void DropEffect(bool removeFromScene);

    EffectEntity* m_effect = nullptr;
};
