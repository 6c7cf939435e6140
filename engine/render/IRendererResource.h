// The renderer's device resources: the interface lives in the runtime (app/RendererResources.h)
// so that cameras, below the renderer, can register too.
#pragma once
#include "engine/runtime/app/RendererResources.h"
