/*
 * Draws one player's HUD panel afresh each frame, keeping nothing between frames but the panel's
 * index. ResolvePanel first turns that index into a client record, a player slot and a layout, or
 * reports that there is nothing to show. Draw then lays the panel out, works out its origin in
 * design units, sets the HUD transform and hands the filled Panel to the drawing steps, whose
 * order decides what covers what. The steps share the HUD colour, transform and cull mode, so Draw
 * sets these up before them and puts the last two back afterwards.
 */
#include "game/screens/GUIPlayer.h"

#include "engine/gui/GUIDrawing.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/object/ValueType.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionIds.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/combat/WeaponManager.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace Tessaly {

namespace {

// Indices passed to UseHUDTexture. Most come in a large and a small form chosen by Panel::large,
// while the busy frame serves both sizes.
constexpr int kPortrait = 14;
constexpr int kFrame = 15;
constexpr int kFrameBack = 16;
constexpr int kLifeBar = 18;
constexpr int kUltraBar = 19;
constexpr int kSmallPortrait = 20;
constexpr int kSmallFrame = 21;
constexpr int kBusyFrame = 22;
constexpr int kSmallFrameBack = 23;
constexpr int kSmallLifeBar = 24;
constexpr int kSmallUltraBar = 25;
constexpr int kFlashingUltraBar = 28;
constexpr int kGrenades = 29;
// The grenade sheet's columns, one per grenade type.
constexpr float kGrenadeColumns = 8.0f;
// Number of columns in both portrait sheets. Hero column 2 covers u from 2/9 to 3/9.
constexpr float kHeroes = 9.0f;
// The bar's fill is the charge times 0.01, so this threshold is also the charge at which the bar
// is exactly full. Change the two together.
constexpr float kUltraReady = 100.0f;
constexpr float kWaitingAlpha = 0.65f;
// Longest name, in design units, before FitTextToWidth has to fit it.
constexpr float kNameWidth = 84.0f;
const Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const Vector4 kRed{1.0f, 0.2f, 0.2f, 1.0f};
const Vector4 kYellow{1.0f, 1.0f, 0.2f, 1.0f};
const Vector4 kLivesYellow{1.0f, 1.0f, 0.0f, 1.0f};

// A panel's places, relative to its top-left corner.
struct Layout {
    // kLarge and kSmall fill these fields by position, so a field added or moved here must be
    // added or moved in both of them too.
    Vector2 size;
    Vector2 portrait;
    float portraitSize;
    Vector2 back, backSize;
    Vector2 life, lifeSize;
    Vector2 ultra, ultraSize;
    Vector2 name;
    Vector2 lives;
    float livesFont;
};

const Layout kLarge{{224, 128}, {10, 22}, 96, {88, 60}, {128, 64}, {88, 70}, {128, 32}, {95, 95}, {88, 16},
                    {98, 20}, {86, 110}, 16};
const Layout kSmall{{148, 68}, {6, 6}, 52, {55, 25}, {84, 32}, {56, 26}, {85, 20}, {55, 44}, {64, 12},
                    {63, 24}, {47, 58}, 12};

// What one draw of a panel works from.
struct Panel {
    // A copy of the client record in a network game. Offline there is no record to copy, and
    // ResolvePanel fills in just the hero, the id and inGame.
    NetworkManager::ClientInfo record;
    // -1 while no occupied slot belongs to the record; slot and actor are then null.
    int32_t slotIndex = -1;
    PlayerSlot* slot = nullptr;
    Player* actor = nullptr;
    bool inPlay = false;
    bool waiting = false;
    bool large = false;
    bool ultraReady = false;
    const Layout* layout = &kSmall;
    // Top-left corner in design units, not pixels. Draw sets it after the layout; ResolvePanel
    // leaves it alone.
    Vector2 origin;
};

// `whole` must agree with the format: true for an int conversion such as "%i", false for a double
// one such as "%.0f". A mismatch would pass snprintf the wrong argument type. Text over 31
// characters is cut.
std::string Format(const char* format, double value, bool whole)
{
    char text[32];
    if (whole)
        std::snprintf(text, sizeof(text), format, int(value));
    else
        std::snprintf(text, sizeof(text), format, value);
    return text;
}

// The record and slot of panel `index`; false when the panel shows nothing.
bool ResolvePanel(int32_t index, Panel& panel)
{
    Game* game = Game::Instance();
    NetworkManager* network = NetworkManager::Instance();
    if (!game || game->GetState() != GS_GAME)
        return false;
    const uint64_t local = network ? network->GetLocalSteamID() : 0;
    // In a network game the index counts client records, not slots, so a player who has joined but
    // has no slot yet still gets a panel. The slot is then looked up by Steam id, and the first
    // occupied match ends the loop.
    if (game->IsNetworkGame()) {
        if (!network || index >= int32_t(network->GetClients().size()))
            return false;
        panel.record = network->GetClients()[std::size_t(index)];
        for (int i = 0; i < 4 && panel.slotIndex < 0; ++i)
            if (game->GetSlot(i).IsOccupied() && game->GetSlot(i).steamId == panel.record.steamId)
                panel.slotIndex = i;
    } else {
        // Offline there is one player, in slot 0, so the other panels stay empty.
        if (index != 0)
            return false;
        panel.record.heroId = int8_t(game->GetLocalPlayerType());
        panel.record.steamId = local;
        panel.record.inGame = true;
        panel.slotIndex = 0;
    }
    panel.slot = panel.slotIndex >= 0 ? &game->GetSlot(panel.slotIndex) : nullptr;
    panel.actor = panel.slot ? panel.slot->GetPlayer() : nullptr;
    // CanRespawn's answer for the slot decides this, not whether an actor exists. inPlay implies a
    // slot but not an actor, which is why the drawing steps test the actor separately.
    panel.inPlay = panel.slot && game->CanRespawn(panel.slotIndex);
    panel.waiting = !panel.record.inGame;
    // A record marked as in the game but without a slot has nothing to show; a waiting one still
    // gets its portrait, frame and name.
    if (!panel.slot && !panel.waiting)
        return false;
    panel.large = !game->IsNetworkGame() || panel.record.steamId == local;
    panel.ultraReady = panel.slot && panel.slot->ultraCharge >= kUltraReady;
    panel.layout = panel.large ? &kLarge : &kSmall;
    return true;
}

// The hero's column of a sheet with one column per hero 96-104.
float HeroColumn(int32_t hero)
{
    return float(hero - kFirstPlayerType);
}

// The uv holds left, top, right and bottom as fractions of the sheet. Nothing is drawn when the
// texture cannot be used.
void DrawCell(int texture, const Vector2& position, const Vector2& size, const Vector4& uv)
{
    if (UseHUDTexture(texture))
        DrawScreenQuadUV(position, size, uv);
}

// Steps of the frame back, portrait, bars and frame.
void DrawBars(const Panel& panel, const Vector4& colour)
{
    const Layout& l = *panel.layout;
    const Vector2 o = panel.origin;
    SetHUDColor(colour);
    if (panel.slot && UseHUDTexture(panel.large ? kFrameBack : kSmallFrameBack))
        DrawScreenQuad({o.x + l.back.x, o.y + l.back.y}, l.backSize);
    const float hero = HeroColumn(panel.record.heroId);
    // The portrait sheet has two rows: the upper for a player in play or waiting, the lower for
    // one who is out.
    const float v = panel.inPlay || panel.waiting ? 0.0f : 0.5f;
    DrawCell(panel.large ? kPortrait : kSmallPortrait, {o.x + l.portrait.x, o.y + l.portrait.y},
             {l.portraitSize, l.portraitSize}, {hero / kHeroes, v, (hero + 1.0f) / kHeroes, v + 0.5f});
    if (panel.inPlay && panel.actor) {
        // The fraction shortens the quad and its u range alike, so the bar is cropped rather than
        // squeezed. At a quarter health the large bar is 128 * 0.25 = 32 units wide and shows u 0
        // to 0.25. The clamp keeps both within the bar.
        const float f = std::clamp(panel.actor->GetHealthPercentual(), 0.0f, 1.0f);
        DrawCell(panel.large ? kLifeBar : kSmallLifeBar, {o.x + l.life.x, o.y + l.life.y},
                 {l.lifeSize.x * f, l.lifeSize.y}, {0.0f, 0.0f, f, 1.0f});
        // The slot is not null here, since inPlay requires one. A charge of 50 gives 0.5, which is
        // 44 of the large bar's 88 units.
        const float u = panel.slot->ultraCharge * 0.01f;
        DrawCell(panel.large ? kUltraBar : kSmallUltraBar, {o.x + l.ultra.x, o.y + l.ultra.y},
                 {l.ultraSize.x * u, l.ultraSize.y}, {0.0f, 0.0f, u, 1.0f});
    }
    const int frame = panel.waiting ? kBusyFrame : panel.large ? kFrame : kSmallFrame;
    // The frame sheet has five columns. Heroes 0 to 3 have their own, later heroes share column 4,
    // and a full ultra charge switches any hero to column 4, u 0.8 to 1.
    const float column = panel.ultraReady ? 4.0f : std::min(hero, 4.0f);
    DrawCell(frame, o, l.size, {column * 0.2f, 0.0f, (column + 1.0f) * 0.2f, 1.0f});
}

void DrawWeaponIcons(const Panel& panel)
{
    Inventory* inventory = panel.actor ? panel.actor->GetInventory() : nullptr;
    WeaponManager* weapons = WeaponManager::Instance();
    if (!panel.large || !panel.inPlay || !inventory || !weapons)
        return;
    const auto* held = dynamic_cast<WeaponInstance*>(panel.actor->Weapon);
    const ::Weapon* current = held ? held->GetWeapon() : nullptr;
    // Horizontal places as fractions of the panel's width, one per secondary slot, so
    // Inventory::kSecondarySlots must not exceed two. On the 224 unit panel the icons are anchored
    // at x 32.4 and 60.4.
    const float f[2] = {0.1f, 0.225f};
    const Vector2& size = panel.layout->size;
    // Two passes, so that the current weapon's icon lands on top of the other where they overlap.
    // With no weapon in hand, the first pass draws both.
    for (bool drawCurrent : {false, true})
        for (int32_t slot = 0; slot < Inventory::kSecondarySlots; ++slot) {
            const int32_t id = inventory->GetSecondarySlot(slot);
            const ::Weapon* weapon = id >= 0 ? weapons->FindWeaponById(id) : nullptr;
            if (weapon && (weapon == current) == drawCurrent)
                GUIPlayer::DrawWeaponIcon(*weapon,
                                          {panel.origin.x + f[slot] * size.x + 10.0f, panel.origin.y + 0.18f * size.y, 0.5f},
                                          slot, drawCurrent);
        }
}

// The clip and magazine counters of the current weapon, and the flashing ultra bar.
void DrawAmmunition(const Panel& panel)
{
    if (!panel.large || !panel.inPlay || !panel.actor)
        return;
    const Vector2 o = panel.origin;
    // Comes before the weapon check, so the bar flashes for a player without a weapon too. It
    // covers the ultra bar that DrawBars has already drawn.
    if (panel.ultraReady) {
        const Application* application = Application::Instance();
        const double seconds = application ? double(application->GetTotalMicroseconds()) * 1e-6 : 0.0;
        // The sheet has 16 rows, stepped 32 times a second, so the animation repeats every half
        // second. At 1.25 seconds the step is 40, row 8, v 0.5 to 0.5625.
        const float f = float(int64_t(std::floor(seconds * 32.0)) % 16);
        SetHUDColor(kWhite);
        const Layout& l = *panel.layout;
        DrawCell(kFlashingUltraBar, {o.x + l.ultra.x, o.y + l.ultra.y}, l.ultraSize, {0.0f, f / 16.0f, 1.0f, (f + 1.0f) / 16.0f});
    }
    const auto* held = dynamic_cast<WeaponInstance*>(panel.actor->Weapon);
    if (!held || !held->GetWeapon())
        return;
    const AmmoRecord* m = held->GetAmmo();
    const Actions::ActionSet& actions = panel.actor->GetActionSet();
    Font* font = GetMenuFont(18.0f, false);
    // The order of the cases matters: unlimited ammunition while carrying wins over a reload, and
    // a reload hides the clip count. The count turns yellow below a quarter of the clip in whole
    // numbers: for a clip of 30 the limit is 7, so 6 is yellow and 7 is white. Without an ammo
    // record it reads -1.
    if (m && m->IsUnlimited() && actions.IsRunning(Actions::ACTION_CARRY))
        DrawHUDText(font, "MAX", kWhite, o.x + 128.0f, o.y + 66.0f);
    else if (actions.IsRunning(Actions::ACTION_RELOAD))
        DrawHUDText(font, "-", kRed, o.x + 128.0f, o.y + 66.0f);
    else
        DrawHUDText(font, Format("%i", m ? m->clip : -1, true), m && m->clip < m->clipSize / 4 ? kYellow : kWhite,
                    o.x + 128.0f, o.y + 66.0f);
    ScriptManager* scripts = ScriptManager::Instance();
    const float shift = scripts ? scripts->Evaluate("a", nullptr).ToFloat() : 0.0f;
    if (m && !m->IsUnlimited()) {
        // The 1 taken off keeps a full clip from counting as a spare magazine. With clips of 30, a
        // full clip and 60 in reserve give 89 / 30 = 2, and a full clip with no reserve gives 0,
        // shown in red. The max avoids dividing by zero.
        const int32_t magazines = (m->reserve + m->clip - 1) / std::max(m->clipSize, 1);
        DrawHUDText(font, Format("%i", magazines, true), magazines > 0 ? kWhite : kRed, o.x + 187.0f + shift, o.y + 66.0f);
    } else {
        // Also reached when the weapon has no ammo record.
        DrawHUDText(font, "MAX", kWhite, o.x + 187.0f + shift, o.y + 66.0f);
    }
}

// The inventory's grenades on the large panel in play: the type's cell of the grenade sheet at the
// name offset and the count beside it. A type name the pickups do not give shows the first cell.
void DrawGrenades(const Panel& panel)
{
    const Inventory* inventory = panel.actor ? panel.actor->GetInventory() : nullptr;
    if (!panel.large || !panel.inPlay || !inventory || inventory->GetGrenadeCount() <= 0)
        return;
    const int32_t type = SValue(inventory->GetGrenadeType().c_str()).ToEnum(PickupeableActor::kGrenadeTypeNames);
    const float column = type >= 0 && type < PickupeableActor::kGrenadeTypeCount ? float(type) : 0.0f;
    const Vector2 o = panel.origin;
    const Vector2& at = panel.layout->name;
    SetHUDColor(kWhite);
    // Type 2 covers u 0.25 to 0.375.
    DrawCell(kGrenades, {o.x + at.x, o.y + at.y}, {32.0f, 32.0f},
             {column / kGrenadeColumns, 0.0f, (column + 1.0f) / kGrenadeColumns, 1.0f});
    DrawHUDText(GetMenuFont(18.0f, false), Format("%i", inventory->GetGrenadeCount(), true), kWhite, o.x + 128.0f,
                o.y + 44.0f);
}

// The persona name of the client record with that Steam id; empty without one.
std::string OwnerName(uint64_t steamId)
{
    NetworkManager* network = NetworkManager::Instance();
    if (network)
        for (const NetworkManager::ClientInfo& record : network->GetClients())
            if (record.steamId == steamId)
                return record.name;
    return "";
}

std::string WaitingText()
{
    ScriptManager* scripts = ScriptManager::Instance();
    // The `and` stops the expression at a missing MenuTexts instead of indexing it. Any result
    // other than a string falls back to the English word.
    const SValue text = scripts ? scripts->Evaluate("MenuTexts and MenuTexts['Waiting']", nullptr) : SValue();
    return text.Type() == TYPE_STRING ? text.ToStdString() : "Waiting";
}

void DrawNames(const Panel& panel)
{
    Font* font = GetMenuFont(14.0f, false);
    const Vector2 at{panel.origin.x + panel.layout->name.x, panel.origin.y + panel.layout->name.y};
    // The large panel leaves out the player's own name unless he is waiting.
    if (!panel.large && panel.slot)
        DrawHUDText(font, FitTextToWidth(font, OwnerName(panel.slot->steamId), kNameWidth), kWhite, at.x, at.y);
    // Leaves out small panels that have a slot, since their name has just been drawn at the same
    // place.
    if (panel.waiting && (panel.large || !panel.slot)) {
        const Vector4 faded{1.0f, 1.0f, 1.0f, kWaitingAlpha};
        DrawHUDText(font, FitTextToWidth(font, panel.record.name, kNameWidth), faded, at.x, at.y);
        DrawHUDText(font, WaitingText(), faded, at.x, at.y + 24.0f);
    }
}

void DrawLives(const Panel& panel)
{
    const Game* game = Game::Instance();
    if (!panel.slot || !game)
        return;
    const bool single = !game->IsNetworkGame() || game->GetPlayerCount() <= 1;
    std::string text;
    // Alone and outside survival, the number is the lives left after the present one: 3 lives show
    // "2". Alone in survival, or with a living actor in a shared game, there is nothing to count
    // and a dash stands in. Otherwise it is the time left, microseconds rounded to whole seconds,
    // so 4600000 shows "5".
    if (single && !game->IsSurvivalMode())
        text = Format("%i", panel.slot->lives - 1, true);
    else if (single || (panel.actor && panel.actor->Health > 0.0f))
        text = "-";
    else
        text = Format("%.0f", double(game->GetTimeLeft(game->GetGameClock(), panel.slotIndex)) * 1e-6, false);
    const Layout& l = *panel.layout;
    Font* font = GetMenuFont(l.livesFont, false);
    // Half the text's width is taken off to centre it on the layout's point.
    DrawHUDText(font, text, kLivesYellow, panel.origin.x + l.lives.x - HUDTextWidth(font, text) / 2,
                panel.origin.y + l.lives.y + l.livesFont / 2);
}

// The line's place in the panel's design units, `k` of the parent's pixels each.
void DrawScoreLine(const Panel& panel, int32_t index, const GUIBase* parent, float k)
{
    Game* game = Game::Instance();
    if (!panel.slot || !game || !game->IsSurvivalMode() || !parent)
        return;
    // Just a strictly higher score in an occupied slot takes the highlight away, so players tied
    // for the lead are all yellow.
    bool highest = true;
    for (int i = 0; i < 4; ++i)
        highest = highest && !(game->GetSlot(i).IsOccupied() && game->GetSlot(i).score > panel.slot->score);
    Font* font = GetMenuFont(16.0f, false);
    char text[16];
    std::snprintf(text, sizeof(text), "%u", uint32_t(panel.slot->score));
    const float width = HUDTextWidth(font, text);
    const float x = (parent->absolutePosition.x + parent->absoluteSize.x) / k - width - 42.0f;
    const float y = parent->absolutePosition.y / k + 60.0f + 35.0f * float(index);
    DrawHUDText(font, text, highest ? kLivesYellow : kWhite, x, y);
    const float hero = HeroColumn(panel.record.heroId);
    SetHUDColor(kWhite);
    DrawCell(kSmallPortrait, {x + width + 5.0f, y - 16.0f}, {32.0f, 32.0f}, {hero / kHeroes, 0.0f, (hero + 1.0f) / kHeroes, 0.5f});
}

// The weapon's HUD texture: its DisplayImage, a texture or an instance of one; null unless it is
// ready to draw (its size is read only then: a loader thread writes it during the load).
BaseTexture* WeaponIconTexture(const ::Weapon& weapon)
{
    // The weapon's slot holds a counted reference to what it binds, and lets go of a deleted one:
    // no walk of the live objects is needed to trust it.
    PluginNode* image = weapon.DisplayImage;
    if (!image || image->IsDeleted())
        return nullptr;
    auto* texture = dynamic_cast<BaseTexture*>(image);
    // For an instance the texture is its master. An image that is neither kind leaves the pointer
    // null, and no icon is drawn.
    if (auto* instance = dynamic_cast<ResourceInstance*>(image))
        texture = dynamic_cast<BaseTexture*>(instance->GetMaster());
    return texture && texture->IsReadyToDraw() && texture->GetWidth() > 0 ? texture : nullptr;
}

// The value stays in force on the renderer until the next call, so each call with 0 needs the
// later one with -1 that Draw makes.
void ForceCullMode(int32_t mode)
{
    if (Renderer* renderer = Renderer::Instance())
        Scriptable::SetAttributeValue(SValue(mode), renderer, "ForceCullMode", 0);
}

} // namespace

GUIPlayer::GUIPlayer(const char* name, int32_t index) : GUIBase(name), m_index(index)
{
    // Ties the position to the panel's lower left corner, so panels of different heights are
    // placed from their bottom edge.
    pivot = {0.0f, 1.0f};
    anchor = 0x41;
}

void GUIPlayer::Draw()
{
    Panel panel;
    if (!ResolvePanel(m_index, panel))
        return;
    // The panel is laid out in the units of a 1080-line screen and drawn HUDScale() as large. It
    // lays itself out here as well as in the frame's layout walk: the holder attaches it in the
    // frame the game starts, after that walk, and its first draw would otherwise stand where no
    // layout has placed it (the screen's top-left corner).
    position = panel.large ? Vector2{20.0f, -10.0f} : Vector2{112.0f + 148.0f * float(m_index), -16.0f};
    // Small panel 1 starts at 112 + 148 = 260, clear of a large panel that ends at 20 + 224 = 244.
    // Further small panels follow at steps of their own width.
    size = panel.layout->size;
    scale = {HUDScale(), HUDScale()};
    // Must follow the position, size and scale, and come before the absolute values are read
    // below.
    GUIBase::Update();
    // Guards the divisions by k here and in DrawScoreLine against a zero scale.
    const float k = absoluteScale.y > 0.0f ? absoluteScale.y : 1.0f;
    // In units, to 1/256 of one: the division's rounding error would otherwise let the quads'
    // snapping to whole units drop a unit.
    const auto units = [k](float pixels) { return std::round(pixels / k * 256.0f) / 256.0f; };
    panel.origin = {units(absolutePosition.x), units(absolutePosition.y)};
    // No offset is needed, since the origin already holds the panel's place on the screen. From
    // here on, returning early would leave the transform and cull mode set for whatever draws
    // next.
    SetHUDTransform(k, 0.0f, 0.0f);
    ForceCullMode(0);
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetBlendMode(1);
    const Vector4 colour{1.0f, 1.0f, 1.0f, panel.waiting ? kWaitingAlpha : 1.0f};
    SetHUDColor(colour);
    // The icons come first so that the bars and the frame cover their lower parts; the counters
    // and texts come last, on top.
    DrawWeaponIcons(panel);
    DrawBars(panel, colour);
    DrawAmmunition(panel);
    DrawGrenades(panel);
    DrawNames(panel);
    DrawLives(panel);
    DrawScoreLine(panel, m_index, GetParent(), k);
    ForceCullMode(-1);
    ResetHUDTransform();
}

void GUIPlayer::DrawWeaponIcon(const ::Weapon& weapon, const Vector3& anchor, int32_t position, bool current)
{
    BaseTexture* texture = WeaponIconTexture(weapon);
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!texture || !immediate)
        return;
    GUIDrawing::UseTexture(texture, true);
    // Degrees to radians. With y growing downwards, the negative angle leans the top of the icon
    // to the right.
    const float angle = position == 0 ? -25.0f * 0.017453292f : 0.0f;
    const float scale = current ? 0.85f : 0.75f;
    const float c = std::cos(angle) * scale;
    const float s = std::sin(angle) * scale;
    // Corners around the anchor: 160 by 240 units before scaling, with the turning point 72 units
    // above the bottom edge. At the current weapon's scale the quad is 136 by 204.
    const float xs[4] = {-80.0f, 80.0f, -80.0f, 80.0f};
    const float ys[4] = {-168.0f, -168.0f, 72.0f, 72.0f};
    // Adds one upright third of the texture as a quad, its corners running top left, top right,
    // bottom left, bottom right as a strip needs. joinAfter is set when another quad follows in
    // the same strip.
    const auto copy = [&](float dx, float dy, float u0, float u1, bool joinAfter) {
        for (int i = 0; i < 4; ++i) {
            immediate->TexCoord(i & 1 ? u1 : u0, i < 2 ? 0.0f : 1.0f);
            immediate->Vertex(anchor.x + dx + c * xs[i] + s * ys[i], anchor.y + dy - s * xs[i] + c * ys[i], anchor.z);
        }
        if (joinAfter)
            immediate->EmitVertexRepeat();
    };
    immediate->Begin(4);
    immediate->ColorV(kWhite);
    if (current) {
        // The middle third is the picture for the current weapon. Otherwise the right third is
        // drawn first as the shadow, 8 units lower, and the left third over it.
        copy(0.0f, 0.0f, 0.33f, 0.66f, false);
    } else {
        copy(position == 0 ? -4.0f : 0.0f, 8.0f, 0.66f, 1.0f, true);
        copy(0.0f, 0.0f, 0.0f, 0.33f, false);
    }
    immediate->End();
}

} // namespace Tessaly
