// The same game at every frame rate: the sample scripts whose outcomes are game rules run at once
// on five steps, 1/144, 1/60 and 1/30 s and a step drawn every frame between 0.001 and 0.033 s
// and between 0.004 and 0.06 s (uneven, the second with frames slower than the game's longest step
// of 0.033 s), and each prints the same outcome lines on all five (and on steps of its own where a
// rule once went wrong). A printed
// value that may differ by a step is printed by its script rounded to what the rule guarantees
// (the script says so beside it).
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kSteps[] = {"0.0069444", "0.0166667", "0.0333333", "0.001:0.033", "0.004:0.06"};

struct Case {
    const char* script;
    // The line that ends the script's run.
    const char* last;
    // The beginnings of the script's outcome lines, and those lines as every run must print them.
    std::vector<std::string> prefixes;
    std::vector<std::string> lines;
    // Steps this script runs on besides the five, where a rule once went wrong.
    std::vector<const char*> moreSteps = {};
};

// The log's lines that begin with one of the prefixes, in order.
std::vector<std::string> OutcomeLines(const std::string& log, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        for (const std::string& prefix : prefixes) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Runs the script on the five steps and the case's own at once, each until its last line (or its
// end), and compares each run's outcome lines with the case's.
void ExpectTheSameAtEveryStep(const Case& c)
{
    std::vector<const char*> steps(std::begin(kSteps), std::end(kSteps));
    steps.insert(steps.end(), c.moreSteps.begin(), c.moreSteps.end());
    std::vector<ProgramRun::Running> runs;
    for (const char* step : steps)
        runs.push_back(ProgramRun::Start({"-nosound", "-exec", c.script}, "info", {{"TESSALY_FIXED_STEP", step}}));
    const std::string last = c.last;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ProgramRun::WaitFor(
            runs[i], [&last](const std::string& log) { return log.find(last) != std::string::npos; },
            ProgramRun::kHangSeconds);
        const ProgramRun::Result result = ProgramRun::Finish(runs[i], SIGINT);
        SCOPED_TRACE(std::string(c.script) + " on the step " + steps[i]);
        EXPECT_EQ(Joined(OutcomeLines(result.log, c.prefixes)), Joined(c.lines)) << result.log;
        EXPECT_EQ(result.log.find("ERROR"), std::string::npos) << result.log;
        EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.log;
    }
}

class FrameRate : public ::testing::TestWithParam<Case> {};

TEST_P(FrameRate, TheScriptPrintsTheSameOutcomeAtEveryStep)
{
    ExpectTheSameAtEveryStep(GetParam());
}

const Case kCases[] = {
    {"volley.script",
     "crater shots ",
     {"volley state", "shots ", "burst over", "crater shots "},
     {"volley state 0 animation -1 duration 2.00", "shots 4 4", "burst over", "crater shots 6"},
     // 0.02 s divides the crater's 0.6 s burst, whose end a sum of float steps fell short of; the
     // seventh sequence of uneven steps has a first frame shorter than the boss's last one overshoots.
     {"0.02", "0.004:0.06:7"}},
    {"cluster.script",
     "E6 health ",
     {"heat ", "ring hits ", "arced ", "E5 health ", "E6 health "},
     {"heat 100", "heat 180", "ring hits 8", "arced E1 E2 E3 E4", "E5 health 100", "E6 health 100"}},
    {"strike.script",
     "\nheat ",
     {"strike", "victim health ", "mate health ", "far health ", "bleeding stopped", "burning", "flames out",
      "heat "},
     {"strike", "victim health 90", "mate health 100", "far health 100", "bleeding stopped", "victim health 84",
      "burning", "flames out", "flames out after 2.50 s", "heat 100"}},
    {"props.script",
     "player at TeleA\n",
     {"barrel ", "keg ", "dummy ", "hut ", "door ", "keyed ", "player at ", "still at "},
     {"barrel health 40 broken 5", "barrel health 0 broken 10 all broken true", "keg counting down",
      "keg exploded", "dummy fell", "hut burning", "hut fully burnt", "door open", "door closed",
      "door open by Use", "keyed door closed", "player at TeleB", "still at TeleB", "player at TeleA"}},
    {"ultra.script",
     "player hit\n",
     {"ultra ", "camera events ", "said ", "cinematic yaw ", "warp offset ", "attack state ", "player hit"},
     {"ultra started", "ultra over after 3.0 s", "camera events 11", "said need_backup", "cinematic yaw 0",
      "warp offset (5.0, 3.0)", "attack state 0", "attack state 21", "attack state 22", "attack state 22",
      "player hit"}},
    {"reload.script",
     "held trigger refilled ",
     {"clip ", "voice ", "weapon ", "grenades ", "heat after roll ", "held trigger "},
     {"clip 5 reserve 100", "clip 30 reserve 70", "voice reload", "weapon Desert_Eagle", "weapon Rifle",
      "grenades 4", "grenades 4", "grenades 3", "heat after roll 100", "held trigger refilled true"}},
    {"charge.script",
     "victim health ",
     {"dummy health ", "charge over", "far health ", "victim ", "boss charge over"},
     {"dummy health 90", "charge over", "far health 100", "victim knocked down", "boss charge over",
      "victim health 80"}},
    {"mission_win.script",
     "mission won\n",
     {"Info: Mission end in ", "pack down", "Info: YOU ", "mission "},
     {"Info: Mission end in 5 seconds", "pack down", "Info: YOU WIN!", "mission won"}},
    {"mission_lose.script",
     "mission lost\n",
     {"Info: Mission end in ", "guard down", "Info: YOU ", "mission "},
     {"guard down", "Info: YOU LOOSE!", "mission lost"}},
    {"survival.script",
     "survival over\n",
     {"started: ", "survival over"},
     {"started: Wave 1", "started: Wave 2", "survival over"}},
    {"loadout.script",
     "respawned: ",
     {"spawned: ", "respawned: "},
     {"spawned: Desert_Eagle clip 12 reserve -1", "respawned: Desert_Eagle clip 12 reserve -1"}},
    {"chase.script",
     "\ngunner: ",
     {"gunner in range ", "lurker reached ", "Player0 hit: ", "lurker: ", "gunner: "},
     {"gunner in range after 3.0 s (AttackRanged)", "Player0 hit: Health 90",
      "lurker reached Player0 after 5.5 s (AttackMelee)", "Player0 hit: Health 80", "lurker: AttackMelee",
      "gunner: AttackRanged"}},
    // Timed on the game's clock: the clock before the longest step's bound runs faster than the
    // game at slow frames.
    {"decals.script", "mark gone after ", {"mark gone after "}, {"mark gone after 5"}},
    {"effects.script", "effect lasted ", {"effect "}, {"effect OnEnd", "effect lasted 2.0 s"}},
    {"particles.script",
     "blood lasted ",
     {"sparks burst", "blood "},
     {"sparks burst: Enabled false", "blood gone", "blood lasted 1.5 s"}},
    {"pickups.script",
     "pickups over",
     {"medikit", "gun ", "box ", "lid ", "blaze ", "pickups over"},
     {"medikit: health 100%", "medikit gone", "gun taken", "box spawned 2 pickups", "lid gone with its owner",
      "blaze gone", "pickups over"},
     // Ten frames a second, three times the game's longest step: the blaze's second of game time
     // lasts three by the clock.
     {"0.1"}},
    // A burst and a salvo fire no shot on a later frame that reaches their phase's end (uneven
    // steps from 0.001 s with the fourth seed reached it on a shot's frame), and a timer runs on
    // the first frame at which its time has passed (a truncated microsecond a frame made it a frame
    // late, and the time a run came past its half second, thrown away, one more at frames of the
    // game's longest step).
    {"cadence.script",
     "timer ran ",
     {"burst shots ", "salvo shots ", "timer "},
     {"burst shots 10", "salvo shots 10 10", "timer ran 11 times"},
     {"0.001:0.033:4", "0.05", "0.1"}},
};

INSTANTIATE_TEST_SUITE_P(SampleScripts, FrameRate, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.script;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
