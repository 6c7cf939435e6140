#include "tools/imagetool/GuiTextureSamples.h"

#include <cmath>
#include <string>
#include <utility>

namespace ImageTool {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAllCells = ~0u;
// A colour channel of an own colour: six steps, none a multiple of 8, so that no own colour
// equals a cell of the arrow grid, white, red or blue.
constexpr uint32_t kSteps = 6;
constexpr uint32_t kOwnColours = kSteps * kSteps * kSteps;

GuiTextureSample Flat(const char* name, uint16_t width = 64, uint16_t height = 64, GuiFill fill = GuiFill::Own)
{
    return {name, width, height, 1, 1, fill, 0, 0};
}

GuiTextureSample Cells(const char* name, uint16_t width, uint16_t height, uint8_t columns, uint8_t rows)
{
    return {name, width, height, columns, rows, GuiFill::Own, 0, 0};
}

// Five 64 x 64 cells side by side, each a 4-pixel ring.
GuiTextureSample Rings(const char* name)
{
    return {name, 320, 64, 5, 1, GuiFill::Own, kAllCells, 4};
}

// 64 x 16 (or wider), left half one colour, right half another.
GuiTextureSample Halves(const char* name, uint16_t width = 64)
{
    return {name, width, 16, 2, 1, GuiFill::Own, 0, 0};
}

GuiTextureSample Gradient(const char* name)
{
    return {name, 1920, 1080, 1, 1, GuiFill::Gradient, 0, 0};
}

const std::vector<GuiTextureSample> kTable = {
    // The holder's entries, in its order.
    Gradient("gui/menu/main_menu_background.png"), // 0
    Gradient("gui/menu/credits_background.png"),
    Flat("gui/maps/ending.png", 1920, 1080),
    Flat("gui/maps/mission_complete.tga"),
    Flat("gui/flash/friendicon.png"),
    Flat("gui/ingame/gui_voicechat_on.png"), // 5
    Flat("gui/ingame/gui_voicechat_off.png"),
    Cells("gui/maps/loading_icon.png", 1024, 64, 16, 1),
    Cells("gui/flash/lobby_characters.png", 512, 128, 8, 2),
    Cells("gui/flash/lobby_characters_busy.png", 512, 128, 8, 2),
    Flat("gui/flash/ready.png"), // 10
    Flat("gui/flash/busy.png"),
    Flat("gui/ingame/martian_dialogue_1.png"),
    Halves("gui/ingame/gui_dialogue_1.png", 96),
    Cells("gui/ingame/characters_circle.png", 576, 128, 9, 2),
    Rings("gui/ingame/character_gui.png"), // 15
    Flat("gui/ingame/character_gui_back.png"),
    Flat("gui/ingame/character_gui_lifes.png"),
    Halves("gui/ingame/character_life_energy_bar.png"),
    Halves("gui/ingame/character_power_energy_bar.png"),
    Cells("gui/ingame/characters_small_circle.png", 576, 128, 9, 2), // 20
    Rings("gui/ingame/sec_character_gui.png"),
    Rings("gui/ingame/sec_character_gui_busy.png"),
    Flat("gui/ingame/character_gui_small_back.png"),
    Halves("gui/ingame/sec_character_life_energy_bar.png"),
    Halves("gui/ingame/sec_character_power_energy_bar.png"), // 25
    Flat("gui/ingame/primary_wepon_frame.png"), // 26 and 27
    Cells("gui/ingame/character_power_energy_bar_flashing.png", 64, 256, 1, 16),
    {"gui/ingame/grenades.tga", 256, 32, 8, 1, GuiFill::Own, 0, 0, true},
    Flat("gui/ingame/gui_boss_health.png"), // 30
    Halves("gui/ingame/gui_boss_health_bar.png"),
    Flat("gui/ingame/boss_farm_healthbar_frame.png"),
    Flat("gui/ingame/boss_cem_healthbar_frame.png"),
    Flat("gui/ingame/boss_mars_healthbar_frame.png"),
    Flat("gui/ingame/boss_healthbar_back.png"), // 35
    Flat("gui/ingame/boss_healthbar_bar.png"),
    Flat("gui/ingame/damage_fx_1.png", 64, 64, GuiFill::HitMark),
    Flat("gui/ingame/damage_fx_2.png", 64, 64, GuiFill::Red),
    Flat("gui/ingame/damage_fx_3.png", 64, 64, GuiFill::Blue),
    {"gui/ingame/arrows_icons_1.png", 1024, 256, 32, 8, GuiFill::ArrowGrid, 0, 0}, // 40
    Flat("gui/ingame/arrows_1.png", 64, 64, GuiFill::White),
    // Cells: 0 fill, 1 back, 2 a ring, 3 unused.
    {"gui/ingame/arrow_healthbar.png", 64, 16, 4, 1, GuiFill::Own, 1u << 2, 2},
    // The objectives' title panel: the titles' pale red and yellow read on it.
    Flat("gui/ingame/grad.tga", 64, 64, GuiFill::Dark),
    Flat("gui/ingame/timer.png"),
    Flat("gui/ingame/pause_menu.png", 640, 360), // 45
    Flat("gui/ingame/connectionicon.png"),
    Flat("gui/ingame/help_basic_controls.png"),
    Flat("gui/ingame/help_character_gui.png"),
    Flat("gui/ingame/help_minimap.png"),
    Flat("gui/ingame/help_objectives.png"), // 50
    Flat("gui/ingame/help_ultra_attack.png"),
    Flat("gui/flash/player_win.tga"),
    // The minimap's frame (a 12-pixel ring around a transparent inside) and its 8 x 3 icons.
    {"gui/ingame/minimap_frame.png", 153, 152, 1, 1, GuiFill::Own, 1u, 12},
    Cells("gui/ingame/minimap_icons.png", 128, 48, 8, 3),
    // The sample maps' lobby and loading pictures.
    Flat("gui/maps/test_lobby.png", 320, 180),
    Flat("gui/maps/test_loading.png", 1920, 1080),
    Flat("gui/maps/testlevel_lobby.png", 320, 180),
    Flat("gui/maps/testlevel_loading.png", 1920, 1080),
    Flat("gui/maps/drop_lobby.png", 320, 180),
    Flat("gui/maps/drop_loading.png", 1920, 1080),
    Flat("gui/maps/mission_lobby.png", 320, 180),
    Flat("gui/maps/mission_loading.png", 1920, 1080),
    Flat("gui/maps/survival_lobby.png", 320, 180),
    Flat("gui/maps/survival_loading.png", 1920, 1080),
    Flat("gui/maps/yard_lobby.png", 320, 180),
    Flat("gui/maps/yard_loading.png", 1920, 1080),
    Flat("gui/maps/orchard_lobby.png", 320, 180),
    Flat("gui/maps/orchard_loading.png", 1920, 1080),
    Flat("gui/maps/homestead_lobby.png", 320, 180),
    Flat("gui/maps/homestead_loading.png", 1920, 1080),
};

// How many own colours a row takes.
uint32_t OwnColourCount(const GuiTextureSample& row)
{
    switch (row.fill) {
    case GuiFill::Own: return uint32_t(row.columns) * row.rows;
    case GuiFill::Gradient: return 2;
    default: return 0;
    }
}

// The first own colour of each row: the rows take them in table order.
const std::vector<uint32_t>& FirstOwnColours()
{
    static const std::vector<uint32_t> firsts = [] {
        std::vector<uint32_t> out;
        uint32_t next = 0;
        for (const GuiTextureSample& row : kTable) {
            out.push_back(next);
            next += OwnColourCount(row);
        }
        return out;
    }();
    return firsts;
}

void OwnColour(uint32_t n, uint8_t* rgb)
{
    rgb[0] = uint8_t(20 + 40 * (n % kSteps));
    rgb[1] = uint8_t(20 + 40 * (n / kSteps % kSteps));
    rgb[2] = uint8_t(20 + 40 * (n / (kSteps * kSteps) % kSteps));
}

void Set(uint8_t* rgb, uint8_t r, uint8_t g, uint8_t b)
{
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

bool InRing(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ring)
{
    return x < ring || y < ring || x >= width - ring || y >= height - ring;
}

// The hit mark's wedge: from its point at the middle of row kHitMarkTop down kHitMarkRows rows,
// widening by kHitMarkSpread texels each side a row; the quad's middle, where the player stands,
// stays clear.
constexpr float kHitMarkTop = 2.0f;
constexpr float kHitMarkRows = 8.0f;
constexpr float kHitMarkSpread = 0.6f;

bool InHitMark(uint32_t x, uint32_t y, uint32_t width)
{
    const float down = float(y) + 0.5f - kHitMarkTop;
    const float across = std::abs(float(x) + 0.5f - float(width) / 2.0f);
    return down >= 0.0f && down <= kHitMarkRows && across <= down * kHitMarkSpread + 0.5f;
}

// A grenade in a cell: a round body of 0.36 of the cell's width a little below its centre, and a
// fuse block on top of it.
bool InGrenade(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    const float cx = float(width) * 0.5f, cy = float(height) * 0.56f, r = float(width) * 0.36f;
    const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
    const bool body = dx * dx + dy * dy <= r * r;
    const bool fuse = std::fabs(dx) <= float(width) * 0.12f && float(y) >= cy - r - float(height) * 0.12f && float(y) < cy;
    return body || fuse;
}

Bytes Pixels(std::size_t index)
{
    const GuiTextureSample& row = kTable[index];
    const uint32_t cellWidth = row.width / row.columns;
    const uint32_t cellHeight = row.height / row.rows;
    Bytes pixels(std::size_t(row.width) * row.height * 4);
    uint8_t* p = pixels.data();
    for (uint32_t y = 0; y < row.height; ++y)
        for (uint32_t x = 0; x < row.width; ++x, p += 4) {
            const uint32_t cell = (y / cellHeight) * row.columns + x / cellWidth;
            const bool ringCell = cell < 32 && (row.ringCells >> cell & 1u);
            const bool clear = (ringCell && !InRing(x % cellWidth, y % cellHeight, cellWidth, cellHeight, row.ringWidth)) ||
                               (row.fill == GuiFill::HitMark && !InHitMark(x, y, row.width)) ||
                               (row.grenadeCells && !InGrenade(x % cellWidth, y % cellHeight, cellWidth, cellHeight));
            if (clear) {
                Set(p, 0, 0, 0);
                p[3] = 0;
                continue;
            }
            GuiCellColor(index, cell, y, p);
            p[3] = 255;
        }
    return pixels;
}

bool IsTga(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0;
}

} // namespace

const std::vector<GuiTextureSample>& GuiTextureTable()
{
    return kTable;
}

void GuiCellColor(std::size_t row, uint32_t cell, uint32_t y, uint8_t* rgb)
{
    const GuiTextureSample& sample = kTable[row];
    const uint32_t first = FirstOwnColours()[row];
    switch (sample.fill) {
    case GuiFill::Own: OwnColour(first + cell, rgb); break;
    case GuiFill::Gradient: {
        uint8_t top[3], bottom[3];
        OwnColour(first, top);
        OwnColour(first + 1, bottom);
        const uint32_t last = sample.height - 1u;
        for (int c = 0; c < 3; ++c)
            rgb[c] = uint8_t((top[c] * (last - y) + bottom[c] * y + last / 2) / last);
        break;
    }
    case GuiFill::White: Set(rgb, 255, 255, 255); break;
    case GuiFill::Red: Set(rgb, 255, 0, 0); break;
    case GuiFill::Blue: Set(rgb, 0, 0, 255); break;
    case GuiFill::ArrowGrid:
        Set(rgb, uint8_t(8 * (cell % sample.columns)), uint8_t(32 * (cell / sample.columns)), 200);
        break;
    case GuiFill::Dark: Set(rgb, 36, 32, 44); break;
    case GuiFill::HitMark: Set(rgb, 255, 90, 40); break;
    }
}

std::vector<SampleFile> BuildGuiTextures()
{
    std::vector<SampleFile> files;
    // More own colours than the steps give would repeat one: empty files fail the writing.
    const bool enoughColours = FirstOwnColours().back() + OwnColourCount(kTable.back()) <= kOwnColours;
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        const GuiTextureSample& row = kTable[i];
        const Bytes pixels = Pixels(i);
        Bytes bytes;
        if (enoughColours)
            bytes = IsTga(row.name) ? RgbaTga(row.width, row.height, pixels) : RgbaPng(row.width, row.height, pixels);
        files.push_back({row.name, std::move(bytes)});
    }
    return files;
}

} // namespace ImageTool
