// The graph the path solver searches: states are unsigned numbers, each with its neighbours and
// their step costs, and an estimate of the cost between two states that never exceeds the cheapest
// path (so the search stays optimal). The three operations keep this slot order.
#pragma once
#include <cstdint>
#include <vector>

// One neighbour of a state and the cost of the step to it.
struct StateCost {
    uint32_t state;
    float cost;
};

class PathGraph {
public:
    virtual ~PathGraph() = default;
    // A lower bound of the cost from state a to state b.
    virtual float LeastCostEstimate(uint32_t a, uint32_t b) const = 0;
    // Appends the state's neighbours with their step costs to `list`.
    virtual void AdjacentCost(uint32_t state, std::vector<StateCost>& list) const = 0;
    // Prints the state on standard output (diagnostics).
    virtual void PrintStateInfo(uint32_t state) const = 0;
};
