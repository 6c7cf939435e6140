/*
 * Gives labels and buttons of a menu page their texts, mostly as text keys to be localised.
 * LabelMenuElements passes the standard name table to LabelElements, which looks each name up in
 * the page and sets the matching fields of a label or a button.
 */
#include "game/screens/MenuLabels.h"

#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/screens/GameFonts.h"

// Each string both finds the element and becomes its text key, so an entry has to match the page's
// element name and the menu text at once.
const char* const MenuLabelKeys[33] = {
    "TXT_SELECT",          "TXT_CANCEL",       "CHOOSE_MISSION",       "CAMPAIGN_TXT",    "EPISODE_TXT",
    "PERMISSIONS_TXT",     "MATCH_SETTINGS",   "SELECT_CHARACTER_TXT", "TEAMMATES_TXT",   "TXT_VOICE_CHAT",
    "SERVERS",             "SERVERS_TXT",      "PLAYERS_TXT",          "NETWORK_TXT",     "MAP_TXT",
    "MISSION_DETAILS_TXT", "Sore_TXT",         "KILLS_TXT",            "OPTIONS",         "RESOLUTION_BTN",
    "ASPECT_BTN",          "ANTIALIASING_BTN", "SFX_AUDIO_TXT",        "MUSIC_AUDIO_TXT", "VISUAL_QUALITY_BTN",
    "TEXTURE_QUALITY_BTN", "POST_PROCESS_BTN", "FULLSCREEN_BTN",       "LANGUAGE_BTN",    "SFX_SLIDER_BTN",
    "MUSIC_SLIDER_BTN",    "TXT_STEAM_DESC",   "DIFFICULTY_ROW_TXT"};

void LabelMenuElements(PeltaFramework::FlashContainer* page)
{
    LabelElements(page, MenuLabelKeys, std::size(MenuLabelKeys));
}

void LabelElements(PeltaFramework::FlashContainer* page, const char* const* keys, std::size_t count)
{
    if (!page)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const char* key = keys[i];
        PeltaFramework::FlashItem* element = page->FindChild(key);
        // A name the page lacks gives a null element, which fails both casts and is passed over.
        if (auto* label = dynamic_cast<PeltaFramework::FlashLabel*>(element)) {
            label->text = key;
            label->localise = 1;
        } else if (auto* button = dynamic_cast<PeltaFramework::FlashButton*>(element)) {
            button->text = key;
            button->localiseCaption = 1;
        }
    }
}

void SetLabelText(PeltaFramework::FlashItem* element, const std::string& text, bool localise)
{
    if (auto* label = dynamic_cast<PeltaFramework::FlashLabel*>(element)) {
        label->text = text;
        label->localise = localise ? 1 : 0;
    }
}

Tessaly::Font* LabelFont(const PeltaFramework::FlashLabel& label)
{
    // A size of 0 or below counts as unset and takes 24.
    return GetMenuFont(float(label.fontSize > 0 ? label.fontSize : 24), false);
}
