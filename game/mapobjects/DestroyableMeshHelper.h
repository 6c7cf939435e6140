// Stand-in for the breaker of one destroyable mesh until map actors can break: it records how often
// it was cleared and the collision mask its pieces would take. Main thread only.
#pragma once
#include <cstdint>

class DestroyableMeshHelper {
public:
    // Every piece whole again, the pieces' collision mask kept.
    void Clear() { ++m_clearCount; }
    void SetPieceMask(int32_t mask) { m_pieceMask = mask; }
    // Pieces follow their bodies and fade; nothing to move yet.
    void Update() {}

    int32_t GetClearCount() const { return m_clearCount; }
    int32_t GetPieceMask() const { return m_pieceMask; }

private:
    int32_t m_clearCount = 0;
    int32_t m_pieceMask = 0;
};
