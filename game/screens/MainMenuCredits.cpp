// The credits of the main menu (MMS_CREDITS): the lines read from the language's credits file.
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "game/screens/GUIMainMenu.h"
#include "game/session/Game.h"
#include "game/settings/Config.h"

#include <string>

namespace Tessaly {

namespace {

// The file's text; empty when it cannot be opened.
std::string ReadText(const std::string& name)
{
    FileSystem* files = FileSystem::Instance();
    File* file = files ? files->OpenFile(name.c_str(), 0) : nullptr;
    if (!file)
        return {};
    std::string text;
    if (file->GetData())
        text.assign(reinterpret_cast<const char*>(file->GetData()), file->GetLength());
    file->Delete();
    return text;
}

} // namespace

void GUIMainMenu::LoadCredits()
{
    m_creditsLines.clear();
    m_creditsHeadings.clear();
    const Config* config = Config::Instance();
    const std::string text = ReadText(std::string("loc/Credits.") + (config ? config->GetLanguageCode() : "en") + ".txt");
    const Game* game = Game::Instance();
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
        const std::string piece = text.substr(start, end - start);
        start = end;
        const std::string line = game ? game->Utf8ToFontText(piece) : piece;
        std::size_t lead = 0;
        bool heading = false;
        for (; lead < line.size() && (line[lead] == ' ' || line[lead] == '$'); ++lead)
            heading = heading || line[lead] == '$';
        m_creditsLines.push_back(line.substr(lead));
        m_creditsHeadings.push_back(heading);
    }
}

} // namespace Tessaly
