// The figures of the sample data on OpenGL over the sample level (EGL surfaceless, 800 x 600, VSync
// off): the local hero and a farmer, a chicken and a rifleman spawned in a row beside it, seen from
// a camera the test places, with the game's clock stopped once they stand. The picture is written as
// figures.png into the build folder.
#include "tests/game/session/LevelPictureFixture.h"

#include "engine/runtime/app/Application.h"
#include "game/characters/Character.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class FigurePictureGl : public TerrainPictureGl {};

// The largest difference of a channel between two colours.
int ColourDistance(const std::array<int, 3>& a, const std::array<int, 3>& b)
{
    int largest = 0;
    for (std::size_t c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(a[c] - b[c]));
    return largest;
}

} // namespace

// Each kind is told apart by its colour: the pixel at the middle of each figure's body differs from
// every other's and from the ground by more than 60 in some channel.
TEST_F(FigurePictureGl, TheHeroAFarmerAChickenAndARiflemanDifferInColour)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    const SValue position = ScriptManager::Instance()->Evaluate("gGame.GetLocalPlayer().Pos", nullptr);
    ASSERT_EQ(position.Type(), TYPE_VECTOR3);
    const Vector3 hero = position.ToVector3();
    // Creature types: 15 the farmer with a trident, 12 the chicken, 14 the farmer with a rifle;
    // each with the height of its body's middle above its feet.
    const struct {
        const char* kind;
        int32_t type;
        float dx;
        float middle;
    } creatures[] = {{"farmer", 15, 2.0f, 0.8f}, {"chicken", 12, 4.0f, 0.35f}, {"rifleman", 14, -2.0f, 0.8f}};
    std::vector<Character*> made;
    for (const auto& creature : creatures) {
        made.push_back(game->SpawnCreatureOrTurret(hero.x + creature.dx, hero.z, 180.0f, creature.type, 0, 0));
        ASSERT_NE(made.back(), nullptr) << creature.kind;
    }
    // Frames until each stands where it was made (its start over), then the clock stops: nobody walks
    // out of the picture.
    for (int frame = 0; frame < 5; ++frame)
        Frame(0.02);
    Application::Instance()->SetTimeFactor(0.0f);
    const Vector3 middle{hero.x + 1.0f, hero.y + 0.6f, hero.z};
    PlaceCamera({middle.x, middle.y + 2.5f, middle.z - 9.0f}, middle);
    std::vector<std::pair<std::string, Vector3>> points = {{"hero", {hero.x, hero.y + 0.8f, hero.z}}};
    for (std::size_t i = 0; i < made.size(); ++i) {
        const Vector3& at = made[i]->Pos;
        points.push_back({creatures[i].kind, {at.x, at.y + creatures[i].middle, at.z}});
    }
    // The ground beside the row, where no figure stands.
    const Vector3 ground{hero.x + 1.0f, hero.y, hero.z - 3.0f};
    const auto allDrawn = [&] {
        for (const auto& [kind, point] : points)
            if (ColourDistance(PixelAt(point), PixelAt(ground)) <= 60)
                return false;
        return true;
    };
    FramesUntilThePictureStandsStill("figures.png", allDrawn);
    Application::Instance()->SetTimeFactor(1.0f);
    ASSERT_FALSE(HasFatalFailure());
    for (std::size_t a = 0; a < points.size(); ++a) {
        const std::array<int, 3> colour = PixelAt(points[a].second);
        EXPECT_GT(ColourDistance(colour, PixelAt(ground)), 60)
            << points[a].first << " (" << colour[0] << ", " << colour[1] << ", " << colour[2] << ") on the ground";
        for (std::size_t b = a + 1; b < points.size(); ++b) {
            const std::array<int, 3> other = PixelAt(points[b].second);
            EXPECT_GT(ColourDistance(colour, other), 60)
                << points[a].first << " (" << colour[0] << ", " << colour[1] << ", " << colour[2] << ") and "
                << points[b].first << " (" << other[0] << ", " << other[1] << ", " << other[2] << ")";
        }
    }
}
