// The list behind the recorded stand-ins of things gameplay places in the world (blood particles,
// ground meshes, floating texts) until the subsystems that draw them exist: each
// placement is kept in order so that the code placing them can be checked. Main thread only.
#pragma once
#include "engine/runtime/memory/BoundedRecord.h"

#include <vector>

template <typename Record>
class RecordedPlacements {
public:
    // Past this many placements the older half is forgotten: every hit places one.
    static constexpr std::size_t kMaxPlaced = 4096;
    // Adds the record to the scene as a volatile object (recorded here).
    static void Place(const Record& record) { Tessaly::AppendBounded(List(), record, kMaxPlaced); }
    static const std::vector<Record>& GetPlaced() { return List(); }
    static void ClearPlaced() { List().clear(); }

private:
    static std::vector<Record>& List()
    {
        static std::vector<Record> list;
        return list;
    }
};
