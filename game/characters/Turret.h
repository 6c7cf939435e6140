// A deployable gun: a character of creature type 22 that stays where it was put down, turns only
// within 45 degrees either side of the direction it was placed in (ForwardYaw) and carries one of
// the five turret weapons ("Turret/<type name>"). Its still base is a mesh in the first misc slot;
// while the game is played, its team mates see a 90-degree placement marker on the ground under it.
// Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/characters/Character.h"

class Turret : public Character {
    TESSALY_CLASS(Turret)

public:
    // The values of "TurretType", null-ended.
    static const char* const kTurretTypeNames[];
    static constexpr int32_t kTurretTypeCount = 5;
    // How far (degrees) the turret may turn away from ForwardYaw.
    static constexpr float kAimLimit = 45.0f;
    // Half the side of the placement marker.
    static constexpr float kMarkerHalfSize = 4.0f;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Turret"; }

    // "TurretType" from a name of the list or a number; a value outside 0-4 changes nothing. The
    // weapon "Turret/<name>" is equipped unless it is held already (none when it is missing).
    void SetTurretType(const Tessaly::SValue& value);
    void SetTurretTypeValue(int32_t type);
    void SetTurretTypeCB(const Tessaly::SValue& value, int index);

    // Entering the scene: creature type 22, the character's entry, the base mesh, the bounding
    // box, the weapon of the type, the team materials and ForwardYaw from the rotation.
    void OnAddToScene() override;
    // The character's tick; then, in play, the base held still and the marker for the local team.
    void Tick() override;
    // The appearance refresh: the team materials with the actions restarted.
    void OnModelChanged(bool restartActions) override { SetTeamMaterials(restartActions); }
    // In team modes the base and weapon models take their material's "_Blue" (odd TeamID) or
    // "_Red" variant; then the model offset, and with `full` the actions restarted.
    void SetTeamMaterials(bool full);
    // The movement step: turning within the limit, the network correction, no walking of its own.
    bool Move(float dt, Tessaly::Vector2& velocity) override { return Aim(dt, velocity); }
    bool Aim(float dt, Tessaly::Vector2& velocity);

    // The marker's colour in a game mode for a team (alpha 1).
    static Tessaly::Vector4 MarkerColour(int32_t gameMode, int32_t teamId);
    // The marker's alpha: 1 alive, 0 dead or once the death has ended, fading during the fade-out.
    float MarkerAlpha();

    float ForwardYaw = 0.0f;
    uint32_t TurretType = 0;

protected:
    float MinimumTurnSquared() const override { return 0.010000001f; }
    float LimitHeading(float heading) const override;

private:
    void QueueMarker();
};
