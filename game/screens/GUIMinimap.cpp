#include "game/screens/GUIMinimap.h"

#include "engine/gui/GUIDrawing.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/Camera.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/characters/Character.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/mapobjects/PickupsBox.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/screens/TargetArrows.h"
#include "game/session/Game.h"
#include "game/world/GameCameras.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Tessaly {

namespace {

constexpr const char* kMinimapFrameFile = "gui/ingame/minimap_frame.png";
constexpr const char* kMinimapIconFile = "gui/ingame/minimap_icons.png";
constexpr float kMinimapDegreesToRadians = 0.017453292f;
// The icon sheet: 8 x 3 cells of 16 x 16; rows 1 and 2 hold the player characters from type 96.
constexpr int kMinimapColumns = 8;
constexpr int kMinimapRows = 3;
constexpr float kMinimapIconSize = 16.0f;
constexpr int kMinimapTargetColumn = 5;
constexpr int kMinimapItemColumn = 6;
constexpr int kMinimapWeaponColumn = 4;
constexpr uint32_t kMinimapUltraCharge = 5;
constexpr uint32_t kMinimapWeaponItem = 7;
const Vector4 kMinimapWhite{1.0f, 1.0f, 1.0f, 1.0f};
const Vector4 kMinimapEnemyRed{1.0f, 0.0f, 0.0f, 1.0f};
// The arrows' sizes near and far.
constexpr float kArrowMinimumSize = 48.0f;
constexpr float kArrowMaximumSize = 64.0f;

float g_viewCosine = 1.0f;
float g_viewSine = 0.0f;

// Where the contents put world points: the centre's world point, the frame's rectangle, the
// view angle's turn and the pixels of a design unit (the HUD's scale).
struct MapView {
    Vector3 centre;
    GUIBox frame;
    float cx, cy, kx, ky, c, s;
    float unit = 1.0f;

    Vector2 ToScreen(const Vector3& q) const
    {
        const float dx = q.x - centre.x;
        const float dz = q.z - centre.z;
        return {cx + (dx * c + dz * s) * kx, cy + (dz * c - dx * s) * ky};
    }
    Vector2 Clamp(const Vector2& p) const
    {
        const float m = GUIMinimap::kClampMargin * unit;
        return {std::clamp(p.x, frame.x + m, frame.x + frame.width - m),
                std::clamp(p.y, frame.y + m, frame.y + frame.height - m)};
    }
};

// The local player's actor position; without one the slot's last known place when it has one,
// else the origin.
Vector3 CentrePoint(Game& game)
{
    const int slot = game.GetLocalSlotIndex();
    if (const Player* player = game.GetSlot(slot).GetPlayer())
        return player->Pos;
    return game.IsPartySeen(slot) ? game.GetPartyLastKnown(slot) : Vector3{0.0f, 0.0f, 0.0f};
}

// The view angle from the yaw of the current scene's camera; 0 without one.
float ViewAngle()
{
    SceneManager* scenes = SceneManager::Instance();
    const Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    const Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!camera)
        return 0.0f;
    float yaw = 0.0f;
    Quaternion::GetEulerAngles(camera->Rot, nullptr, &yaw, nullptr);
    return -yaw * kMinimapDegreesToRadians;
}

BaseTexture* LevelImage(const Map& map)
{
    const auto* instance = dynamic_cast<const ResourceInstance*>(map.Minimap);
    return instance ? dynamic_cast<BaseTexture*>(instance->GetMaster()) : nullptr;
}

// The level's image over the world square it covers, centred on the world origin.
void DrawLevelImage(const Map& map, const MapView& view)
{
    BaseTexture* image = LevelImage(map);
    if (!image)
        return;
    GUIDrawing::UseTexture(image, true);
    SetHUDColor(kMinimapWhite);
    const float hx = map.Size.x / 2;
    const float hz = map.Size.y / 2;
    const Vector2 corners[4] = {view.ToScreen({-hx, 0.0f, -hz}), view.ToScreen({hx, 0.0f, -hz}),
                                view.ToScreen({-hx, 0.0f, hz}), view.ToScreen({hx, 0.0f, hz})};
    DrawCornerQuad(corners);
}

void DrawIcon(const MapView& view, int column, int row, const Vector2& at, const Vector4& colour)
{
    SetHUDColor(colour);
    const float side = kMinimapIconSize * view.unit;
    DrawSpriteCell(column, at.x, at.y, side, side, kMinimapColumns, row, kMinimapRows);
}

// The player cell of a hero type: false outside the hero types, which have none.
bool PlayerCell(int32_t type, int& column, int& row)
{
    if (type < kFirstPlayerType || type > kRandomPlayerType)
        return false;
    column = (type - kFirstPlayerType) % kMinimapColumns;
    row = (type - kFirstPlayerType) / kMinimapColumns + 1;
    return true;
}

void DrawObjectiveTargets(const MapView& view)
{
    const ObjectiveSystem* system = ObjectiveSystem::Instance();
    if (!system)
        return;
    for (int32_t n = 0; n < system->GetActiveObjectiveCount(); ++n) {
        Objective* objective = system->GetActiveObjective(n);
        const uint32_t count = objective ? objective->CountTargets() : 0;
        for (uint32_t i = 0; i < count; ++i)
            DrawIcon(view, kMinimapTargetColumn, 0, view.Clamp(view.ToScreen(objective->GetTargetPosition(i))),
                     objective->GetTargetColor(i));
    }
}

// In the survival modes (the game holds a survival source): the marked enemies still alive.
void DrawSurvivalEnemies(Game& game, const MapView& view)
{
    if (!game.GetSurvivalHUDSource())
        return;
    ScopedLock lock(game.CharacterRegistryLock());
    for (const Character* enemy : game.ActiveEnemiesLocked())
        if (enemy && enemy->ShowOnMinimap && !enemy->m_dead && !enemy->IsDeleted())
            DrawIcon(view, kMinimapTargetColumn, 0, view.Clamp(view.ToScreen(enemy->Pos)), kMinimapEnemyRed);
}

// The item's column, or -1 when it is not shown.
int ItemColumn(const Entity& item)
{
    if (const auto* box = dynamic_cast<const PickupsBox*>(&item))
        return box->Enabled && !box->Spawned ? kMinimapItemColumn : -1;
    const auto* pickup = dynamic_cast<const PickupeableActor*>(&item);
    if (!pickup)
        return kMinimapItemColumn;
    if (!pickup->Enabled || pickup->ItemType == kMinimapUltraCharge)
        return -1;
    return pickup->ItemType == kMinimapWeaponItem ? kMinimapWeaponColumn : kMinimapItemColumn;
}

// The items where they are, not clamped: the frame's clipping hides those beyond it.
void DrawItems(Game& game, const MapView& view)
{
    for (const Entity* item : game.GetItems()) {
        const int column = item && !item->IsDeleted() ? ItemColumn(*item) : -1;
        if (column >= 0)
            DrawIcon(view, column, 0, view.ToScreen(item->Pos), kMinimapWhite);
    }
}

void DrawOtherPlayers(Game& game, const MapView& view)
{
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        const Player* player = slot == game.GetLocalSlotIndex() ? nullptr : game.GetSlot(slot).GetPlayer();
        int column = 0, row = 0;
        if (player && player->m_inScene && !player->m_secondaryScene && PlayerCell(player->CreatureType, column, row))
            DrawIcon(view, column, row, view.Clamp(view.ToScreen(player->Pos)), kMinimapWhite);
    }
}

void DrawLocalPlayer(Game& game, const MapView& view)
{
    int column = 0, row = 0;
    if (PlayerCell(game.GetLocalPlayerType(), column, row))
        DrawIcon(view, column, row, {view.cx, view.cy}, kMinimapWhite);
}

// The screen-edge arrows through the game camera, over the whole screen, `unit` pixels a design
// unit: the renderer's viewport override and scissor are put off meanwhile and back as they were
// after.
void DrawArrows(Game& game, const Vector3& centre, float unit)
{
    const GameCamera* camera = game.GetGameCamera();
    Renderer* renderer = Renderer::Instance();
    if (!camera || !renderer)
        return;
    Matrix4 viewProjection;
    Matrix4::Multiply(camera->GetViewMatrix(), camera->GetProjectionMatrix(), viewProjection);
    const bool viewportExplicit = renderer->ViewportExplicit;
    int32_t viewport[4];
    std::copy(std::begin(renderer->Viewport), std::end(renderer->Viewport), viewport);
    const bool scissorOn = renderer->ScissorOn;
    const ScissorRect scissor = renderer->Scissor;
    renderer->SetFullViewport();
    renderer->SetScissorRect(nullptr);
    DrawTargetArrows(viewProjection, centre, BuildArrowTargets(), kArrowMinimumSize * unit, kArrowMaximumSize * unit);
    if (viewportExplicit)
        renderer->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    else
        renderer->SetFullViewport();
    renderer->SetScissorRect(scissorOn ? &scissor : nullptr);
}

} // namespace

// ---- The frame --------------------------------------------------------------------------------

GUIMinimap::GUIMinimap(const char* name) : GUIRect(name)
{
    AssignTextureRef(GetGUITexture(kMinimapFrameFile), frameTexture_);
    AssignTextureRef(GetGUITexture(kMinimapIconFile), iconTexture_);
    style |= GUIStyle::Clip;
    color = hoverColor = {0.0f, 0.0f, 0.0f, 1.0f};
    position = {-20.0f, -20.0f};
    anchor = 0x44;
    pivot = {1.0f, 1.0f};
    size = {133.0f, 132.0f};
    contents_ = new Minimap(*this);
    AddChild(contents_);
}

void GUIMinimap::Draw()
{
    Vector2 textureSize;
    const bool framed = EnsureTextureRef(frameTexture_) && GUIDrawing::TextureSize(frameTexture_.Get(), textureSize);
    if (framed)
        size = {textureSize.x - 2 * kFrameOverlap, textureSize.y - 2 * kFrameOverlap};
    // Drawn HUDScale() as large as its design size; laid out again here with its contents, as the
    // frame's layout walk ran before this frame's size and scale were known (and, in the frame
    // the game starts, before the holder attached it).
    scale = {HUDScale(), HUDScale()};
    Update();
    GUIBase::Draw();
    Game* game = Game::Instance();
    const bool hasActor = game && game->GetSlot(game->GetLocalSlotIndex()).GetPlayer();
    if (!framed || (!Map::GetCurrentMap() && !hasActor))
        return;
    GUIDrawing::UseTexture(frameTexture_.Get(), true);
    SetHUDColor({1.0f, 1.0f, 1.0f, 1.0f});
    const float overlap = kFrameOverlap * absoluteScale.y;
    DrawScreenQuad({rect.x - overlap, rect.y - overlap}, {rect.width + 2 * overlap, rect.height + 2 * overlap});
}

uint32_t GUIMinimap::HandleInput(uint32_t, uint32_t, uint32_t)
{
    return 0;
}

float GUIMinimap::ViewCosine()
{
    return g_viewCosine;
}

float GUIMinimap::ViewSine()
{
    return g_viewSine;
}

// ---- The contents -----------------------------------------------------------------------------

GUIMinimap::Minimap::Minimap(GUIMinimap& frame) : GUIBase("Minimap"), frame_(frame) {}

void GUIMinimap::Minimap::Draw()
{
    Game* game = Game::Instance();
    const Map* map = Map::GetCurrentMap();
    if (!game || !map || frame_.rect.width <= 0.0f || frame_.rect.height <= 0.0f)
        return;
    MapView view;
    view.centre = CentrePoint(*game);
    view.frame = frame_.rect;
    view.cx = view.frame.x + view.frame.width / 2;
    view.cy = view.frame.y + view.frame.height / 2;
    // The frame's design size sets how much of the level it shows, whatever the HUD's scale.
    view.unit = frame_.absoluteScale.y > 0.0f ? frame_.absoluteScale.y : 1.0f;
    view.kx = kScale * view.unit * view.unit / view.frame.width;
    view.ky = -kScale * view.unit * view.unit / view.frame.height;
    const float angle = ViewAngle();
    view.c = g_viewCosine = std::cos(angle);
    view.s = g_viewSine = std::sin(angle);
    DrawLevelImage(*map, view);
    if (EnsureTextureRef(frame_.GetIconTexture())) {
        GUIDrawing::UseTexture(frame_.GetIconTexture().Get(), true);
        DrawObjectiveTargets(view);
        DrawSurvivalEnemies(*game, view);
        DrawItems(*game, view);
        DrawOtherPlayers(*game, view);
        DrawLocalPlayer(*game, view);
    }
    GUIDrawing::UseTexture(nullptr, false);
    DrawArrows(*game, view.centre, view.unit);
    GUIBase::Draw();
}

} // namespace Tessaly
