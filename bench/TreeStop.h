// The end of a benchmark that started a plug-in tree: the tree taken down as the program takes its
// own down at its exit (stopped, uninitialised, its jobs shut down, deleted), so that what the
// teardown reports (an object deleted twice, one still referenced, a buffer left) shows in the
// benchmark's output, where its short form's test looks for it.
#pragma once
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/plugins/Plugins.h"

#include <cstdio>

// Takes `root` down (nothing when null) and flushes the output; answers `status`, for a main that
// ends with `return StopTree(root, status);`.
inline int StopTree(Tessaly::Plugins* root, int status = 0)
{
    if (root) {
        root->Stop();
        root->Uninit();
        root->onAllPluginsUninit();
        Tessaly::ShutDownJobs(root);
        root->Delete();
    }
    std::fflush(stdout);
    return status;
}
