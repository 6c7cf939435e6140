// The plain benchmarks' counterpart of the game's nearest-first search lists: a fixed array of
// indices kept sorted by their squared distances.
#pragma once
#include <utility>

// Keeps `index` at `squared` among the `capacity` nearest found so far (out and distance hold
// `count` of them, nearest first); answers the new count.
inline int KeepNearest(int* out, float* distance, int count, int capacity, int index, float squared)
{
    int at;
    if (count < capacity)
        at = count++;
    else if (squared < distance[count - 1])
        at = count - 1;
    else
        return count;
    out[at] = index;
    distance[at] = squared;
    for (; at > 0 && distance[at] < distance[at - 1]; --at) {
        std::swap(out[at], out[at - 1]);
        std::swap(distance[at], distance[at - 1]);
    }
    return count;
}
