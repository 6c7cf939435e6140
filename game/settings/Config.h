// The player's settings plug-in ("Config", priority 0; scripts reach it as gConfig): the video
// settings and the switches graphics quality drives, the language, the default server address, a
// game-state word, the key bindings, and the script globals that scripts ask to keep between runs
// ("Link"). Load reads "config.xml" and "keybinds.txt" from the settings folder (SettingsFolder.h);
// Save writes "config.xml" back; a change applies the moment an attribute is set. Main thread only.
//
// "config.xml" holds "Links" (one "Link" per kept global: Name and its value as text in Val, empty
// for a call "name()") and then "Attributes" (one "Attribute" per declared attribute, inherited ones
// first: Name and Val in the reflection text forms, floats in the shortest text that reads back as
// the same float, ExactText.h). Nothing in the file is run as script: attributes
// are set through reflection, a linked global gets its text (or its function is called) through the
// script manager's API, and a Link name must read step(.step)* with an optional "()", a step being an
// identifier with an optional decimal index ("Volume[0]"). A value that is not a finite number
// ("nan", "inf", past a float's range) is refused: a link keeps its name but is not set. A file that
// cannot be read, or an entry that is refused, leaves the defaults and writes a warning naming the
// file to the log and to standard error.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "game/settings/KeyBindings.h"

#include <string>
#include <utility>
#include <vector>

namespace Tessaly {

class FontCharacterMap;
class IXMLElement;

class Config : public PluginNode {
    TESSALY_CLASS(Config)

public:
    static constexpr int32_t kDefaultWidth = 1920;
    static constexpr int32_t kDefaultHeight = 1080;
    // Sizes outside 1..kMaxSize fall back to the default.
    static constexpr int32_t kMaxSize = 16384;
    static constexpr int32_t kLanguageCount = 5;
    // A first start's window takes at most this percentage of the desktop's width and height,
    // leaving room for the window's frame and the desktop's panels.
    static constexpr int32_t kFirstWindowPercent = 90;

    // The window size of a first start (no settings file) on a desktop of that size: the default
    // size when it fits within kFirstWindowPercent of the desktop, else the largest size of the
    // default's shape that does, in even pixels. The default for an unknown (empty) desktop.
    static std::pair<int32_t, int32_t> FirstWindowSize(int32_t desktopWidth, int32_t desktopHeight);

    Config();
    ~Config() override;
    // The settings plug-in; null when there is none.
    static Config* Instance();

    const char* GetTypeName() const override { return "Config"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void RegisterMembers(const char* key) override;
    // Becomes the singleton and returns every attribute to its default.
    void Start() override;
    void onAllPluginsInit() override;

    // Reads the settings and the key bindings; "-safe" on the raw command line then forces a
    // 1024 x 768 window at quality 2. FullScreen first takes the window's mode; an entry equal to the
    // value held changes nothing. Without a settings file the defaults stay, so a start, a Save and
    // another start give the same settings.
    void Load();
    // Writes "config.xml" into the settings folder; a folder or file that cannot be written leaves
    // the old file as it was (warning).
    void Save();
    // Appends a valid name (step(.step)* with an optional "()") unless it is listed; another name
    // is refused with a warning.
    void Link(const std::string& name);
    void Unlink(const std::string& name);
    // "en", "po", "cz", "sp" or "jp" for Language 0-4; "en" for any other value.
    const char* GetLanguageCode() const;

    // The change rules for a value given directly (the attributes' callbacks run the same).
    void SetWidthValue(const SValue& value);
    void SetHeightValue(const SValue& value);
    void SetFullScreenValue(const SValue& value);
    void SetGfxQualityValue(const SValue& value);
    void SetAntiAliasingValue(const SValue& value);
    void SetLanguageValue(const SValue& value);

    void SetWidthCB(const SValue& value, int index);
    void SetHeightCB(const SValue& value, int index);
    void SetFullScreenCB(const SValue& value, int index);
    void SetGfxQualityCB(const SValue& value, int index);
    void SetAntiAliasingCB(const SValue& value, int index);
    void SetLanguageCB(const SValue& value, int index);
    // The script limits (ScriptLimits.h) take the value at once; a script cannot change them (a
    // warning, the value stays).
    void SetScriptRunBudgetCB(const SValue& value, int index);
    void SetScriptMemoryMBCB(const SValue& value, int index);

    SValue Link_f(int argc, SValue* argv);
    SValue Unlink_f(int argc, SValue* argv);
    SValue Save_f(int argc, SValue* argv);
    SValue Load_f(int argc, SValue* argv);

    const std::vector<std::string>& GetLinkedNames() const { return linkedNames_; }
    const KeyBindings& GetKeyBindings() const { return keyBindings_; }

    bool UsePrecache = false;
    bool EnableGrass = true;
    bool EnableShadowmaps = true;
    bool EnableShadowSplits = true;
    int32_t AspectRatio = 0;
    // 5 until set: outside the 0-4 its rule stores.
    int32_t GfxQuality = 5;
    int32_t Width = kDefaultWidth;
    int32_t Height = kDefaultHeight;
    int32_t AntiAliasing = 0;
    bool FullScreen = true;
    // An index into the language names; -1 until a language is set.
    uint32_t Language = uint32_t(-1);
    EngineString ServerAddress;
    int32_t GameState = 1;
    // Seconds a script may run without yielding; 0 or less: no limit.
    float ScriptRunBudget = 10.0f;
    // Megabytes the script state may hold while a script runs; 0 or less: no limit.
    int32_t ScriptMemoryMB = 512;

private:
    // Sets Width or Height; a value outside 1..kMaxSize gives the default (warning).
    void SetSize(int32_t& field, const char* name, int32_t value, int32_t fallback);
    // The "Link" and "Attribute" entries of the settings document, in document order.
    void ApplyLinks(IXMLElement* links);
    void ApplyAttributes(IXMLElement* attributes);
    // "-safe": windowed 1024 x 768 at quality 2, each through its rule.
    void ApplySafeMode();
    // Hands ScriptRunBudget and ScriptMemoryMB to the script limits.
    void ApplyScriptLimits() const;
    // False, with a warning naming the setting, while a script runs.
    static bool ScriptLimitChangeAllowed(const char* name);

    // The settings file being applied, named by the warnings; empty outside Load.
    std::string loadingFile_;
    std::vector<std::string> linkedNames_;
    KeyBindings keyBindings_;
};

// True for step(.step)* with an optional trailing "()", a step being an identifier with an optional
// decimal index "[n]": the only Link names a settings file may hold.
bool IsLinkName(const std::string& name);

// The five language display names in font text, then null; only the null before InitLanguageNames.
const char* const* LanguageNames();
// Fills the language names, each converted from wide text by the font map (the Game does this once).
void InitLanguageNames(const FontCharacterMap& fontMap);

// Writes a settings warning to the log and to standard error (once when the log already goes there).
void WarnAboutSettings(const std::string& text);

} // namespace Tessaly
