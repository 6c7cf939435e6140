// The two behaviours that do nothing: they hold the controller's stack until their end conditions,
// a script or the controller replace them.
#pragma once
#include "game/ai/IBehavior.h"

class BehaviorIdle : public IBehavior {
public:
    explicit BehaviorIdle(AIController* controller) : IBehavior(controller, "Idle") {}
};

class BehaviorRunPeriodicAction : public IBehavior {
public:
    explicit BehaviorRunPeriodicAction(AIController* controller) : IBehavior(controller, "RunPeriodicAction") {}
};
