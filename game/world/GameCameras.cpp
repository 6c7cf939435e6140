/*
 * Drives the game camera from whichever camera node is bound. Binding restarts a blend; the frame
 * update then follows the node, lays the shakes over the resulting position and publishes the
 * forward vector before the base camera updates. When no node is bound, the session's node is
 * fetched again, both by the update and by the script access to node attributes. The in-use flag
 * has to move with the binding, so the old node is released before the new one is marked.
 */
#include "game/world/GameCameras.h"

#include "engine/render/Noise.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

using namespace Tessaly;

namespace {

constexpr float kPausedTimeFactor = 0.01f;
constexpr float kDefaultTurnSeconds = 0.85f;
constexpr float kDefaultShakeSeconds = 0.1f;

CameraNode* SessionGameNode()
{
    Game* game = Game::Instance();
    return game ? game->GetGameCameraNode() : nullptr;
}

// The envelope of a shake at u = Remaining / Duration: 0 when it starts (u = 1), 0.5 when it ends.
float ShakeEnvelope(float u)
{
    // A cubic Bezier curve with control values 0, 1, 1 and 0.5, running as u falls from 1 to 0.
    // Halfway, at u = 0.5, it gives 0.0625 + 0.375 + 0.375 = 0.8125.
    const float v = 1.0f - u;
    return 0.5f * v * v * v + 3.0f * u * v * v + 3.0f * u * u * v;
}

} // namespace

void GameCamera::RegisterMembers(const char* key)
{
    Camera::RegisterMembers(key);
    DeclareMethod(key, "SetCamera", "(STRING, FLOAT)", "VOID", 0, &GameCamera::SetCamera_f);
    DeclareMethod(key, "SetRotation", "(FLOAT, FLOAT)", "VOID", 0, &GameCamera::SetRotation_f);
    DeclareMethod(key, "Shake", "(FLOAT, FLOAT)", "VOID", 0, &GameCamera::Shake_f);
    DeclareMethod(key, "GetCameraNode", "()", "Object", 0, &GameCamera::GetCameraNode_f);
}

void GameCamera::Start()
{
    SetPosition(Vector3{0.0f, 0.0f, 0.0f});
    SetRotation(Quaternion{0.0f, 0.0f, 0.0f, 0.0f});
    m_shakes.clear();
    Camera::Start();
    SetFovCB(SValue(kStartFov), 0);
    SetZFarCB(SValue(kStartFarPlane), 0);
    m_blendFactor = 0.0f;
    m_blendSpeed = 0.0f;
    m_node = nullptr;
    m_shakeClock = 0;
}

// Node and blend state are kept, so the next UpdateCamera goes on following from the origin.
void GameCamera::Reset()
{
    SetPosition(Vector3{0.0f, 0.0f, 0.0f});
    SetRotation(Quaternion{0.0f, 0.0f, 0.0f, 0.0f});
    m_shakes.clear();
}

void GameCamera::PlaceAbove(const Vector3& position)
{
    SetPosition(position);
    // A pitch of a quarter turn takes the view axis (+z) onto (0, -1, 0).
    Quaternion down;
    Quaternion::FromEuler(0.0f, 90.0f, 0.0f, down);
    SetRotation(down);
}

// Does not release the previous node: a caller that replaces one must clear its flag first.
void GameCamera::Bind(CameraNode* node, float speed)
{
    m_node = node;
    if (node)
        node->SetInUse(true);
    m_blendFactor = 0.0f;
    m_blendSpeed = speed;
}

void GameCamera::SetCamera(PluginNode* node, float speed)
{
    auto* cameraNode = node ? CheckedCast<CameraNode>(node) : nullptr;
    if (node && !cameraNode) {
        TESSALY_LOG_ERROR_AT("Tessaly::GameCamera::SetCamera(254)", "Invalid camera node");
        return;
    }
    // Clearing comes before Bind so that selecting the current node again still leaves it marked
    // in use.
    if (CameraNode* current = m_node.Get())
        current->SetInUse(false);
    Bind(cameraNode ? cameraNode : SessionGameNode(), speed);
}

void GameCamera::SetCamera(const char* name, float speed)
{
    if (!name || name[0] == '\0') {
        if (CameraNode* current = m_node.Get())
            current->SetInUse(false);
        Bind(SessionGameNode(), speed);
        return;
    }
    PluginNode* node = nullptr;
    if (SceneManager* scenes = SceneManager::Instance(); scenes && scenes->GetCurrentScene())
        node = scenes->GetCurrentScene()->FindObject(name);
    SetCamera(node, speed);
}

void GameCamera::AddShake(float amplitude, float seconds)
{
    m_shakes.push_back({amplitude, seconds, seconds});
}

void GameCamera::UpdateCamera()
{
    CameraNode* node = m_node.Get();
    // The reference may have gone empty since the last frame. The session's node then takes over
    // with the blend restarted, but at the speed already set.
    if (!node) {
        node = SessionGameNode();
        m_node = node;
        if (node)
            node->SetInUse(true);
        m_blendFactor = 0.0f;
    }
    // Speed 0 means a cut: a factor of 1 makes FollowNode copy the node's pose at once instead of
    // staying at factor 0 forever.
    if (m_blendSpeed == 0.0f)
        m_blendFactor = 1.0f;
    if (!m_sceneCamera) {
        if (node)
            node->SetInUse(false);
        return;
    }
    Application* application = Application::Instance();
    // While time is all but stopped, the pose, the shakes and their clock stand still; the aspect
    // and the base update below still run.
    if (application && application->GetTimeFactor() >= kPausedTimeFactor) {
        if (node)
            FollowNode(*node);
        const int64_t step = application->GetDeltaMicroseconds();
        // The clock drives the noise and must not run backwards, so a negative step adds nothing.
        m_shakeClock += uint64_t(step > 0 ? step : 0);
        // Shakes come after the follow because they offset the position it has just set. Once the
        // blend is over, the next follow overwrites that offset, so it does not build up.
        ApplyShakes(step);
        m_forward = ForwardOf(Rot);
    }
    m_pendingChanges = CHANGE_ALL;
    SetAspectCB(SValue(DisplayAspect()), 0);
    Camera::Update();
}

void GameCamera::FollowNode(CameraNode& node)
{
    // The node moves first, so the camera takes this frame's pose and not the last one's.
    node.Update();
    node.SetInUse(true);
    if (m_blendFactor < 1.0f) {
        // The blend starts from the camera's present pose, not from the pose at the switch, so the
        // steps compound. With the node at 10 and the camera at 0, a factor of 0.25 gives 2.5 and
        // a following 0.5 gives 6.25. The first frame after a switch has factor 0 and leaves the
        // pose unchanged.
        const float f = m_blendFactor;
        SetPosition(Pos + (node.Pos - Pos) * f);
        Quaternion rotation = Rot;
        Quaternion::Normalize(rotation);
        Quaternion target = node.Rot;
        Quaternion::Normalize(target);
        Quaternion::InterpolateAxes(rotation, target, f);
        SetRotation(rotation);
        if (Fov != node.Fov)
            SetFovCB(SValue(Fov + (node.Fov - Fov) * f), 0);
        Application* application = Application::Instance();
        const float dt = application ? float(application->GetDeltaSeconds()) : 0.0f;
        // The speed is in blends per second: 2 completes the factor in half a second. The new
        // factor counts from the next frame.
        m_blendFactor = std::min(f + dt * m_blendSpeed, 1.0f);
        return;
    }
    SetPosition(node.Pos);
    SetRotation(node.Rot);
    Map* map = Map::GetCurrentMap();
    // The map's field of view applies here alone, after the blend; during it the node's own value
    // is the target.
    SetFovCB(SValue(map && map->EnabledFP ? map->CameraFov : node.Fov), 0);
}

void GameCamera::ApplyShakes(int64_t stepMicroseconds)
{
    if (m_shakes.empty())
        return;
    const float clock = float(double(m_shakeClock) * 1e-6);
    const float step = float(double(stepMicroseconds) * 1e-6);
    Vector3 position = Pos;
    for (CameraShake& shake : m_shakes) {
        // A shake of no duration has no envelope: it goes without moving the camera.
        if (shake.Duration > 0.0f) {
            // The noise input mixes the shake's remaining time with the common clock, and the
            // rotated multiples 1, 1.1 and 1.2 give the three axes different samples.
            const float a = shake.Remaining * clock;
            const Vector3 n{Noise::Perlin3Octaves(a, 1.1f * a, 1.2f * a), Noise::Perlin3Octaves(1.1f * a, 1.2f * a, a),
                            Noise::Perlin3Octaves(1.2f * a, a, 1.1f * a)};
            position = position + n * (shake.Amplitude * ShakeEnvelope(shake.Remaining / shake.Duration));
        }
        // Reduced after use, so the first frame has u = 1 and no offset. A shake of 0.1 s at steps
        // of 0.016 s lasts seven frames.
        shake.Remaining -= step;
    }
    SetPosition(position);
    std::erase_if(m_shakes, [](const CameraShake& shake) { return shake.Remaining <= 0.0f; });
}

CameraNode* GameCamera::NodeForMembers()
{
    if (CameraNode* node = m_node.Get())
        return node;
    CameraNode* node = SessionGameNode();
    m_node = node;
    // Factor 1 with speed 0 makes a later UpdateCamera jump to this node without a blend.
    m_blendFactor = 1.0f;
    m_blendSpeed = 0.0f;
    return node;
}

AttributeDescriptor GameCamera::GetDynamicMemberByName(const char* name)
{
    CameraNode* node = NodeForMembers();
    const AttributeDescriptor* found = node && name ? Scriptable::FindAttribute(node, name) : nullptr;
    return found ? *found : AttributeDescriptor();
}

AttributeDescriptor GameCamera::GetDynamicMemberById(int32_t id)
{
    // Called for its binding alone; the descriptor is found by id without the node.
    NodeForMembers();
    const AttributeDescriptor* found = Scriptable::FindAttributeById(id);
    return found ? *found : AttributeDescriptor();
}

SValue GameCamera::GetDynamicMemberValue(int32_t id, int index)
{
    CameraNode* node = NodeForMembers();
    const AttributeDescriptor* found = Scriptable::FindAttributeById(id);
    if (!node || !found)
        return SValue();
    // The id leads to a name, and the value is read from the node under that name.
    return Scriptable::GetAttributeValue(node, found->name.c_str(), index);
}

void GameCamera::SetDynamicMemberValue(int32_t id, const SValue& value, int index)
{
    CameraNode* node = NodeForMembers();
    const AttributeDescriptor* found = Scriptable::FindAttributeById(id);
    if (node && found)
        Scriptable::SetAttributeValue(value, node, found->name.c_str(), index);
}

SValue GameCamera::SetCamera_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    const float speed = argc > 1 ? argv[1].ToFloat() : 1.0f;
    // An object that is no PluginNode casts to null and so selects the session's node.
    if (argv[0].Type() == TYPE_OBJECT)
        SetCamera(dynamic_cast<PluginNode*>(argv[0].GetObject()), speed);
    else
        SetCamera(argv[0].ToStdString().c_str(), speed);
    return SValue();
}

SValue GameCamera::SetRotation_f(int argc, SValue* argv)
{
    CameraNode* node = NodeForMembers();
    // Turns the node, not the camera, which picks up the rotation when it next follows.
    if (node && argc > 0)
        node->SetRotation(argv[0].ToFloat(), argc > 1 ? argv[1].ToFloat() : kDefaultTurnSeconds);
    return SValue();
}

SValue GameCamera::Shake_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    AddShake(argv[0].ToFloat(), argc > 1 ? argv[1].ToFloat() : kDefaultShakeSeconds);
    return SValue();
}

SValue GameCamera::GetCameraNode_f(int, SValue*)
{
    CameraNode* node = m_node.Get();
    return node ? SValue(static_cast<Scriptable*>(node)) : SValue();
}
