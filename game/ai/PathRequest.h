// The record one controller's path lives in: written by the path solver and the AI manager's path
// pass, read by the steering code and the network. The AI manager owns 200 of them; behaviours that
// plan their own route keep one more each. No lock guards a record: the path task writes it only
// inside the renderer's frame, and the main thread reads it and sets its flags only outside it.
#pragma once
#include <cstdint>

struct PathRequest {
    static constexpr int32_t kMaxSteps = 64;

    // Set by whoever wants a new path at once; cleared when a path is solved for the record.
    uint8_t repathNow = 0;
    // Set when the last solve failed, when the slot was freed, or when the path went stale;
    // cleared by a successful solve.
    uint8_t unusable = 0;
    // 0 to 63.
    int32_t stepCount = 0;
    // Direction codes 0 to 7 of one cell each.
    uint8_t steps[kMaxSteps] = {};
    // Microseconds of the AI manager's clock at the last solve attempt.
    uint64_t solveTime = 0;
    // World units per grid cell.
    float cellSize = 0.0f;
    // The last priority the AI manager computed for the record.
    float priority = 0.0f;
    // World units.
    float length = 0.0f;
    // Centre of the first path cell.
    float startX = 0.0f;
    float startZ = 0.0f;
    // Centre of the cell the last step reaches.
    float endX = 0.0f;
    float endZ = 0.0f;
};
