/*
 * Turns team-mates and objective targets into arrows on the screen's edge and draws them. A caller
 * first gathers the targets, then hands that list to the draw with the frame's matrix and the
 * player's position. The draw places each target through PlaceArrow, which needs no renderer, and
 * keeps the placements in a list parallel to the targets. Passes for icons, arrows and bars then
 * walk both lists, so an index must mean the same target in both. Nothing here is kept between
 * frames.
 */
#include "game/screens/TargetArrows.h"

#include "engine/render/Renderer.h"
#include "game/characters/Character.h"
#include "game/mapobjects/MapActor.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>

namespace Tessaly {

namespace {

constexpr int kArrowIconTexture = 40;
constexpr int kArrowShapeTexture = 41;
constexpr int kArrowBarTexture = 42;
constexpr uint32_t kArrowIconColumns = 32;
constexpr uint32_t kArrowIconRows = 8;
constexpr uint32_t kTeamMateIconOffset = 32;
// Targets of this objective type get health -1, which the draw takes as "no bar", even when the
// target itself has health.
constexpr uint32_t kNoBarObjective = 7;
// Closer targets have no direction to point in.
constexpr float kNearest = 0.01f;
// An arrow has its largest size at this distance and below.
constexpr float kFullSizeDistance = 40.0f;
constexpr float kFullSize = 64.0f;
// Far enough along the direction that the segment from the player crosses the screen's edge.
constexpr float kFarFactor = 10000.0f;
// The arrow stays this share of its size inside the screen.
constexpr float kEdgeMargin = 0.75f;
constexpr float kArrowScale = 1.65f;
constexpr float kQuarterTurn = 1.5707964f;
// The bar: its offset below the arrow and its height as shares of the size; above the arrow when
// it would reach this share of the screen's height.
constexpr float kBarOffset = 0.65f;
constexpr float kBarHeight = 0.25f;
constexpr float kBarFlipLine = 0.89f;
constexpr float kBackDepth = 0.5f;
constexpr float kFillDepth = 0.55f;
constexpr float kFrameDepth = 0.6f;

// Indexed by creature type minus kFirstPlayerType, so the order and the ten entries must match the
// types GetHeroColor lets through. The last entry has zero alpha: an arrow in that colour is
// invisible, while its icon, drawn in white, still shows.
const Vector4 kHeroColours[] = {
    {1.0f, 0.0f, 0.0f, 1.0f},         {0.0f, 0.0f, 1.0f, 1.0f},         {0.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f},         {0.745f, 0.353f, 0.141f, 1.0f}, {0.173f, 0.565f, 0.792f, 1.0f},
    {0.655f, 0.835f, 0.306f, 1.0f}, {0.651f, 0.337f, 0.698f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
};

// The point's normalised device coordinates through the matrix (row vectors).
Vector2 Project(const Matrix4& m, const Vector3& p)
{
    // Row vector times matrix, with the translation in row 3. The division by clip[3] makes the
    // perspective; the depth in clip[2] is not used.
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    return {clip[0] / clip[3], clip[1] / clip[3]};
}

// The point's place on the screen as shares of its width and height, y downward.
Vector2 ScreenShare(const Matrix4& m, const Vector3& p)
{
    const Vector2 n = Project(m, p);
    // Device x and y run from -1 to 1 with y upward. The centre (0, 0) gives (0.5, 0.5), and the
    // top left corner (-1, 1) gives (0, 0).
    return {(n.x + 1.0f) / 2, (1.0f - n.y) / 2};
}

// The z part of the cross product of two flat vectors; it is 0 when they are parallel, which Meet
// relies on.
double Cross(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

// Where the segment a-b meets the segment c-d; false when it does not.
bool Meet(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d, Vector2& at)
{
    // Solves a + t * r = c + u * s; both t and u must lie in 0..1 for the point to be on both
    // segments. With a (1, 1), b (3, 1), c (2, 0), d (2, 2): the denominator is 4, t and u are
    // 0.5, and they meet at (2, 1). Doubles are used because the far end can lie many thousands of
    // pixels away.
    const double rx = double(b.x) - a.x, ry = double(b.y) - a.y;
    const double sx = double(d.x) - c.x, sy = double(d.y) - c.y;
    const double denominator = Cross(rx, ry, sx, sy);
    if (denominator == 0.0)
        return false;
    const double qx = double(c.x) - a.x, qy = double(c.y) - a.y;
    const double t = Cross(qx, qy, sx, sy) / denominator;
    const double u = Cross(qx, qy, rx, ry) / denominator;
    if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0)
        return false;
    // Written only on success, so a caller's value survives a miss.
    at = {float(a.x + t * rx), float(a.y + t * ry)};
    return true;
}

// The first screen edge (top, left, right, bottom) the segment from `from` to `far` crosses;
// `from` itself when it crosses none.
Vector2 EdgePoint(const Vector2& from, const Vector2& far, float w, float h)
{
    const Vector2 edges[4][2] = {{{0.0f, 0.0f}, {w, 0.0f}}, {{0.0f, 0.0f}, {0.0f, h}},
                                 {{w, 0.0f}, {w, h}},       {{0.0f, h}, {w, h}}};
    Vector2 at = from;
    for (const auto& edge : edges)
        if (Meet(from, far, edge[0], edge[1], at))
            return at;
    return from;
}

Vector4 ObjectiveColour(uint32_t objectiveType)
{
    switch (objectiveType) {
    case Objective::TYPE_DESTROY:
    case Objective::TYPE_KILL: return {1.0f, 0.0f, 0.0f, 1.0f};
    case Objective::TYPE_PROTECT:
    case Objective::TYPE_HOLD_AREA:
    case Objective::TYPE_KEEP_ENEMIES_OUT: return {1.0f, 1.0f, 0.0f, 1.0f};
    default: return {1.0f, 1.0f, 1.0f, 1.0f};
    }
}

// A share of health; with no maximum, whole while any is left.
float HealthShare(float health, float maximum)
{
    // Avoids a division by zero: health 5 with maximum 0 gives 1, health 0 gives 0.
    if (maximum <= 0.0f)
        return health > 0.0f ? 1.0f : 0.0f;
    return health / maximum;
}

// A character's or map object's share of health; -1 for anything else.
float TargetHealth(const Entity* target)
{
    if (const auto* character = dynamic_cast<const Character*>(target))
        return character->GetHealthPercentual();
    if (const auto* object = dynamic_cast<const MapActor*>(target))
        return HealthShare(object->Health, object->InitialHealth);
    return -1.0f;
}

void AddTeamMates(Game& game, std::vector<ArrowTarget>& targets)
{
    const Player* local = game.GetSlot(game.GetLocalSlotIndex()).GetPlayer();
    // The team comes from the local player's actor; without an actor it is 1. An actor whose
    // TeamID is -1 falls back to the team stored in its slot.
    int32_t team = local ? local->TeamID : 1;
    if (team == -1)
        team = game.GetSlot(game.GetLocalSlotIndex()).team;
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        const PlayerSlot& record = game.GetSlot(slot);
        // A slot of another team yields null here, so one test drops other teams, empty slots and,
        // with the second half, the local player.
        const Player* player = record.team == team ? record.GetPlayer() : nullptr;
        if (!player || player == local)
            continue;
        // Type 97 becomes icon 129, which is column 1 of row 4 on the sheet. Health -1 keeps the
        // bar away.
        targets.push_back({uint32_t(player->CreatureType) + kTeamMateIconOffset, player->Pos,
                           GetHeroColor(player->CreatureType), -1.0f});
    }
}

void AddObjectiveTargets(std::vector<ArrowTarget>& targets)
{
    const ObjectiveSystem* system = ObjectiveSystem::Instance();
    if (!system)
        return;
    for (int32_t n = 0; n < system->GetActiveObjectiveCount(); ++n) {
        Objective* objective = system->GetActiveObjective(n);
        // A null objective counts as having no targets, so the loop below never touches it.
        const uint32_t count = objective ? objective->CountListedTargets() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            // The target entity may be null; its icon and position are asked of the objective, so
            // the arrow is still listed, just without a bar.
            const Entity* target = objective->GetListedTarget(i);
            const float health =
                objective->ObjectiveType != kNoBarObjective && target ? TargetHealth(target) : -1.0f;
            targets.push_back({uint32_t(objective->GetTargetIcon(i)), objective->GetListedTargetPosition(i),
                               ObjectiveColour(objective->ObjectiveType), health});
        }
    }
}

void DrawBar(const ArrowPlacement& arrow, float health, float screenHeight)
{
    // The bar sits below the arrow unless that reaches the flip line. On a screen 1080 high the
    // line is at 961.2: an arrow of size 64 at y 930 would put its bar at 971.6, so the offset of
    // 41.6 is negated and the bar goes to 888.4.
    float offset = kBarOffset * arrow.size;
    if (arrow.y + offset >= kBarFlipLine * screenHeight)
        offset = -offset;
    const float y = arrow.y + offset;
    const float height = kBarHeight * arrow.size;
    // The three quads share place and size and differ in depth; only the middle one takes the
    // health share, the other two are drawn whole.
    SetHUDColor({1.0f, 1.0f, 1.0f, arrow.alpha});
    SetQuadDepth(kBackDepth);
    DrawBarQuad(1.0f, arrow.size, arrow.x, y, height, 1.0f);
    SetQuadDepth(kFillDepth);
    DrawBarQuad(0.0f, arrow.size, arrow.x, y, height, health);
    SetQuadDepth(kFrameDepth);
    DrawBarQuad(2.0f, arrow.size, arrow.x, y, height, 1.0f);
    // Puts the depth back to the first layer's value, so that later quads do not inherit the
    // frame's 0.6.
    SetQuadDepth(kBackDepth);
}

} // namespace

// The range test keeps the table index within bounds: type 96 reads entry 0 and type 105 reads
// entry 9.
Vector4 GetHeroColor(int32_t heroId)
{
    if (heroId < kFirstPlayerType || heroId > kRandomPlayerType)
        return {1.0f, 1.0f, 1.0f, 1.0f};
    return kHeroColours[heroId - kFirstPlayerType];
}

std::vector<ArrowTarget> BuildArrowTargets()
{
    std::vector<ArrowTarget> targets;
    // Without a running game there are no slots to read, but objective targets are still gathered.
    if (Game* game = Game::Instance())
        AddTeamMates(*game, targets);
    AddObjectiveTargets(targets);
    return targets;
}

bool PlaceArrow(const Matrix4& viewProjection, const Vector3& playerPosition, const Vector3& target, float width,
                float height, float minimumSize, float maximumSize, ArrowPlacement& out)
{
    const Vector3 toward = target - playerPosition;
    const float distance = std::sqrt(toward.x * toward.x + toward.y * toward.y + toward.z * toward.z);
    // Written as a negated comparison so that a NaN distance is refused too; it also guards the
    // divisions by distance below.
    if (!(distance >= kNearest))
        return false;
    const Vector2 device = Project(viewProjection, target);
    // How far the target lies outside the screen, in device units, times four. A target at x 1.1
    // gives 0.4 and one at 1.25 gives 1; on screen the result is 0. The clamp comes before the
    // factor, so the value can reach 4.
    out.alpha = 4.0f * std::clamp(std::max(std::fabs(device.x) - 1.0f, std::fabs(device.y) - 1.0f), 0.0f, 1.0f);
    // The size is 2560 / distance, held within the caller's limits: 32 at 80 units, if they allow
    // it. `minimumSize` must not exceed `maximumSize`, as std::clamp requires.
    out.size = std::clamp(kFullSize * kFullSizeDistance / distance, minimumSize, maximumSize);
    const Vector2 player = ScreenShare(viewProjection, playerPosition);
    // The direction is taken from a point one unit from the player, not from the target, because a
    // target behind the camera would project mirrored.
    const Vector2 step = ScreenShare(viewProjection, playerPosition + toward * (1.0f / distance));
    const Vector2 from{width * player.x, height * player.y};
    // Stretches the short step on the screen: 10 pixels to the right become 100000, well past the
    // edge.
    const Vector2 far{from.x + (width * step.x - from.x) * kFarFactor, from.y + (height * step.y - from.y) * kFarFactor};
    const Vector2 at = EdgePoint(from, far, width, height);
    // Keeps the arrow's centre inside the screen: size 64 leaves 48 pixels on each side. The
    // screen must be at least two margins wide and high for the clamps to hold.
    const float margin = kEdgeMargin * out.size;
    out.x = std::clamp(at.x, margin, width - margin);
    out.y = std::clamp(at.y, margin, height - margin);
    const float ux = out.x - width / 2, uy = out.y - height / 2;
    // The angle follows the arrow's place as seen from the screen's centre, not the path from the
    // player. Straight above the centre atan2 gives minus a quarter turn, so the angle is 0;
    // straight to the right it is minus a quarter turn.
    out.angle = -std::atan2(uy, ux) - kQuarterTurn;
    return true;
}

void DrawTargetArrows(const Matrix4& viewProjection, const Vector3& playerPosition,
                      const std::vector<ArrowTarget>& targets, float minimumSize, float maximumSize)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || targets.empty())
        return;
    const Vector2 screen = HUDScreenSize();
    // Both lists have one entry for each target, including those PlaceArrow refuses, so that the
    // indexes stay aligned.
    std::vector<ArrowPlacement> arrows(targets.size());
    std::vector<bool> placed(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        placed[i] = PlaceArrow(viewProjection, playerPosition, targets[i].position, screen.x, screen.y, minimumSize,
                               maximumSize, arrows[i]);
    renderer->SetBlendMode(1);
    // Each pass selects its texture once for all targets. When a texture cannot be used only its
    // own pass is skipped.
    if (UseHUDTexture(kArrowIconTexture))
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!placed[i])
                continue;
            const ArrowPlacement& arrow = arrows[i];
            SetHUDColor({1.0f, 1.0f, 1.0f, arrow.alpha});
            DrawSpriteCell(int(targets[i].icon % kArrowIconColumns), arrow.x, arrow.y, arrow.size, arrow.size,
                           int(kArrowIconColumns), int(targets[i].icon / kArrowIconColumns), int(kArrowIconRows));
        }
    if (UseHUDTexture(kArrowShapeTexture))
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!placed[i])
                continue;
            const ArrowPlacement& arrow = arrows[i];
            const Vector4& colour = targets[i].colour;
            // The placement's alpha scales the colour's own alpha, so the arrow fades in together
            // with its icon.
            SetHUDColor({colour.x, colour.y, colour.z, colour.w * arrow.alpha});
            DrawRotatedQuadDepth(arrow.x, arrow.y, kArrowScale * arrow.size, kArrowScale * arrow.size, arrow.angle);
        }
    if (UseHUDTexture(kArrowBarTexture))
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (placed[i] && targets[i].health > -1.0f)
                DrawBar(arrows[i], targets[i].health, screen.y);
}

} // namespace Tessaly
