// The main menu's intro (MMS_INTRO): the intro video full screen over white, then the backdrop fading
// in with the loading icon while the menu scene and the queued resources load; then the main page.
#include "game/screens/GUIMainMenu.h"

#include "engine/asset/TextureImage.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/CommandLine.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Log.h"
#include "game/screens/GUIFullscreenRect.h"
#include "game/screens/GUILoading.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/screens/VideoPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaly {

namespace {

// The loader while the video plays (threads per processor, pause between two items) and while the
// intro waits for the loads.
constexpr int32_t kVideoLoaderPauseMs = 8;
constexpr int32_t kWaitLoaderPauseMs = 1;
constexpr float kFadeStep = 0.016f;
const Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};

void SetLoader(int32_t threadsPerProcessor, int32_t pauseMs)
{
    ResourceLoader* loader = ResourceLoader::Instance();
    const Application* application = Application::Instance();
    if (!loader || !application)
        return;
    loader->SetNumThreadsCB(SValue(int32_t(application->GetProcessorCount()) * threadsPerProcessor), 0);
    loader->SetThrottle(pauseMs);
}

bool LoadsIdle()
{
    const ResourceLoader* loader = ResourceLoader::Instance();
    SceneManager* scenes = SceneManager::Instance();
    return (!loader || loader->IsLoaderIdle()) && (!scenes || !scenes->IsCurrentSceneLoading());
}

} // namespace

DynamicTexture* GUIMainMenu::VideoTexture()
{
    TextureManager* textures = TextureManager::Instance();
    auto* texture = textures ? dynamic_cast<DynamicTexture*>(textures->GetOrCreate(DynamicTexture::StaticTypeKey(),
                                                                                   kVideoTexture))
                             : nullptr;
    if (!texture)
        return nullptr;
    if (texture->GetLoadingState() == LS_NONE)
        texture->Load();
    texture->SetIdleTime(0.0f);
    texture->SetKeepLoaded(true);
    return texture;
}

void GUIMainMenu::IntroDraw()
{
    SetLoader(1, kVideoLoaderPauseMs);
    DynamicTexture* texture = VideoTexture();
    // Until the frame's texture is there, the clear colour alone shows.
    if (!texture || texture->GetLoadingState() != LS_LOADED)
        return;
    if (m_introState == kIntroStart)
        StartIntroVideo();
    if (m_introState == kIntroPlaying)
        DrawWhiteScreen();
    else if (m_introState == kIntroEnded)
        m_introState = kIntroWaiting;
    if (m_introState == kIntroWaiting) {
        IntroWaitForLoads();
        return;
    }
    if (m_videoFrame && m_videoFrame->width > 0)
        DrawVideoFrame(texture);
}

void GUIMainMenu::StartIntroVideo()
{
    m_fade->alpha = 0.0f;
    if (m_videoFrame)
        m_videoFrame->Delete();
    m_videoFrame = nullptr;
    VideoPlayer& player = VideoPlayer::Global();
    player.Close();
    // "-safe" shows no video; a video that does not open is skipped the same way.
    if (HasOption(RawCommandLine(), "-safe") || !player.Open()) {
        m_introState = kIntroWaiting;
        return;
    }
    m_videoFrame = TextureImage::New();
    if (!m_videoFrame->Create(uint16_t(player.GetWidth()), uint16_t(player.GetHeight()), 1, BGRA8, Kind2D, 1)) {
        player.Close();
        m_introState = kIntroWaiting;
        return;
    }
    if (player.GetSoundRate())
        TESSALY_LOG_INFO("Intro video %s: %u x %u, %u frames, %llu ms, sound %u Hz", VideoPlayer::kIntroFile,
                         player.GetWidth(), player.GetHeight(), player.GetFrameCount(),
                         static_cast<unsigned long long>(player.GetPlayTimeMs()), player.GetSoundRate());
    else
        TESSALY_LOG_INFO("Intro video %s: %u x %u, %u frames, %llu ms, no sound", VideoPlayer::kIntroFile,
                         player.GetWidth(), player.GetHeight(), player.GetFrameCount(),
                         static_cast<unsigned long long>(player.GetPlayTimeMs()));
    m_introState = kIntroPlaying;
}

void GUIMainMenu::DrawWhiteScreen()
{
    const Vector2 screen = HUDScreenSize();
    ResetHUDTransform();
    GUIDrawing::UseTexture(nullptr, false);
    SetHUDColor(kWhite);
    DrawQuad({0.0f, 0.0f}, screen);
}

void GUIMainMenu::DrawVideoFrame(DynamicTexture* texture)
{
    if (VideoPlayer::Global().Update(m_videoFrame->GetImage(0))) {
        TESSALY_LOG_INFO("Intro video ended");
        ++m_introState;
    }
    texture->SetImage(m_videoFrame);
    // Uploaded before this frame's draw, not at the texture's next update.
    if (texture->IsDirty() && !texture->IsUploadQueued())
        texture->QueueUpload();
    if (texture->GetLoadingState() == LS_NONE)
        texture->Load();
    texture->SetIdleTime(0.0f);
    BeginScreenQuads();
    ResetHUDTransform();
    GUIDrawing::UseTexture(texture, false);
    SetHUDColor(kWhite);
    DrawQuad({std::floor(m_fade->absolutePosition.x), std::floor(m_fade->absolutePosition.y)},
             {std::floor(m_fade->absoluteSize.x), std::floor(m_fade->absoluteSize.y)});
}

void GUIMainMenu::IntroWaitForLoads()
{
    SetLoader(2, kWaitLoaderPauseMs);
    m_fade->alpha = std::min(1.0f, m_fade->alpha + kFadeStep);
    // The backdrop itself is the screen's child, drawn with its alpha; the icon goes over it.
    BeginScreenQuads();
    ResetHUDTransform();
    GUILoading::DrawIcon({std::floor(m_fade->absolutePosition.x), std::floor(m_fade->absolutePosition.y)},
                         {std::floor(m_fade->absoluteSize.x), std::floor(m_fade->absoluteSize.y)}, kWhite);
    if (LoadsIdle() && m_nextState == MMS_INTRO)
        ShowPage(MMS_MENU);
}

} // namespace Tessaly
