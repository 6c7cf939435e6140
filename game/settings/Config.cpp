#include "game/settings/Config.h"

#include "engine/render/Renderer.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/ITiXMLDoc.h"
#include "engine/resource/IXML.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/CommandLine.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/LogSink.h"
#include "engine/runtime/object/ExactText.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptLimits.h"
#include "engine/script/ScriptManager.h"
#include "game/settings/FontText.h"
#include "game/settings/SettingsFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>
#include <tuple>

namespace Tessaly {

namespace {

ProcessInstance<Config> g_instance;

constexpr const char* kDefaultServerAddress = "lobby.rowdy-vanguard.example";
constexpr const char* kLanguageCodes[Config::kLanguageCount] = {"en", "po", "cz", "sp", "jp"};
// English, Polski, Český, Español, Nihongo.
constexpr std::u16string_view kWideLanguageNames[Config::kLanguageCount] = {
    u"English", u"Polski", u"\u010Cesk\u00FD", u"Espa\u00F1ol", u"Nihongo"};
// The localisation tables a language change runs, in this order.
constexpr const char* kLocalisedTables[] = {"texts", "objectives", "menu", "map_list"};

std::string g_languageNameTexts[Config::kLanguageCount];
const char* g_languageNames[Config::kLanguageCount + 1] = {};

// The renderer re-reads the application's size, full-screen flag and anti-aliasing level; a change
// resets its device in a later frame. Nothing happens while no renderer runs.
void ApplyRendererVideoSettings()
{
    if (Renderer* renderer = Renderer::Instance())
        renderer->CheckResolution();
}

// The renderer's MaxShaderModel attribute (its setter keeps it within what the device offers) and the
// shader manager's Quality, stored without its change callback; then one line says what is in force.
void ApplyShaderSettings(int32_t graphicsQuality, int32_t shaderModel, int32_t shaderQuality)
{
    Renderer* renderer = Renderer::Instance();
    if (renderer)
        Scriptable::SetAttributeValue(SValue(shaderModel), renderer, "MaxShaderModel", 0);
    ShaderManager* shaders = ShaderManager::Instance();
    if (shaders)
        shaders->Quality = shaderQuality;
    const int32_t model = renderer ? Scriptable::GetAttributeValue(renderer, "MaxShaderModel", 0).ToInt() : shaderModel;
    TESSALY_LOG_INFO("Graphics quality %d: shader model %d, shader quality %d", int(graphicsQuality), int(model),
                     int(shaders ? shaders->Quality : shaderQuality));
}

bool IsIdentifier(std::string_view word)
{
    if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0])))
        return false;
    return std::all_of(word.begin(), word.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// An identifier, or an identifier indexed by a decimal number: "name[3]".
bool IsLinkStep(std::string_view step)
{
    const std::size_t bracket = step.find('[');
    if (bracket == std::string_view::npos)
        return IsIdentifier(step);
    const std::string_view index = step.substr(bracket + 1);
    return IsIdentifier(step.substr(0, bracket)) && index.size() >= 2 && index.back() == ']' &&
           std::all_of(index.begin(), index.end() - 1, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Lua's own tables that reach the process, the files or the interpreter: a settings file never sets
// or calls anything through them (a crafted "os.exit()" or "io.read()" would end or stall the game).
constexpr std::string_view kLibraryRoots[] = {"_G", "debug", "io", "os", "package"};

bool GoesThroughLibrary(const std::string& name)
{
    const std::string_view root = std::string_view(name).substr(0, name.find_first_of(".("));
    return std::find(std::begin(kLibraryRoots), std::end(kLibraryRoots), root) != std::end(kLibraryRoots);
}

// Text that reads whole as a number no setting takes: NaN, an infinity, or a number past a float's
// range ("nan", "-inf", "1e39"). Other text ("Inferno") is no number and is left to its setting.
bool IsNonFiniteNumber(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const float number = std::strtof(begin, &end);
    if (end == begin)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    return *end == '\0' && !std::isfinite(number);
}

// The float a float attribute takes from the text is not finite either ("infinity mode" reads as
// an infinity there).
bool IsNonFiniteFor(const AttributeDescriptor& attribute, const std::string& text)
{
    return IsNonFiniteNumber(text) || (attribute.type == TYPE_FLOAT && !std::isfinite(SValue(text.c_str()).ToFloat()));
}

bool IsCall(const std::string& name)
{
    return name.size() >= 2 && name.compare(name.size() - 2, 2, "()") == 0;
}

// The element's tag, or null for a node that is no element.
const char* ElementTag(IXMLElement* element)
{
    auto* wrapper = static_cast<ITiXMLElement*>(element);
    TiXmlElement* node = wrapper && wrapper->GetNode() ? wrapper->GetNode()->ToElement() : nullptr;
    return node ? node->Value() : nullptr;
}

// Calls `apply` with the Name and Val of every child of `parent` tagged `tag`, in document order.
template <typename Apply>
void ForEachEntry(IXMLElement* parent, const char* tag, Apply apply)
{
    if (!parent || !ElementTag(parent))
        return;
    for (IXMLElement* child = parent->FirstChildElement(nullptr); child; child = child->NextSiblingElement()) {
        const char* childTag = ElementTag(child);
        if (childTag && std::strcmp(childTag, tag) == 0)
            apply(std::string(child->GetAttribute("Name", "")), std::string(child->GetAttribute("Val", "")));
    }
}

// The settings document at the host path `path`, read through the XML service, or null; a file that
// exists but does not parse (or cannot be read) gives a warning. A missing file is no fault. The
// caller closes the document.
ITiXMLDoc* ReadSettingsDocument(const std::string& path)
{
    if (!SettingsFileExists(path))
        return nullptr;
    IXML* service = IXML::Instance();
    if (!service) {
        WarnAboutSettings(Format("cannot read the settings file '%s' (no XML service); the default settings stay.",
                                 path.c_str()));
        return nullptr;
    }
    ITiXMLDoc* document = service->LoadHostDocument(path.c_str());
    const TiXmlDocument& xml = *document->GetDocument();
    if (!xml.Error() && !xml.NoChildren())
        return document;
    WarnAboutSettings(Format("cannot read the settings file '%s' (%s); the default settings stay.", path.c_str(),
                             xml.Error() ? xml.ErrorDesc() : "no document"));
    service->CloseDocument(document);
    return nullptr;
}

} // namespace

void WarnAboutSettings(const std::string& text)
{
    TESSALY_LOG_WARNING("%s", text.c_str());
    // Without a sink, a line the log lets through has gone to standard error already.
    if (!(LogEnabled(LogLevel::Warning) && !GetLogSink()))
        platform::WriteDebugOutput(text.c_str());
}

bool IsLinkName(const std::string& name)
{
    std::string_view path(name);
    if (IsCall(name))
        path.remove_suffix(2);
    for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        if (!IsLinkStep(path.substr(start, dot == std::string_view::npos ? dot : dot - start)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

const char* const* LanguageNames()
{
    return g_languageNames;
}

void InitLanguageNames(const FontCharacterMap& fontMap)
{
    for (int i = 0; i < Config::kLanguageCount; ++i) {
        g_languageNameTexts[i] = fontMap.WideToFontText(kWideLanguageNames[i]);
        g_languageNames[i] = g_languageNameTexts[i].c_str();
    }
    g_languageNames[Config::kLanguageCount] = nullptr;
}

Config::Config()
{
    g_instance.Set(this);
}

Config::~Config()
{
    g_instance.Clear(this);
}

Config* Config::Instance()
{
    return g_instance.Get();
}

void Config::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "UsePrecache", UsePrecache);
    Declare(key, "EnableGrass", EnableGrass);
    Declare(key, "EnableShadowmaps", EnableShadowmaps);
    Declare(key, "EnableShadowSplits", EnableShadowSplits);
    Declare(key, "AspectRatio", AspectRatio);
    Declare(key, "GfxQuality", GfxQuality, &Config::SetGfxQualityCB);
    Declare(key, "Width", Width, &Config::SetWidthCB);
    Declare(key, "Height", Height, &Config::SetHeightCB);
    Declare(key, "AntiAliasing", AntiAliasing, &Config::SetAntiAliasingCB);
    Declare(key, "FullScreen", FullScreen, &Config::SetFullScreenCB);
    DeclareEnum(key, "Language", Language, &Config::SetLanguageCB);
    Declare(key, "ServerAddress", ServerAddress);
    Declare(key, "GameState", GameState);
    Declare(key, "ScriptRunBudget", ScriptRunBudget, &Config::SetScriptRunBudgetCB);
    Declare(key, "ScriptMemoryMB", ScriptMemoryMB, &Config::SetScriptMemoryMBCB);
    DeclareMethod(key, "Link", "(STRING)", "VOID", 1, &Config::Link_f);
    DeclareMethod(key, "Unlink", "(STRING)", "VOID", 1, &Config::Unlink_f);
    DeclareMethod(key, "Save", "()", "VOID", 0, &Config::Save_f);
    DeclareMethod(key, "Load", "()", "VOID", 0, &Config::Load_f);
    UsePrecache = false;
    EnableGrass = true;
    EnableShadowmaps = true;
    EnableShadowSplits = true;
    AspectRatio = 0;
    GfxQuality = 5;
    Width = kDefaultWidth;
    Height = kDefaultHeight;
    AntiAliasing = 0;
    FullScreen = true;
    Language = uint32_t(-1);
    ServerAddress = kDefaultServerAddress;
    GameState = 1;
    ScriptRunBudget = float(ScriptLimits::kDefaultRunBudgetSeconds);
    ScriptMemoryMB = int32_t(ScriptLimits::kDefaultMemoryCapBytes >> 20);
}

void Config::Start()
{
    g_instance.Set(this);
    PluginNode::Start();
    ApplyScriptLimits();
}

void Config::onAllPluginsInit()
{
    g_instance.Set(this);
}

std::pair<int32_t, int32_t> Config::FirstWindowSize(int32_t desktopWidth, int32_t desktopHeight)
{
    if (desktopWidth <= 0 || desktopHeight <= 0)
        return {kDefaultWidth, kDefaultHeight};
    const int64_t roomWidth = int64_t(desktopWidth) * kFirstWindowPercent / 100;
    const int64_t roomHeight = int64_t(desktopHeight) * kFirstWindowPercent / 100;
    if (roomWidth >= kDefaultWidth && roomHeight >= kDefaultHeight)
        return {kDefaultWidth, kDefaultHeight};
    // Whole-pixel arithmetic, so that a size never ends a rounding error short.
    const int64_t width = std::min(roomWidth, roomHeight * kDefaultWidth / kDefaultHeight);
    const int64_t height = width * kDefaultHeight / kDefaultWidth;
    return {int32_t(std::max<int64_t>(width / 2 * 2, 2)), int32_t(std::max<int64_t>(height / 2 * 2, 2))};
}

void Config::Load()
{
    const SettingsFiles files = FindSettingsFiles();
    // A first start: the window fits the desktop rather than taking the default size whatever
    // the screen. A headless run (the dummy or offscreen video driver) has no desktop to fit.
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    if (!SettingsFileExists(files.config) && !platform::WindowSystem::IsHeadless() &&
        platform::WindowSystem::PrimaryScreenSize(desktopWidth, desktopHeight))
        std::tie(Width, Height) = FirstWindowSize(desktopWidth, desktopHeight);
    ITiXMLDoc* document = ReadSettingsDocument(files.config);
    keyBindings_.Reset();
    for (const std::string& path : files.keyBindings)
        if (!path.empty() && keyBindings_.ReadFile(path))
            break;
    Application* application = Application::Instance();
    // FullScreen says what the window is, so that a saved "true" means a window the player had full
    // screen and a first run's windowed window reads back windowed.
    if (application)
        FullScreen = application->IsFullscreen();
    if (document) {
        loadingFile_ = files.config;
        ApplyLinks(document->FirstChildElement("Links"));
        ApplyAttributes(document->FirstChildElement("Attributes"));
        loadingFile_.clear();
        IXML::Instance()->CloseDocument(document);
    }
    // Without a language setting (a first run) the texts of the first language are read.
    if (Language >= uint32_t(kLanguageCount))
        SetLanguageValue(SValue(int32_t(0)));
    if (HasOption(RawCommandLine(), "-safe"))
        ApplySafeMode();
    if (application && !application->IsFullscreen())
        application->SetWindowMode(Width, Height);
}

void Config::ApplyLinks(IXMLElement* links)
{
    ScriptManager* scripts = ScriptManager::Instance();
    ForEachEntry(links, "Link", [&](const std::string& name, const std::string& value) {
        if (!IsLinkName(name) || GoesThroughLibrary(name)) {
            WarnAboutSettings(Format("'%s': the link '%s' is not a script name of the game; it is skipped.",
                                     loadingFile_.c_str(), name.c_str()));
            return;
        }
        Link(name);
        if (IsNonFiniteNumber(value)) {
            WarnAboutSettings(Format("'%s': the link '%s' holds '%s', which is not a finite number; it is not set.",
                                     loadingFile_.c_str(), name.c_str(), value.c_str()));
            return;
        }
        if (!scripts)
            return;
        if (IsCall(name))
            scripts->CallGlobal(name.substr(0, name.size() - 2).c_str());
        else if (!value.empty())
            scripts->SetGlobalText(name.c_str(), value.c_str());
    });
}

void Config::ApplyAttributes(IXMLElement* attributes)
{
    ForEachEntry(attributes, "Attribute", [&](const std::string& name, const std::string& value) {
        const AttributeDescriptor* attribute = FindAttribute(this, name.c_str());
        if (!attribute || attribute->IsGroupHeader()) {
            WarnAboutSettings(Format("'%s': '%s' is no setting; it is skipped.", loadingFile_.c_str(), name.c_str()));
            return;
        }
        if (IsNonFiniteFor(*attribute, value)) {
            WarnAboutSettings(Format("'%s': '%s' holds '%s', which is not a finite number; it is skipped.",
                                     loadingFile_.c_str(), name.c_str(), value.c_str()));
            return;
        }
        // An empty value sets nothing; a value the attribute holds already runs no rule, so that what a
        // save wrote reads back unchanged (the quality rule would turn the default 5 into 4).
        if (!value.empty() && value != ExactValueText(GetAttributeValue(this, name.c_str(), 0)))
            SetAttributeValue(SValue(value.c_str()), this, name.c_str(), 0);
    });
}

void Config::ApplySafeMode()
{
    SetFullScreenValue(SValue(false));
    SetWidthValue(SValue(int32_t(1024)));
    SetHeightValue(SValue(int32_t(768)));
    SetGfxQualityValue(SValue(int32_t(2)));
}

void Config::Save()
{
    const std::string folder = PrepareSettingsFolder();
    if (folder.empty()) {
        WarnAboutSettings("there is no settings folder (no usable home folder); the settings are not saved.");
        return;
    }
    const std::string path = folder + "config.xml";
    IXML* service = IXML::Instance();
    if (!service) {
        WarnAboutSettings(Format("cannot write the settings file '%s' (no XML service).", path.c_str()));
        return;
    }
    // The document at the host path, emptied: the whole file is written anew.
    ITiXMLDoc& document = *service->LoadHostDocument(path.c_str());
    document.GetDocument()->Clear();
    ScriptManager* scripts = ScriptManager::Instance();
    auto* links = new ITiXMLElement(new TiXmlElement("Links"), true);
    for (const std::string& name : linkedNames_) {
        auto* link = new ITiXMLElement(new TiXmlElement("Link"), true);
        link->SetAttribute("Name", name.c_str());
        const std::string value =
            IsCall(name) || !scripts ? std::string() : ExactValueText(scripts->Evaluate(name.c_str(), nullptr));
        link->SetAttribute("Val", value.c_str());
        links->LinkEndChild(link);
    }
    document.LinkEndChild(links);
    auto* attributes = new ITiXMLElement(new TiXmlElement("Attributes"), true);
    for (const auto& attribute : AttributesOf(GetClassIndex())) {
        if (attribute->IsGroupHeader())
            continue;
        auto* entry = new ITiXMLElement(new TiXmlElement("Attribute"), true);
        entry->SetAttribute("Name", attribute->name.c_str());
        entry->SetAttribute("Val", ExactValueText(GetAttributeValue(this, attribute->name.c_str(), 0)).c_str());
        attributes->LinkEndChild(entry);
    }
    document.LinkEndChild(attributes);
    if (!document.SaveFile())
        WarnAboutSettings(Format("cannot write the settings file '%s'; it stays as it was.", path.c_str()));
    service->CloseDocument(&document);
}

void Config::Link(const std::string& name)
{
    if (!IsLinkName(name)) {
        WarnAboutSettings(Format("'%s' is not a script name; it is not kept in the settings.", name.c_str()));
        return;
    }
    if (std::find(linkedNames_.begin(), linkedNames_.end(), name) == linkedNames_.end())
        linkedNames_.push_back(name);
}

void Config::Unlink(const std::string& name)
{
    auto it = std::find(linkedNames_.begin(), linkedNames_.end(), name);
    if (it != linkedNames_.end())
        linkedNames_.erase(it);
}

const char* Config::GetLanguageCode() const
{
    return Language < uint32_t(kLanguageCount) ? kLanguageCodes[Language] : "en";
}

void Config::SetSize(int32_t& field, const char* name, int32_t value, int32_t fallback)
{
    if (value < 1 || value > kMaxSize) {
        WarnAboutSettings(Format("%s%s%s %d is outside 1-%d; the default %d is used.", loadingFile_.c_str(),
                                 loadingFile_.empty() ? "" : ": ", name, int(value), int(kMaxSize), int(fallback)));
        value = fallback;
    }
    field = value;
    Application* application = Application::Instance();
    if (application && application->IsFullscreen())
        ApplyRendererVideoSettings();
}

void Config::SetWidthValue(const SValue& value)
{
    SetSize(Width, "Width", value.ToInt(), kDefaultWidth);
}

void Config::SetHeightValue(const SValue& value)
{
    SetSize(Height, "Height", value.ToInt(), kDefaultHeight);
}

void Config::SetFullScreenValue(const SValue& value)
{
    FullScreen = value.ToBool();
    if (Application* application = Application::Instance())
        SetAttributeValue(SValue(FullScreen), application, "Fullscreen", 0);
}

void Config::SetGfxQualityValue(const SValue& value)
{
    const int32_t quality = std::clamp(value.ToInt(), 0, 4);
    GfxQuality = quality;
    EnableShadowmaps = quality > 1;
    EnableShadowSplits = quality == 4;
    ApplyShaderSettings(quality, quality > 0 ? 3 : 2, std::clamp(quality * 3 / 4 - 1, 0, 2));
}

void Config::SetAntiAliasingValue(const SValue& value)
{
    const int32_t level = std::clamp(value.ToInt(), 0, 2);
    AntiAliasing = level;
    Application* application = Application::Instance();
    if (application && application->AntiAliasing != 2 * level)
        SetAttributeValue(SValue(int32_t(2 * level)), application, "AntiAliasing", 0);
}

void Config::SetLanguageValue(const SValue& value)
{
    int32_t next = value.ToEnum(LanguageNames());
    if (next < 0 || next >= kLanguageCount)
        next = 0;
    const uint32_t previous = Language;
    Language = uint32_t(next);
    if (Language == previous)
        return;
    ScriptManager* scripts = ScriptManager::Instance();
    if (!scripts)
        return;
    for (const char* table : kLocalisedTables)
        scripts->DoString(Format("dofile('loc/%s_%s.script')", table, GetLanguageCode()), nullptr, false, 0.0f);
}

void Config::SetWidthCB(const SValue& value, int)
{
    SetWidthValue(value);
}

void Config::SetHeightCB(const SValue& value, int)
{
    SetHeightValue(value);
}

void Config::SetFullScreenCB(const SValue& value, int)
{
    SetFullScreenValue(value);
}

void Config::SetGfxQualityCB(const SValue& value, int)
{
    SetGfxQualityValue(value);
}

void Config::SetAntiAliasingCB(const SValue& value, int)
{
    SetAntiAliasingValue(value);
}

void Config::SetLanguageCB(const SValue& value, int)
{
    SetLanguageValue(value);
}

bool Config::ScriptLimitChangeAllowed(const char* name)
{
    if (!ScriptLimits::InRun())
        return true;
    WarnAboutSettings(Format("%s is not changed from a script; it stays as it was", name));
    return false;
}

void Config::ApplyScriptLimits() const
{
    ScriptLimits::SetRunBudget(double(ScriptRunBudget));
    ScriptLimits::SetMemoryCap(ScriptMemoryMB > 0 ? std::size_t(ScriptMemoryMB) << 20 : 0);
}

void Config::SetScriptRunBudgetCB(const SValue& value, int)
{
    if (!ScriptLimitChangeAllowed("ScriptRunBudget"))
        return;
    ScriptRunBudget = value.ToFloat();
    ApplyScriptLimits();
}

void Config::SetScriptMemoryMBCB(const SValue& value, int)
{
    if (!ScriptLimitChangeAllowed("ScriptMemoryMB"))
        return;
    ScriptMemoryMB = value.ToInt();
    ApplyScriptLimits();
}

SValue Config::Link_f(int argc, SValue* argv)
{
    if (argc >= 1 && argv[0].Type() == TYPE_STRING)
        Link(argv[0].ToStdString());
    return SValue();
}

SValue Config::Unlink_f(int argc, SValue* argv)
{
    if (argc >= 1 && argv[0].Type() == TYPE_STRING)
        Unlink(argv[0].ToStdString());
    return SValue();
}

SValue Config::Save_f(int, SValue*)
{
    Save();
    return SValue();
}

SValue Config::Load_f(int, SValue*)
{
    Load();
    return SValue();
}

} // namespace Tessaly
