// Stand-in for the turret until turrets are built: a character registered under "Turret" that
// carries its TurretType and nothing more. Main thread.
#pragma once
#include "game/characters/Character.h"

class Turret : public Character {
    TESSALY_CLASS(Turret)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Turret"; }

    // Stores the turret type.
    void SetTurretTypeValue(int32_t type) { TurretType = type; }
    void SetTurretTypeCB(const Tessaly::SValue& value, int index);

    int32_t TurretType = 0;
};
