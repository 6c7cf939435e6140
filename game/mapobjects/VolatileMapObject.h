// Stand-in for the volatile map object until map objects exist: what the level's volatile list
// holds. Its fields come with map objects.
#pragma once

class VolatileMapObject {
public:
    virtual ~VolatileMapObject() = default;
};
