// The sample level in play seen through a camera the test places: on the recording device
// (TerrainView), or on OpenGL (EGL surfaceless, 800 x 600 unless a harness sets another size, VSync
// off: TerrainPictureGl) with the picture read back once it stands still, written as a PNG in the
// build folder and its pixels looked up where the camera projects a point. Shared by the terrain,
// the material and the level HUD pictures.
#pragma once
#include "tests/game/session/GameSessionFixture.h"

#include "engine/render/Light.h"
#include "engine/render/dx9/ShaderDX.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/math/Quaternion.h"
#include "platform/gpu/PngFile.h"
#include "platform/gpu/RenderDevice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The sample level through a camera of the test's (Fov 45, zNear 0.1, zFar 1000), on the recording device.
class TerrainView : public GameSession {
protected:
    // A camera at `eye` looking at `target`, made the scene's camera; moved there when it exists.
    Camera* PlaceCamera(const Vector3& eye, const Vector3& target = {0.0f, 0.0f, 0.0f})
    {
        if (!camera_) {
            camera_ = dynamic_cast<Camera*>(Plugins::CreateByTypeKey("Camera"));
            EXPECT_NE(camera_, nullptr);
            camera_->SetName(EngineString("PictureCamera"));
            Scriptable::SetAttributeValue(SValue(45.0f), camera_, "Fov", 0);
            Scriptable::SetAttributeValue(SValue(0.1f), camera_, "zNear", 0);
            Scriptable::SetAttributeValue(SValue(1000.0f), camera_, "zFar", 0);
            MainScene().AddObject(camera_);
        }
        MainScene().SetCamera(camera_);
        Vector3 view{target.x - eye.x, target.y - eye.y, target.z - eye.z};
        Vector3::Normalize(view);
        Quaternion looking;
        Quaternion::FromDirection(view, looking);
        camera_->SetPosition(eye);
        camera_->SetRotation(looking);
        return camera_;
    }
    // The pixel (column, row from the top) where the camera projects `p`.
    static std::pair<int, int> Project(const Camera* camera, const Vector3& p, uint32_t width, uint32_t height)
    {
        const Matrix4& m = camera->ViewProjection;
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
        const float x = clip[0] / clip[3], y = clip[1] / clip[3];
        return {int(std::floor((x + 1.0f) * 0.5f * float(width))), int(std::floor((1.0f - y) * 0.5f * float(height)))};
    }

    Camera* camera_ = nullptr;
};

class TerrainPictureGl : public TerrainView {
protected:
    // A longer bound than other waits: each frame is drawn by the software rasteriser while the
    // level's shader variants compile beside it, which a loaded machine stretches most (a clean
    // build's run, with a cold shader cache and every core busy, ran out of 30 s). The bound is
    // only a guard against a hang: the waits end on what the picture shows. No game time is added
    // to it: a few thousand drawn frames would take minutes.
    TerrainPictureGl()
    {
        frameWaitBoundMs = 180000;
        frameWaitGameSeconds = 0.0;
    }
    const char* DeviceKind() const override { return "gl"; }
    // Grass off: the pictures' checked bytes are the ground's, the roads' and the objects'; a test
    // that shows grass turns it on through the settings.
    void WriteSettings(const std::string& folder) override
    {
        WriteWindowSettings(folder, int(pictureWidth), int(pictureHeight), -1, false);
    }
    // The sample level in play with VSync off (frames of a tenth of a second through the loading
    // wait: each one is drawn on llvmpipe).
    void PlayTheLevelOnGl()
    {
        PlayTheSampleLevel(0.1);
        ASSERT_FALSE(HasFatalFailure());
        Scriptable::SetAttributeValue(SValue(false), Renderer::Instance(), "VSync", 0);
        // The pictures show the level alone: the HUD's panels and veils over it are hidden.
        game->GetGUI()->GetRoot()->visible = false;
    }
    // The level's sun turned by its map's "LightAngle", then frames until the picture can show it:
    // the light manager takes the sun's new direction into its light some frames later, and what
    // other managers make of the light later again. So: frames until the light has the new
    // direction, then until every manager has stepped once more.
    void TurnTheSun(const Vector2& angle)
    {
        Map* map = Map::GetCurrentMap();
        ASSERT_NE(map, nullptr);
        Scriptable::SetAttributeValue(SValue(angle), map, "LightAngle", 0);
        auto* sun = dynamic_cast<Actor*>(MainScene().FindObject("SunLight"));
        ASSERT_NE(sun, nullptr);
        auto* light = dynamic_cast<LightInstance*>(sun->Resource[0]);
        ASSERT_NE(light, nullptr);
        const Vector3 forward = sun->GetForward();
        ASSERT_TRUE(FramesUntil(
            [&] {
                const Vector3& direction = light->GetRecord().direction;
                return std::abs(direction.x - forward.x) < 1e-4f && std::abs(direction.y - forward.y) < 1e-4f &&
                       std::abs(direction.z - forward.z) < 1e-4f;
            },
            0.001));
        FramesUntilEveryManagerHasStepped();
    }
    // Frames until every started resource manager has stepped its resources since the call: a
    // manager steps them once in as many frames as its start index (and skips a frame that finds
    // its lock busy), so a change made through one shows only after its next step.
    void FramesUntilEveryManagerHasStepped()
    {
        std::vector<std::pair<const ResourceManager*, uint32_t>> steps;
        for (const ResourceManager* manager : ResourceManager::StartedManagers())
            steps.emplace_back(manager, manager->GetStepCount());
        ASSERT_TRUE(FramesUntil(
            [&] {
                return std::all_of(steps.begin(), steps.end(),
                                   [](const auto& step) { return step.first->GetStepCount() != step.second; });
            },
            0.001));
    }
    // Reads the back buffer into `pixels`; false when it cannot be read.
    bool ReadPicture()
    {
        return DX9::RendererDevice()->ReadBackBuffer(pixels, width, height) && width == pictureWidth &&
               height == pictureHeight;
    }
    // Frames until every resource manager has stepped since the call (what they make of a change
    // made before is drawn), then until a frame through the placed camera asks no shader variant
    // that is not built, draws the same picture as the frame before (variants compile in the
    // background and an object whose variant is not built yet is not drawn) and what the test
    // waits for is `drawn` (asked of the picture read); then the picture written to "<name>" in
    // the build folder (none when null). `redraw`, when given, draws the picture again after each
    // frame.
    void FramesUntilThePictureStandsStill(const char* name, const std::function<bool()>& drawn = {},
                                          const std::function<void()>& redraw = {})
    {
        FramesUntilEveryManagerHasStepped();
        ASSERT_FALSE(HasFatalFailure());
        std::vector<uint8_t> last;
        std::string waitingFor;
        const bool still = FramesUntil(
            [&] {
                if (redraw)
                    redraw();
                last.swap(pixels);
                waitingFor = WhatThePictureWaitsFor(drawn, last);
                return waitingFor.empty();
            },
            0.001);
        if (!still && pixels.size() == std::size_t(width) * height * 4)
            WritePicture("picture_wait_failed.png");
        ASSERT_TRUE(still) << "the last frame was still waiting for " << waitingFor
                           << " (its picture: picture_wait_failed.png in the build folder)";
        if (name)
            WritePicture(name);
    }
    // What keeps the picture just read from standing still, after `last`: empty when nothing does.
    // The local player's model plays its idle animation with the clock, so a millisecond's frame
    // can move its outline by a pixel: its box is left out (see `ThePlayersBox`).
    std::string WhatThePictureWaitsFor(const std::function<bool()>& drawn, const std::vector<uint8_t>& last)
    {
        if (!ReadPicture())
            return "a back buffer to read";
        std::string waiting;
        if (drawn && !drawn())
            waiting += " what the test looks for;";
        if (MainScene().GetCamera() != camera_)
            waiting += " the placed camera;";
        if (const int outstanding = DX9::ShaderDX::Outstanding())
            waiting += " " + std::to_string(outstanding) + " shader variants;";
        // A texture loading on a loader thread, or waiting for its upload, is drawn black until then.
        if (!ResourceLoader::Instance()->IsLoaderIdle())
            waiting += " the resource loader;";
        if (const std::size_t notifications = Renderer::Instance()->Notifications().Size())
            waiting += " " + std::to_string(notifications) + " device notifications;";
        if (last.size() != pixels.size())
            waiting += " a picture before;";
        else if (const PictureDifference difference = Compare(last, ThePlayersBox()); difference.largest != 0)
            waiting += " the same picture twice (" + std::to_string(difference.differing) +
                       " pixels differ, the first at " + std::to_string(difference.column) + ", " +
                       std::to_string(difference.row) + ");";
        return waiting;
    }
    // The box of pixels (within 64 of the local player's projected position) that picture
    // comparisons leave out; an empty box when there is no local player.
    struct PixelBox {
        int column = 0, row = 0, half = -1;
        bool Holds(int c, int r) const { return std::abs(c - column) <= half && std::abs(r - row) <= half; }
    };
    PixelBox ThePlayersBox() const
    {
        const SValue position = ScriptManager::Instance()->Evaluate("gGame.GetLocalPlayer().Pos", nullptr);
        if (position.Type() != TYPE_VECTOR3)
            return {};
        const auto [column, row] = Project(camera_, position.ToVector3(), width, height);
        return {column, row, 64};
    }
    // How the picture differs from `other` (same size) outside `skipped`, alpha left out: the
    // pixels that differ, the largest difference in a channel and the first pixel where it is.
    struct PictureDifference {
        int differing = 0, largest = 0, column = 0, row = 0;
    };
    PictureDifference Compare(const std::vector<uint8_t>& other, const PixelBox& skipped) const
    {
        PictureDifference difference;
        for (std::size_t at = 0; at + 3 < pixels.size() && at + 3 < other.size(); at += 4) {
            const int column = int(at / 4 % width), row = int(at / 4 / width);
            if (skipped.Holds(column, row))
                continue;
            int largest = 0;
            for (std::size_t channel = 0; channel < 3; ++channel)
                largest = std::max(largest, std::abs(int(pixels[at + channel]) - int(other[at + channel])));
            if (largest == 0)
                continue;
            ++difference.differing;
            if (largest > difference.largest)
                difference = {difference.differing, largest, column, row};
        }
        return difference;
    }
    // The picture as it is now, opaque, written to "<name>" in the build folder.
    void WritePicture(const char* name)
    {
        std::vector<uint8_t> opaque = pixels;
        for (std::size_t alpha = 3; alpha < opaque.size(); alpha += 4)
            opaque[alpha] = 0xff;
        EXPECT_TRUE(platform::gpu::WritePngBgra((std::string(BUILD_ROOT) + "/" + name).c_str(), width, height, opaque));
    }
    // The (red, green, blue) of the picture's pixel (column, row); zero outside it.
    std::array<int, 3> PixelAt(int column, int row) const
    {
        if (column < 0 || column >= int(width) || row < 0 || row >= int(height))
            return {0, 0, 0};
        const uint8_t* bgra = &pixels[(std::size_t(row) * width + std::size_t(column)) * 4];
        return {bgra[2], bgra[1], bgra[0]};
    }
    // Whether the picture differs from `before` at each point (an object drawn there).
    std::function<bool()> DrawnOver(const std::vector<uint8_t>& before, std::vector<Vector3> points) const
    {
        return [this, &before, points] {
            return std::all_of(points.begin(), points.end(), [&](const Vector3& point) {
                const auto [column, row] = Project(camera_, point, width, height);
                const std::size_t at = (std::size_t(row) * width + std::size_t(column)) * 4;
                return at + 2 < before.size() && std::memcmp(&before[at], &pixels[at], 3) != 0;
            });
        };
    }
    // The pixel where the scene's camera projects `point`.
    std::array<int, 3> PixelAt(const Vector3& point) const
    {
        const auto [column, row] = Project(camera_, point, width, height);
        return PixelAt(column, row);
    }

    // The window's size, set by a harness before the session starts.
    uint32_t pictureWidth = 800, pictureHeight = 600;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};

// A colour of 0-255 channels as the shaders see it.
inline Vector3 PictureRgb(int r, int g, int b)
{
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f};
}

inline Vector3 PictureMul(const Vector3& a, const Vector3& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

inline Vector3 PictureMix(const Vector3& a, const Vector3& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// A colour as the back buffer stores it (each channel saturated and rounded).
inline std::array<int, 3> PictureBytes(const Vector3& color)
{
    const auto byte = [](float c) { return int(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
    return {byte(color.x), byte(color.y), byte(color.z)};
}
