// The party record's frame step: where the players of slots 0-3 are, weighted by their depth in
// front of the game camera.
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/world/GameCameras.h"

#include <algorithm>
#include <cmath>

using Tessaly::Vector3;

namespace {

// A player about this deep in front of the camera weighs nothing.
constexpr float kNeutralDepth = 45.0f;
// A dead player's substitute lies this far off (x and z) from where it is taken.
constexpr float kSubstituteOffset = 0.05f;
constexpr float kPartyBound = 100000.0f;

} // namespace

void Game::TrackParty()
{
    if (playerCount_ < 1 || !camera_)
        return;
    Player* live[kPlayerSlots] = {};
    for (int i = 0; i < kPlayerSlots; ++i)
        live[i] = slots_[i].GetPlayer();
    const Vector3 offset{kSubstituteOffset, 0.0f, kSubstituteOffset};
    for (int i = 0; i < kPlayerSlots; ++i) {
        if (live[i]) {
            party_.lastKnown[i] = live[i]->Pos;
            party_.seen[i] = 1;
        } else if (party_.seen[i]) {
            if (cameraNode_) {
                party_.lastKnown[i] = cameraNode_->GetLookTarget() + offset;
            } else {
                for (int next : {(i + 1) & 3, (i + 2) & 3})
                    if (live[next]) {
                        party_.lastKnown[i] = live[next]->Pos + offset;
                        break;
                    }
            }
        }
    }
    party_.previousCentre = party_.centre;
    const Vector3& forward = camera_->GetViewForward();
    const Vector3& eye = camera_->Pos;
    Vector3 weighted{0.0f, 0.0f, 0.0f};
    Vector3 low{kPartyBound, kPartyBound, kPartyBound};
    Vector3 high{-kPartyBound, -kPartyBound, -kPartyBound};
    float weights = 0.0f;
    float forwardX = 0.0f;
    float forwardZ = 0.0f;
    int count = 0;
    for (Player* player : live) {
        if (!player)
            continue;
        const Vector3 p = player->Pos;
        const Vector3 d = p - eye;
        const float w = std::fabs(kNeutralDepth - (forward.x * d.x + forward.y * d.y + forward.z * d.z));
        weights += w;
        weighted = weighted + p * w;
        forwardX += player->m_forward.x;
        forwardZ += player->m_forward.y;
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        ++count;
    }
    if (count == 0)
        return;
    party_.forwardX = forwardX / float(count);
    party_.forwardZ = forwardZ / float(count);
    party_.centre = (low + high) * 0.5f;
    // Every player exactly at the neutral depth weighs nothing: the centre stands in.
    party_.position = weights > 0.0f ? weighted * (1.0f / weights) : party_.centre;
}
