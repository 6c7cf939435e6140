// Camera paths: recorded camera flights read from ".cam" text files (one camera state per
// animation frame plus timed script texts), evaluated at a time, and played through instances
// that advance with the game clock and hand the texts whose time has come to a listener.
//
// The text reader and the evaluation need nothing of the game (CameraPathReader.cpp, its own
// library); loading from the file system and the instances (CameraPathInstances.cpp) read the game
// session's clock. Every instance sits in one global list until DeleteAllCameraPathInstances;
// deleting one only marks it. Main thread only.
#pragma once
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tessaly {

// A frame of a path, and what evaluating one gives.
struct CameraState {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    // Field of view in degrees.
    float fov = 0.0f;
    // Unit viewing direction.
    Vector3 direction{0.0f, 0.0f, 1.0f};
    // Unit up direction.
    Vector3 up{0.0f, 1.0f, 0.0f};
};

} // namespace Tessaly

// What an instance hands the text of each action whose time has come.
class CameraPathEventListener {
public:
    virtual ~CameraPathEventListener() = default;
    virtual void OnEvent(const char* text) = 0;
};

class CameraPath;

struct CameraPathInstance {
    // Not owned.
    CameraPath* path = nullptr;
    CameraPathEventListener* listener = nullptr;
    // Seconds played.
    float time = 0.0f;
    Tessaly::CameraState state;
    // The game clock (microseconds) at the last step.
    uint64_t lastClock = 0;
    uint8_t ownsListener = 1;
    // Our own: a number (never 0) that fits an action's handler word, and the mark that
    // DeleteCameraPathInstance leaves on an instance that stays listed.
    uint32_t id = 0;
    bool deleted = false;

    float GetDuration() const;
};

class CameraPath {
public:
    struct Action {
        float time = 0.0f;
        std::string text;
        // An action whose time or text no line gave never runs.
        bool hasTime = false;
        bool hasText = false;
    };

    // Frames / frames per second, set after loading.
    float duration = 0.0f;
    std::vector<Tessaly::CameraState> frames;
    // In file order; their times should not decrease.
    std::vector<Action> actions;

    // Reads ".cam" text into the path: the frames are appended, the actions replaced, the duration
    // set. False, with the path untouched and `error` saying why, for an empty text or one without
    // a positive "Fps=" before its times list or by its end. Numbers are read in the C locale.
    static bool ReadCameraPath(CameraPath& path, std::string_view text, std::string* error = nullptr);
    // The state at `time`: the origin, identity rotation and fov 0 without frames; the last frame
    // whole from the last frame on; otherwise the blend of the two frames around it, its rotation
    // from the blended direction and up. Times before 0 give the first frame.
    static Tessaly::CameraState Evaluate(const CameraPath& path, float time);

    // Reads the named file whole through the file system; false (the path untouched) when it is
    // missing, empty or refused, with an error naming the file for a refused one.
    static bool LoadCameraPath(CameraPath* path, const char* name);
    // A new listed instance of `path` at time 0, owning `listener`; null (the listener deleted)
    // without a path.
    static CameraPathInstance* CreateCameraPathInstance(CameraPath* path, CameraPathEventListener* listener);
    // One step: 0.01 s on the first, then the game clock's advance; the actions whose time lies in
    // [time, time + step] run in list order; then the state at the new time.
    static void UpdateCameraPathInstance(CameraPathInstance* instance);
    // Marks a listed instance deleted (it stays listed, with its listener); logs an error for one
    // that is not listed.
    static void DeleteCameraPathInstance(CameraPathInstance* instance);
    // Frees every listed instance and the listeners they own; the list is empty after.
    static void DeleteAllCameraPathInstances();
    // The listed instance of that id that is not marked deleted; null for 0 and for others.
    static CameraPathInstance* FindInstance(uint32_t id);
    static std::size_t CountInstances();
};
