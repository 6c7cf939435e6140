#include "game/ProgramHelp.h"

#include "game/BuildInfo.h"

#include <cstring>

namespace ProgramHelp {

namespace {

// Each option and variable on a line of its own, its name first after two spaces (a long text goes
// on in lines that start further in): the README's option list is checked against these names.
constexpr char kHelp[] =
    "Usage: RowdyVanguard [options]\n"
    "Rowdy Vanguard, a co-op action game. Run it from the folder that holds \"base\" (its data packs).\n"
    "\n"
    "Options (each a whole argument of its own):\n"
    "  --help                 print this list and exit\n"
    "  -h                     the same as --help\n"
    "  --version              print the version and build and exit\n"
    "  -safe                  start windowed at 1024 x 768, graphics quality 2, without the intro video\n"
    "  -nosound               open no sound device: no sounds, no music (voice chat opens its own output)\n"
    "  -lowmem                low-memory profile: textures at the lowest quality, at most four glyph pages,\n"
    "                         no streamed sound, skinned models at full detail only, terrains of at most\n"
    "                         64 x 64 cells, no particles\n"
    "  -console               debug console on the terminal: log lines to it, Lua typed on it\n"
    "  -exec FILE             run the script scripts/FILE from the packs once the game has started\n"
    "  +connect_lobby ID      join the online lobby ID (as its lobby page shows it) at the first menu frame\n"
    "\n"
    "Environment:\n"
    "  TESSALY_LOG_LEVEL      error (default), warning, info or debug: the log lines on standard error\n"
    "  TESSALY_ONLINE         the online service's address, HOST:PORT (default 127.0.0.1:47615, this machine) or off\n"
    "  TESSALY_ONLINE_USER    the name to sign in with (default: $USER)\n"
    "  TESSALY_PACK_PASSWORD  the password of encrypted pack entries\n"
    "  TESSALY_PRINT_ENEMY_SCREEN  set (not 0): in play, print where the nearest enemy and the hero are in the window, and the clip\n"
    "  TESSALY_SCREENSHOT     FILE.png: save the picture of a frame there, then quit\n"
    "  TESSALY_SCREENSHOT_FRAME  the frame that TESSALY_SCREENSHOT saves (default 10)\n"
    "  XDG_DATA_HOME          the folder that holds the settings folder \"Vyx\" (default ~/.local/share)\n";

constexpr char kVersion[] = "RowdyVanguard " TESSALY_VERSION " (commit " TESSALY_GIT_COMMIT ", configured " TESSALY_BUILD_DATE ")";

// The options whose next argument is their value.
constexpr const char* kValueOptions[] = {"-exec", "+connect_lobby"};

bool TakesValue(const char* argument)
{
    for (const char* option : kValueOptions)
        if (std::strcmp(argument, option) == 0)
            return true;
    return false;
}

} // namespace

const char* HelpText()
{
    return kHelp;
}

const char* VersionLine()
{
    return kVersion;
}

bool AnswerInfoOption(int argc, const char* const* argv, std::FILE* out)
{
    for (int i = 1; i < argc; ++i) {
        // The argument after an option that takes a value is that value ("-exec --version" runs
        // the script "--version").
        if (TakesValue(argv[i])) {
            ++i;
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, out);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fprintf(out, "%s\n", kVersion);
            return true;
        }
    }
    return false;
}

} // namespace ProgramHelp
