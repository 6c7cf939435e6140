// The one holder of the game's screens, kept by the game: it makes every screen once, hangs the
// set that belongs to the game state under its root widget "Game GUI" (under the GUI's root
// screen), fades the whole screen to a colour, and keeps the 53 GUI textures the HUD draws with by
// index, the system font, the campaign mission list with one lobby image per mission, the hero
// preview's scene and the time factor saved while the game is paused. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/screens/GUITextures.h"
#include "game/session/GameTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {
class Actor;
class Camera;
class Font;
class GUIBase;
class GUIChat;
class GUIFullscreenRect;
class GUIInGame;
class GUILoading;
class GUIPause;
class GUIMainMenu;
class GUINotice;
class GUIModalPopup;
class GUIRect;
class RenderScene;
class Scene;
class SkinModelInstance;
} // namespace Tessaly

// The pages of the main menu.
enum MainMenuState : int32_t {
    MMS_NONE = 0,
    MMS_INTRO = 1,
    MMS_MENU = 2,
    MMS_CREATE_GAME = 3,
    MMS_LOBBY = 4,
    MMS_JOIN_GAME = 5,
    MMS_OPTIONS = 6,
    MMS_START_GAME = 7,
    MMS_MISSION_END = 8,
    MMS_CREDITS = 9,
    MMS_ENDING = 10,
};

class GameGUI {
public:
    static constexpr int kTextureCount = 53;
    static constexpr int kPlayerHuds = 4;
    // Notice kinds above this one are this one.
    static constexpr uint8_t kMaxNoticeKind = 16;
    // The notice packet: its id, and the most text that fits its 4096-byte stream beside the
    // length (4 bytes) and the kind (1).
    static constexpr std::size_t kMaxNoticeText = 4096 - 4 - 1;

    // The system font (given to the profiler's overlay), the GUI textures, the menu fonts, the
    // root and the hero preview's scene, camera and actors. The loader runs one thread after it.
    GameGUI();
    // Destroys what DestroyScreens has not.
    ~GameGUI();
    GameGUI(const GameGUI&) = delete;
    GameGUI& operator=(const GameGUI&) = delete;

    // Puts the root under the GUI's root screen and makes every screen.
    void CreateScreens();
    // Destroys the preview, every screen the holder made (attached or not), the root and the
    // sprite framework's manager, and lets go of the textures and lobby images. Safe to call twice.
    void DestroyScreens();
    // The root holds the fade and then the state's screens; a state change detaches the rest.
    void ShowScreensForState(int32_t state);
    // Per frame: places the root over the back buffer, keeps the in-game overlay and then the
    // fade in front, moves the fade colour toward its target and runs the arrow keys' and D-pads'
    // menu navigation.
    void Update();

    // Hands the notice to the notice screen (kinds above 16 are 16); with `send` in a network game
    // the peers get it as packet 16, its text cut to kMaxNoticeText bytes so that the packet fits.
    void ShowNotice(const char* text, float duration, bool send, uint8_t kind);
    // Opens the pause screen or starts its leave animation (it leaves the tree once that has
    // ended); outside network games also pauses or resumes the game, physics and time (the time
    // factor comes back as it was at the pause). Asking for what the pause screen's open flag
    // already says does nothing.
    void SetPaused(bool paused);
    // Keeps the missions and one lobby image "gui/maps/<map>_lobby.png" per mission; answers
    // their number.
    std::size_t SetMissionList(const std::vector<MapListEntry>& missions);
    // GUI texture `index` (0-52), found again by name when the one held was deleted; null when
    // there is none.
    Tessaly::BaseTexture* GetTexture(int index);
    // The file of GUI texture `index` (0-52), as the screens name it.
    static const char* GetTextureFile(int index);

    // The colour the fade moves toward (r, g, b, a), set by the game; and the one shown now.
    void SetFadeColor(const Tessaly::Vector4& colour) { fadeTarget_ = colour; }
    const Tessaly::Vector4& GetFadeColor() const { return fadeTarget_; }
    const Tessaly::Vector4& GetCurrentFadeColor() const { return fadeCurrent_; }

    // Read access for the screens.
    Tessaly::TextureRef& GetTextureRef(int index) { return textures_[std::size_t(index)]; }
    const std::vector<Tessaly::TextureRef>& GetLobbyImages() const { return lobbyImages_; }
    // The lobby image of mission `index`; null outside the missions or when it has none.
    Tessaly::BaseTexture* GetLobbyImage(int32_t index);
    const std::vector<MapListEntry>& GetMissionList() const { return missions_; }
    Tessaly::Font* GetSystemFont() const { return systemFont_; }
    Tessaly::GUIRect* GetRoot() const { return root_; }
    Tessaly::GUIFullscreenRect* GetFade() const { return fade_; }
    Tessaly::GUIBase* GetPlayerHud(int index) const { return playerHuds_[std::size_t(index)]; }
    Tessaly::GUIChat* GetChat() const { return chat_; }
    Tessaly::GUINotice* GetNoticeScreen() const { return notice_; }
    Tessaly::GUIMainMenu* GetMainMenu() const { return mainMenu_; }
    Tessaly::GUILoading* GetLoadingScreen() const { return loading_; }
    Tessaly::GUIBase* GetMinimap() const { return minimap_; }
    Tessaly::GUIBase* GetObjectives() const { return objectives_; }
    Tessaly::GUIPause* GetPauseScreen() const { return pause_; }
    Tessaly::GUIModalPopup* GetConnectionPopup() const { return connectionPopup_; }
    Tessaly::GUIInGame* GetInGameOverlay() const { return inGameOverlay_; }
    Tessaly::Scene* GetPreviewScene() const { return previewScene_; }
    Tessaly::RenderScene* GetPreviewRenderScene() const { return previewRenderScene_; }
    Tessaly::Camera* GetPreviewCamera() const { return previewCamera_; }
    Tessaly::Actor* GetHeroActor() const { return heroActor_; }
    Tessaly::Actor* GetWeaponActor() const { return weaponActor_; }

    // The hero preview of the lobby: a rectangle (x, y, width, height in pixels) turns it on with
    // `value` as the hero model's alpha; null turns it off and zeroes the rectangle (the value
    // stays). The main menu turns it off at the start of each of its draws.
    void SetHeroPreview(const float* rectangle, float value);
    // When on: the local player's hero model, with the rifle at its "grip_r" bone once the model
    // is loaded, drawn from the preview scene into the rectangle. The scene manager and the
    // renderer are back on their main scenes, full viewport, render mask and plane mask after.
    void DrawHeroPreview();
    bool IsHeroPreviewOn() const { return previewOn_; }
    const float* GetHeroPreviewRect() const { return previewRect_; }
    float GetHeroPreviewValue() const { return previewValue_; }
    // The skinned model of a hero id: 96-104 their heroes, any other "QuestionMark".
    static const char* HeroModelName(int32_t heroId);

    // The notice last handed to the notice screen, as it was handed.
    struct Notice {
        std::string text;
        float seconds = 0.0f;
        uint8_t kind = 0;
    };
    const Notice& GetShownNotice() const { return shownNotice_; }
    // The pause screen's open flag: set by a pause, cleared when the screen has closed.
    bool IsPauseOpen() const;
    // The application's time factor saved by the pause.
    float GetSavedTimeFactor() const { return savedTimeFactor_; }
    // The arrow keys pressed and the D-pad buttons gone down in this frame: x right, y down.
    static Tessaly::Vector2 NavigationDirection();

    // Kept for the pause screen: the time stamp of the pause.
    uint64_t GetPauseTimeStamp() const { return pauseTimeStamp_; }
    void ZeroPauseTimeStamp() { pauseTimeStamp_ = 0; }

    // The main menu asks for a page (its ShowPage).
    void ShowMainMenuPage(int32_t page);

private:
    void CreatePreview();
    void DestroyPreview();
    // The hero actor shows the hero's model; answers its instance (null when not a skinned model).
    Tessaly::SkinModelInstance* ShowHeroModel(int32_t heroId);
    // The weapon actor takes the rifle once the hero is loaded, none for the question mark.
    void ArmHero(const Tessaly::SkinModelInstance& hero, bool questionMark);
    // The weapon actor at the hero's "grip_r" bone, in the hero's world.
    void PlaceWeapon(const Tessaly::SkinModelInstance& hero);
    // Deletes the screens and the root.
    void DestroyWidgets();
    void SendNotice(const std::string& text, uint8_t kind);
    void MoveFade();

    Tessaly::Vector4 fadeCurrent_{0.0f, 0.0f, 0.0f, 0.0f};
    Tessaly::Vector4 fadeTarget_{0.0f, 0.0f, 0.0f, 0.0f};
    std::array<Tessaly::TextureRef, kTextureCount> textures_;
    std::vector<Tessaly::TextureRef> lobbyImages_;
    std::vector<MapListEntry> missions_;
    Tessaly::Scene* previewScene_ = nullptr;
    Tessaly::RenderScene* previewRenderScene_ = nullptr;
    Tessaly::Camera* previewCamera_ = nullptr;
    Tessaly::Actor* heroActor_ = nullptr;
    Tessaly::Actor* weaponActor_ = nullptr;
    bool previewOn_ = false;
    float previewRect_[4] = {};
    float previewValue_ = 0.0f;
    // Held (one reference).
    Tessaly::Font* systemFont_ = nullptr;
    Tessaly::GUIRect* root_ = nullptr;
    Tessaly::GUIFullscreenRect* fade_ = nullptr;
    std::array<Tessaly::GUIBase*, kPlayerHuds> playerHuds_{};
    Tessaly::GUIChat* chat_ = nullptr;
    Tessaly::GUINotice* notice_ = nullptr;
    Tessaly::GUIMainMenu* mainMenu_ = nullptr;
    Tessaly::GUILoading* loading_ = nullptr;
    Tessaly::GUIBase* minimap_ = nullptr;
    Tessaly::GUIBase* objectives_ = nullptr;
    Tessaly::GUIPause* pause_ = nullptr;
    Tessaly::GUIModalPopup* connectionPopup_ = nullptr;
    Tessaly::GUIInGame* inGameOverlay_ = nullptr;
    float savedTimeFactor_ = 1.0f;

    Notice shownNotice_;
    uint64_t pauseTimeStamp_ = 0;
};
