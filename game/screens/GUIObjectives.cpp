/*
 * Draws the mission panel and the kill combo afresh each frame. Draw copies the parent's size,
 * steps the fade and has BuildView collect what to show into a View, from the active objective or,
 * without one, from the survival source. DrawPanel lays out the title and then picks one of the
 * timer, the boss bars or the counters. DrawCombo reads the local player's slot and depends on
 * neither the View nor the fade. The HUD transform changes along the way, and Draw resets it at
 * the end.
 */
#include "game/screens/GUIObjectives.h"

#include "engine/render/Renderer.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/players/PlayerSlot.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/screens/LocalisedTexts.h"
#include "game/session/Game.h"
#include "game/session/SurvivalHUDSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Tessaly {

namespace {

constexpr int kBossFrameFarm = 32;
constexpr int kBossFrameCemetery = 33;
constexpr int kBossFrameMars = 34;
constexpr int kBossBack = 35;
constexpr int kBossBar = 36;
constexpr int kIcons = 40;
constexpr int kPanel = 43;
constexpr int kTimerBack = 44;
// The icon sheet: 32 columns by 8 rows; a creature of type t has the icon t + 27.
constexpr float kIconColumns = 32.0f;
constexpr float kIconRows = 8.0f;
constexpr int32_t kCreatureIconOffset = 27;
constexpr float kNoTimer = -10.0f;
// The timer's whole seconds start here (design pixels), and its hundredths this far after them.
constexpr float kTimerLeft = 75.0f;
constexpr float kTimerGap = 6.0f;
constexpr float kPanelFadeStep = 0.1f;
// The boss bars share a band this wide (times e).
constexpr float kBossBand = 640.0f;
// A combo shows for this long after its last kill.
constexpr float kComboSeconds = 3.0f;
const Vector4 kRedTitle{1.0f, 0.48f, 0.48f, 1.0f};
const Vector4 kYellowTitle{1.0f, 1.0f, 0.76f, 1.0f};

// The frame texture of a boss creature type; -1 for any other type.
int BossFrame(int32_t creatureType)
{
    switch (creatureType) {
    case 28: return kBossFrameMars;
    case 30: return kBossFrameCemetery;
    case 33:
    case 34:
    case 35: return kBossFrameFarm;
    default: return -1;
    }
}

// The creature spawner held by the objective's "Spawners" element k (read only); null when none.
// The reference holds its target counted, so a deleted spawner is still readable: its flag says
// whether it lives, without a search of every live object (which cost the HUD most of its frame).
CreatureSpawner* TrackedSpawner(const Objective& objective, int k)
{
    const NamedRef* ref = objective.GetListReference("Spawners", k);
    PluginNode* target = ref ? ref->GetTarget() : nullptr;
    return target && !target->IsDeleted() ? dynamic_cast<CreatureSpawner*>(target) : nullptr;
}

// Empty and deleted elements are left out and the rest move up, so a position in the result is not
// a list index. Code that means list element 0 has to ask TrackedSpawner, as BuildView does.
std::vector<CreatureSpawner*> TrackedSpawners(const Objective& objective)
{
    std::vector<CreatureSpawner*> spawners;
    for (int k = 0; k < Objective::kListSize; ++k)
        if (CreatureSpawner* spawner = TrackedSpawner(objective, k))
            spawners.push_back(spawner);
    return spawners;
}

// The title icon's cell and the title colour (alpha left to the caller) of a kind.
int TitleCell(int32_t kind)
{
    switch (kind) {
    case 4: return 17;
    case 5: return 16;
    case 6: return 6;
    default: return 18;
    }
}

Vector4 TitleColour(int32_t kind, float alpha)
{
    Vector4 colour = kind <= 3 ? kRedTitle : kYellowTitle;
    colour.w = alpha;
    return colour;
}

// A creature type's icon cell of the icon sheet.
Vector4 CreatureIcon(int32_t creatureType)
{
    // Type 28 gives cell 55: column 55 % 32 = 23 and row 55 / 32 = 1, so u runs from 23/32 to
    // 24/32 and v from 1/8 to 2/8.
    const int32_t cell = creatureType + kCreatureIconOffset;
    const float column = float(cell % int32_t(kIconColumns));
    const float row = float(cell / int32_t(kIconColumns));
    return {column / kIconColumns, row / kIconRows, (column + 1.0f) / kIconColumns, (row + 1.0f) / kIconRows};
}

float ObjectiveTimer(const Objective& objective)
{
    // A stay timer that has started takes precedence over the time limit: StayTime 30 with 12 on
    // the stay timer shows 18.
    if (objective.StayTime > 0.0f && objective.GetStayTimer() > 0.0f)
        return objective.StayTime - objective.GetStayTimer();
    // While the remaining time still equals the full time no countdown is shown; the first change
    // brings it up.
    if (objective.Time > 0.0f)
        return objective.GetRemainingTime() == objective.Time ? kNoTimer : objective.GetRemainingTime();
    return kNoTimer;
}

std::string Format(const char* format, int value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// The squash-and-stretch curve of the combo's pop: 0.7 at 0, overshooting above 1, 1 at 1.
float Pop(float u)
{
    // A quadratic curve from 0.7 to 1 with 1.5 as its middle control value: u 0.5 gives 0.175 +
    // 0.75 + 0.25 = 1.175.
    return 0.7f * (1.0f - u) * (1.0f - u) + 3.0f * u * (1.0f - u) + u * u;
}

} // namespace

GUIObjectives::GUIObjectives(const char* name) : GUIBase(name)
{
    pivot = {0.0f, 0.0f};
    anchor = 0x11;
    position = {10.0f, 90.0f};
}

int32_t GUIObjectives::KindOf(uint32_t objectiveType)
{
    switch (objectiveType) {
    case Objective::TYPE_DESTROY: return 3;
    case Objective::TYPE_PROTECT:
    case Objective::TYPE_KEEP_ALIVE: return 4;
    case Objective::TYPE_KILL: return 2;
    case Objective::TYPE_HOLD_AREA:
    case Objective::TYPE_KEEP_ENEMIES_OUT:
    case Objective::TYPE_SAFEKEEP: return 5;
    default: return 6;
    }
}

// Needs a freshly made View: counts are added to, and fields that a branch does not set keep their
// defaults, such as a timer of -10. The objective is stored as a plain pointer for use during the
// same draw. An active objective wins over the survival source.
bool GUIObjectives::BuildView(View& view)
{
    const Game* game = Game::Instance();
    const ObjectiveSystem* system = ObjectiveSystem::Instance();
    Objective* objective = system ? system->GetActiveObjective(0) : nullptr;
    if (objective) {
        view.objective = objective;
        view.title = system->GetPrimaryObjectiveText();
        view.timer = ObjectiveTimer(*objective);
        view.showCounters = !objective->ShowInGUI;
        view.kind = KindOf(objective->ObjectiveType);
        const float players = game ? float(game->GetPlayerCount()) : 1.0f;
        // Spawners of one type share a counter: quotas of 10 and 6 with 4 and 1 dead give 6 + 5 =
        // 11. Without a game the quota is taken for one player.
        for (const CreatureSpawner* spawner : TrackedSpawners(*objective))
            view.counts[int32_t(spawner->CreatureType)] +=
                int32_t(Objective::SpawnerQuota(*spawner, players)) - int32_t(spawner->GetDeadCount());
        // Element 0 alone decides between bars and counters. If it is empty or deleted the view
        // counts as having no boss, even when later elements hold one.
        const CreatureSpawner* first = TrackedSpawner(*objective, 0);
        view.boss = first && BossFrame(int32_t(first->CreatureType)) >= 0;
        return true;
    }
    const ISurvivalHUDSource* survival = game ? game->GetSurvivalHUDSource() : nullptr;
    if (!survival)
        return false;
    view.title = survival->GetSurvivalText();
    view.kind = 1;
    // Without a limit the timer becomes -1, which fails DrawPanel's test for above -1 and so shows
    // no timer.
    if (game->GameMode == GM_TIMED_SURVIVAL)
        view.timer = survival->GetTimeLimit() > 0.0f ? survival->GetTimeLimit() - survival->GetElapsedTime() : -1.0f;
    return true;
}

void GUIObjectives::Draw()
{
    if (const GUIBase* parent = GetParent())
        size = parent->size;
    // The fade steps even when there is nothing to show, going 0.1, 0.19, 0.271 and on toward 1,
    // so a title that appears later may start at nearly full strength.
    fade_ += (fadeTarget_ - fade_) * kPanelFadeStep;
    View view;
    if (BuildView(view))
        DrawPanel(view);
    DrawCombo(HUDScreenSize());
    ResetHUDTransform();
}

void GUIObjectives::DrawPanel(const View& view)
{
    if (fade_ <= 0.0f)
        return;
    const Vector2 screen = HUDScreenSize();
    const float s = absoluteSize.y / kHUDDesignLines;
    const float y0 = absolutePosition.y;
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetBlendMode(1);
    Font* titleFont = GetMenuFont(32.0f, false);
    // The width is cut to whole pixels and the centring is done in integers, which keeps the title
    // on a whole design pixel: a screen of 1280 and a width of 301 give 979 / 2 = 489.
    const int32_t tw = int32_t(HUDTextWidth(titleFont, view.title));
    SetHUDTransform(s, (1.0f - s) * screen.x / 2, s * y0);
    const float x0 = float((int32_t(screen.x) - tw) / 2);
    SetHUDColor({1.0f, 1.0f, 1.0f, 0.75f});
    if (UseHUDTexture(kPanel))
        DrawScreenQuad({x0 - 32.0f, -30.0f}, {float(tw) + 32.0f, 39.0f});
    SetHUDColor({1.0f, 1.0f, 1.0f, 1.0f});
    const float cell = float(TitleCell(view.kind));
    if (UseHUDTexture(kIcons))
        DrawScreenQuadUV({x0 - 64.0f, -41.0f}, {64.0f, 64.0f}, {cell / kIconColumns, 0.0f, (cell + 1.0f) / kIconColumns, 0.125f});
    const Vector4 titleColour = TitleColour(view.kind, fade_);
    DrawHUDText(titleFont, view.title, titleColour, x0, 0.0f);
    // A timer takes the place of bars and counters. A survival view has no objective, so it cannot
    // reach the boss bars, and BuildView leaves its counts empty, so its counters draw no rows.
    if (view.timer > -1.0f) {
        SetHUDTransform(s, 40.0f * s, s * y0);
        DrawTimer(view, titleColour);
    } else if (view.showCounters && (view.kind == 2 || view.kind == 1)) {
        if (view.boss && view.objective) {
            DrawBossBars(view, screen, s, y0);
        } else {
            SetHUDTransform(s, 40.0f * s, s * y0);
            DrawCounters(view);
        }
    }
    ResetHUDTransform();
}

void GUIObjectives::DrawTimer(const View& view, const Vector4& titleColour)
{
    SetHUDColor({1.0f, 1.0f, 1.0f, 1.0f});
    if (UseHUDTexture(kTimerBack))
        DrawScreenQuad({-25.0f, -62.0f}, {256.0f, 128.0f});
    // The comparison has to come before previousTimer_ is overwritten, or every timer would look
    // unchanged. The field starts at 0, so the first draw of a positive timer is reddish too.
    const Vector4 colour = view.timer >= previousTimer_ ? Vector4{1.0f, 0.48f, 0.48f, fade_} : titleColour;
    previousTimer_ = view.timer;
    const int n = int(view.timer);
    const int c = int((view.timer - std::floor(view.timer)) * 100.0f);
    const char* blanks = n < 10 ? "  " : n < 100 ? " " : "";
    Font* seconds = GetTimerFont(64.0f);
    const std::string whole = blanks + Format("%i", n);
    DrawHUDText(seconds, whole, colour, kTimerLeft, 31.0f);
    // The hundredths stand beside the seconds, after their measured width: never over them.
    const float hundredthsLeft = kTimerLeft + HUDTextWidth(seconds, whole) + kTimerGap;
    DrawHUDText(GetTimerFont(32.0f), (c < 10 ? "0" : "") + Format("%i", c), colour, hundredthsLeft, 7.0f);
}

void GUIObjectives::DrawBossBars(const View& view, const Vector2& screen, float s, float y0)
{
    const std::vector<CreatureSpawner*> spawners = TrackedSpawners(*view.objective);
    // The slot width below is divided by the number of spawners, so an empty list has to stop
    // here.
    if (spawners.empty())
        return;
    SetHUDTransform(1.0f, 0.0f, s * y0 + 40.0f);
    SetHUDColor({1.0f, 1.0f, 1.0f, 1.0f});
    // The transform has no scale here, so e sizes the bars and follows the screen at half
    // strength: s 0.5 gives e 0.75, a band of 480 and, for two bosses, slots of 240 with bars 192
    // wide and 24 high. On a 1280 screen they start at x 424 and 664.
    const float e = (s + 1.0f) / 2;
    const float slot = kBossBand * e / float(spawners.size());
    const float width = slot - 64.0f * e;
    const float height = 32.0f * e;
    for (std::size_t i = 0; i < spawners.size(); ++i) {
        const CreatureSpawner& spawner = *spawners[i];
        const float x = (screen.x - kBossBand * e) / 2 + 32.0f * e + slot * float(i);
        DrawNineSlice(UseHUDTexture(kBossBack), x, width, height);
        // Back, health, frame and icon are painted in this order, one over the other. The creature
        // is asked for its health after IsLive accepts the pointer; with no live creature the
        // health bar is left out.
        const std::vector<Character*>& live = spawner.GetLiveCreatures();
        if (!live.empty() && live[0] && PluginNode::IsLive(live[0]))
            DrawNineSlice(UseHUDTexture(kBossBar), x, width * live[0]->GetHealthPercentual(), height);
        // A creature type without a frame of its own draws none.
        if (const int frame = BossFrame(int32_t(spawner.CreatureType)); frame >= 0)
            DrawNineSlice(UseHUDTexture(frame), x, width, height);
        if (UseHUDTexture(kIcons))
            DrawScreenQuadUV({x - 32.0f * e, -8.0f * e}, {48.0f * e, 48.0f * e}, CreatureIcon(int32_t(spawner.CreatureType)));
    }
}

void GUIObjectives::DrawCounters(const View& view)
{
    // Rows are 80 apart, at -30, 50, 130. The passes below draw the panels, then the icons, then
    // the texts, so a texture is selected once per pass, and the rows match up because the map
    // gives the same order each time.
    const auto rowTop = [](int row) { return -30.0f + 80.0f * float(row); };
    SetHUDColor({1.0f, 1.0f, 1.0f, 0.75f});
    if (UseHUDTexture(kPanel)) {
        int row = 0;
        for (std::size_t i = 0; i < view.counts.size(); ++i)
            DrawScreenQuad({33.0f, rowTop(row++)}, {96.0f, 40.0f});
    }
    SetHUDColor({1.0f, 1.0f, 1.0f, 1.0f});
    if (UseHUDTexture(kIcons)) {
        int row = 0;
        for (const auto& [type, count] : view.counts)
            DrawScreenQuadUV({-15.0f, rowTop(row++) - 12.0f}, {64.0f, 64.0f}, CreatureIcon(type));
    }
    Font* font = GetCounterFont(28.0f);
    int row = 0;
    for (const auto& [type, count] : view.counts)
        DrawHUDText(font, Format("x%i", count), {0.9f, 0.9f, 0.9f, 1.0f}, 59.0f, rowTop(row++) + 32.0f);
}

void GUIObjectives::DrawCombo(const Vector2& screen)
{
    Game* game = Game::Instance();
    if (!game)
        return;
    const PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    if (slot.comboCount <= 1)
        return;
    // The clock counts microseconds. The pop takes the first third of a second, and alpha stays at
    // 1 or more until 2.5 seconds, then falls to 0 at 3.
    const float t = float(double(game->GetGameClock() - slot.lastKillTime) * 1e-6);
    const float alpha = 2.0f * (kComboSeconds - t);
    const float p = std::clamp(3.0f * t, 0.0f, 1.0f);
    const std::string number = Format("%ix ", slot.comboCount + 1);
    const std::string word = GetBillboardText("combo");
    Font* small = GetCounterFont(28.0f);
    Font* large = GetCounterFont(32.0f);
    const float ww = HUDTextWidth(small, word);
    const float wn = HUDTextWidth(small, number);
    // The number is drawn around the origin so that it scales about its middle. Across it starts
    // at Pop(0) = 0.7 and down at Pop(0.5) = 1.175, narrow and tall, and both settle at 1. The
    // word below starts its vertical curve at Pop(0.25), about 1.02, and so stretches less at
    // first.
    SetHUDTransformScaled({Pop(p), Pop((p + 1.0f) / 2), 1.0f}, screen.x - 40.0f - ww - wn / 2, screen.y - 195.0f + 4.0f);
    DrawHUDText(large, number, {0.0f, 0.0f, 0.0f, alpha}, 2.0f - wn / 2, -14.0f);
    DrawHUDText(large, number, {1.0f, 1.0f, 1.0f, alpha}, -wn / 2, -16.0f);
    SetHUDTransformScaled({Pop(p), Pop(0.75f * p + 0.25f), 1.0f}, screen.x - 20.0f - ww / 2, screen.y - 195.0f);
    DrawHUDText(small, word, {0.0f, 0.0f, 0.0f, alpha}, 2.0f - ww / 2, -12.0f);
    DrawHUDText(small, word, {1.0f, 1.0f, 1.0f, alpha}, -ww / 2, -14.0f);
}

} // namespace Tessaly
