// The developer option "-exec": the real program, started in the build folder whose "base" holds
// the packs built from data/, runs a script of scripts/ after its first initialisation pass.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A mission script run in a fresh settings folder until its last line: the run, and the user record
// the program left in that folder when it ended.
struct MissionRun {
    ProgramRun::Result run;
    std::string record;
    // The offline statistics file the run left ("stats.txt" in its settings folder).
    std::string stats;
};

// Gives the program a settings folder of its own, so that a record or statistics left by an
// earlier run cannot reach the checks. The run is stopped with SIGINT once lastLine shows in the
// log.
MissionRun RunMissionScript(const char* script, const char* lastLine)
{
    MissionRun mission;
    char dataHome[] = "/tmp/tessaly-mission-XXXXXX";
    // Without a folder the result stays empty; the callers then fail at their first assertion,
    // which looks for the GS_GAME line in the log.
    if (!mkdtemp(dataHome))
        return mission;
    // The level is "info" because the callers look for lines that begin with "Info:" and for the
    // loader's leak count.
    mission.run = ProgramRun::Run(
        {"-nosound", "-exec", script}, "info",
        [lastLine](const std::string& log) { return log.find(lastLine) != std::string::npos; }, SIGINT, {}, dataHome);
    // Both files are read after the program has ended, since it writes the record on its way out,
    // and before the folder is removed.
    mission.record = ProgramRun::ReadAll(std::string(dataHome) + "/Vyx/userdata.txt");
    mission.stats = ProgramRun::ReadAll(std::string(dataHome) + "/Vyx/stats.txt");
    std::filesystem::remove_all(dataHome);
    return mission;
}

// A run at level info or lower: the loader's end-of-run count found nothing still held.
void ExpectNoLeakLine(const ProgramRun::Result& run)
{
    // An empty log passes this check too, so it is used beside checks for texts that the log must
    // contain.
    EXPECT_EQ(run.log.find("Leaks detected"), std::string::npos) << run.log;
}

// Each text is found in the log after the one before it ends.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts)
{
    // Moves past each match, so a text listed twice needs two separate occurrences: "grenades 4"
    // given twice is not satisfied by a single line.
    std::size_t from = 0;
    for (const std::string& text : texts) {
        const std::size_t at = log.find(text, from);
        // A fatal assertion leaves only this helper. The calling test goes on with its later
        // checks, and one that needs a position from the log has to search for it and assert
        // again.
        ASSERT_NE(at, std::string::npos) << text << log;
        from = at + text.size();
    }
}

} // namespace

// Shows the pattern of the tests here: start the program with a script, wait until the log holds
// the text that the predicate looks for, send the signal, then check the complete log and the exit
// status.
TEST(ExecOption, DemoScriptListsTheSingletonsThenThePluginTree)
{
    // The indentation and the name in front of the brackets make this the manager's line in the
    // tree; the singleton line "-gScriptManager --> ScriptManagerLUA" cannot match it.
    const std::string tree = "    -ScriptManager (ScriptManagerLUA)";
    const ProgramRun::Result run = ProgramRun::Run(
        {"-exec", "demo.script"}, "", [&](const std::string& log) { return log.find(tree) != std::string::npos; },
        SIGINT);
    const std::string& output = run.log;

    const std::size_t kernel = output.find("-gScriptKernel --> ScriptKernelBase");
    const std::size_t manager = output.find("-gScriptManager --> ScriptManagerLUA");
    const std::size_t listed = output.find(tree);
    ASSERT_NE(kernel, std::string::npos) << output;
    ASSERT_NE(manager, std::string::npos) << output;
    ASSERT_NE(listed, std::string::npos) << output;
    // Compares offsets in the same log: a smaller offset means that the line was written earlier,
    // so the manager's singleton line has to precede its line in the tree.
    EXPECT_LT(manager, listed);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first. A program
    // killed by the signal fails here; it has to handle SIGINT and leave with 0.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

// Reads the player's name, position, crosshair and model back from one printed line, then checks
// the values against each other and against the sample data.
TEST(ExecOption, PlayScriptPrintsTheLocalPlayerAtTheSpawnPointWithItsCrosshairAndModel)
{
    const std::string line = "Local player ";
    const ProgramRun::Result run = ProgramRun::Run(
        {"-exec", "play.script"}, "",
        [](const std::string& log) {
            // Waits for the line's end as well, because the log is looked at while the program is
            // still writing: at "crosshair " the names that follow may not be there yet.
            const std::size_t at = log.find("crosshair ");
            return at != std::string::npos && log.find('\n', at) != std::string::npos;
        },
        SIGINT);
    const std::size_t at = run.log.find(line);
    ASSERT_NE(at, std::string::npos) << run.log;
    char name[64] = {};
    char crosshair[64] = {};
    char model[64] = {};
    // The starting values of x and z lie outside the tolerance used below, so a value that was
    // never read could not pass for the origin.
    float x = 1.0f;
    float y = 0.0f;
    float z = 1.0f;
    // Six conversions have to succeed: three words and three coordinates. The width 63 leaves room
    // for the terminating zero in each 64-byte buffer, and a word ends at the first white space.
    ASSERT_EQ(std::sscanf(run.log.c_str() + at, "Local player %63s at (%f, %f, %f), crosshair %63s and model %63s", name,
                          &x, &y, &z, crosshair, model),
              6)
        << run.log;
    // The sample player type wears the sample model.
    EXPECT_EQ(std::string(model), "scout");
    // The session spawns the local player at the origin of the ground plane.
    EXPECT_NEAR(x, 0.0f, 0.01f);
    EXPECT_NEAR(z, 0.0f, 0.01f);
    // Built from the name just read, so the crosshair has to belong to this player: for a player
    // printed as A the text must be "Reticle/A".
    EXPECT_EQ(std::string(crosshair), "Reticle/" + std::string(name));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    // The run ends with every object let go once.
    EXPECT_EQ(run.log.find("Objects still has references"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Trying to delete an object twice"), std::string::npos) << run.log;
}

// Checks two independent results of one run: the script's own printed answers and the line that
// the engine logs when the lurker picks its target.
TEST(ExecOption, AIScriptPrintsTheCreaturesBehavioursAndTheManagersAnswers)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-exec", "ai.script"}, "info",
        [](const std::string& log) {
            // Both texts are required, in either order, because the lurker may find its target
            // before or after the script has printed its answers.
            const std::size_t at = log.find("0 <DUMB>");
            return at != std::string::npos && log.find("AI lurker: target ") != std::string::npos;
        },
        SIGINT);
    // One search over four lines, so they have to adjoin with nothing logged between them; the
    // leading line break ties "Idle" to the start of a line.
    const std::size_t idle = run.log.find("\nIdle\ntrue\n1 RunPeriodicAction\n0 <DUMB>\n");
    EXPECT_NE(idle, std::string::npos) << run.log;
    // The local player of slot 0, an enemy of the lurker's team.
    EXPECT_NE(run.log.find("Info: AI lurker: target Player0 (mode 8)"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    ExpectNoLeakLine(run);
}

// Takes the weapon's model and effect from the log as texts, and the landing marker as numbers
// that are compared with a calculated flight.
TEST(ExecOption, ArmsScriptShowsTheRiflesModelAndGlowAndTheMortarsMarkerOnTheGroundAhead)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-exec", "arms.script"}, "",
        [](const std::string& log) {
            // The marker's coordinates stand at the end of its line, so the wait lasts until that
            // line is complete.
            const std::size_t at = log.find("Landing marker ");
            return at != std::string::npos && log.find('\n', at) != std::string::npos;
        },
        SIGINT);
    const std::string& log = run.log;
    EXPECT_NE(log.find("Weapon model weapons/pulse_rifle\n"), std::string::npos) << log;
    // Only the folder of the effect is required; whichever effect of that folder is shown passes.
    EXPECT_NE(log.find("Weapon effect ZTempFX/WeaponFX/"), std::string::npos) << log;
    const std::size_t at = log.find("Landing marker ");
    ASSERT_NE(at, std::string::npos) << log;
    char shown[16] = {};
    float x = 0.0f;
    float y = 1.0f;
    float z = 0.0f;
    // Four conversions: the word and three coordinates. With a marker that is not shown the word
    // differs, and the comparison below reports it.
    ASSERT_EQ(std::sscanf(log.c_str() + at, "Landing marker %15s at (%f, %f, %f)", shown, &x, &y, &z), 4) << log;
    EXPECT_EQ(std::string(shown), "shown");
    // On the ground, a lobbed shell's flight ahead of the walker at (-12, 0, -14) facing +z: 1 unit
    // ahead of it and 1 up, the shell lands 6.23 units ahead.
    EXPECT_NEAR(x, -12.0f, 0.05f);
    EXPECT_NEAR(y, 0.0f, 0.05f);
    // The 6.23 units count from the walker and not from the point where the shell starts: -14 +
    // 6.23 = -7.77. The walker faces +z, so x stays at -12.
    EXPECT_NEAR(z, -7.77f, 0.05f);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << log;
}

// Follows the target's health from hit to hit as the script prints it, down to its death.
TEST(ExecOption, ShootScriptBringsTheTargetDownInThreeBulletsOfTen)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-exec", "shoot.script"}, "",
        [](const std::string& log) { return log.find("target dead\n") != std::string::npos; }, SIGINT);
    // The four lines have to adjoin. Health falls by 10 from line to line, 20, 10, 0, and death
    // follows directly on 0; a missed bullet that printed 20 twice or a double hit that skipped 10
    // would break the text.
    EXPECT_NE(run.log.find("target health 20\ntarget health 10\ntarget health 0\ntarget dead\n"), std::string::npos)
        << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Checks that the end of an effect is reported exactly once and not before its time.
TEST(ExecOption, EffectsScriptSeesItsEffectEndOnceAfterItsTwoSeconds)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "effects.script"}, "",
        [](const std::string& log) { return log.find("effect lasted ") != std::string::npos &&
                                            log.find(" s\n", log.find("effect lasted ")) != std::string::npos; },
        SIGINT);
    const std::size_t ended = run.log.find("effect OnEnd\n");
    ASSERT_NE(ended, std::string::npos) << run.log;
    // Searches again from one character past the first report; finding nothing there proves that
    // the handler ran once.
    EXPECT_EQ(run.log.find("effect OnEnd\n", ended + 1), std::string::npos) << run.log;
    const std::size_t at = run.log.find("effect lasted ");
    ASSERT_NE(at, std::string::npos) << run.log;
    float lasted = 0.0f;
    ASSERT_EQ(std::sscanf(run.log.c_str() + at, "effect lasted %f s", &lasted), 1) << run.log;
    // A lower bound only, since the script can notice the end a little late: 2.03 passes and 1.98
    // fails.
    EXPECT_GE(lasted, 2.0f);
    // Looks for the word in capitals anywhere in the log, so an error from any part of the program
    // fails the test even when the script itself reached its last line.
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Judges the shot by its result: the target's death has to be printed, with no error logged on the
// way.
TEST(ExecOption, MortarScriptBringsTheTargetDownWithOneShell)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "mortar.script"}, "",
        [](const std::string& log) { return log.find("target dead\n") != std::string::npos; }, SIGINT);
    // Repeats the predicate's text on purpose. A program that ended by itself with status 0 before
    // the shell landed would otherwise pass on its exit status.
    EXPECT_NE(run.log.find("target dead\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Covers two ways for particles to end: a burst that switches its emitter off, and a particle that
// reaches the end of its life.
TEST(ExecOption, ParticlesScriptSeesTheSparksBurstEndAndTheBloodParticleTimeOut)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "particles.script"}, "",
        [](const std::string& log) { return log.find("blood lasted ") != std::string::npos &&
                                            log.find(" s\n", log.find("blood lasted ")) != std::string::npos; },
        SIGINT);
    // The three lines have to adjoin and keep this order, with the sparks disabled before the
    // blood particle is gone. The text stops before the number, which is read separately below.
    EXPECT_NE(run.log.find("sparks burst: Enabled false\nblood gone\nblood lasted "), std::string::npos) << run.log;
    const std::size_t at = run.log.find("blood lasted ");
    ASSERT_NE(at, std::string::npos) << run.log;
    float lasted = 0.0f;
    ASSERT_EQ(std::sscanf(run.log.c_str() + at, "blood lasted %f s", &lasted), 1) << run.log;
    // The particle may be noticed late but not early: 1.52 passes and 1.48 fails.
    EXPECT_GE(lasted, 1.5f);
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Follows the lurker from its start to its first hit: it has to arrive in time, be in its melee
// behaviour when it does, and then take health from the player.
TEST(ExecOption, ChaseScriptReportsTheLurkerReachingThePlayer)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "chase.script"}, "",
        [](const std::string& log) {
            // Waits for the complete arrival line and for the hit, in either order; stopping at
            // the arrival alone could end the program before the blow lands.
            const std::size_t at = log.find("lurker reached Player0 after ");
            return at != std::string::npos && log.find('\n', at) != std::string::npos &&
                   log.find("Player0 hit: Health ") != std::string::npos;
        },
        SIGINT);
    const std::size_t at = run.log.find("lurker reached Player0 after ");
    ASSERT_NE(at, std::string::npos) << run.log;
    float seconds = 0.0f;
    char behaviour[64] = {};
    // The set in the last conversion reads up to the closing bracket, so "after 6.5 s
    // (AttackMelee)" gives 6.5 and "AttackMelee". Requiring both values matters for the time: its
    // starting value 0 would pass the limit below.
    ASSERT_EQ(std::sscanf(run.log.c_str() + at, "lurker reached Player0 after %f s (%63[^)])", &seconds, behaviour), 2)
        << run.log;
    // An upper bound, because a lurker that is held up on its way is the failure looked for here.
    EXPECT_LT(seconds, 12.0f);
    EXPECT_EQ(std::string(behaviour), "AttackMelee");
    EXPECT_NE(run.log.find("Player0 hit: Health "), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// At ten frames a second, three times the game's longest step: the script times its 8 s on the
// game's clock, which then runs at a third of the real clock's pace.
TEST(ExecOption, AIScriptsScriptRunsTheBossScriptTheCompanionAndTheRallyWalk)
{
    // The game's longest step is a third of 0.1 s, about 0.033 s, so the 8 s of game time take
    // about 240 frames, which stand for 24 s at the fixed step.
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "ai_scripts.script"}, "",
        [](const std::string& log) {
            // Any behaviour ends the wait, though only "Idle" passes below. A wrong one so fails
            // with its log at once, without waiting for a line that will not come.
            const std::size_t at = log.find("boss behaviour ");
            return at != std::string::npos && log.find('\n', at) != std::string::npos;
        },
        SIGINT, {{"TESSALY_FIXED_STEP", "0.1"}});
    // The boss's script in its order: the taunt, the damage handler, the end of its 3-s hold.
    const std::size_t dialog = run.log.find("Dialog: You will not pass.\n");
    const std::size_t hurt = run.log.find("boss hurt at health 90\n");
    const std::size_t held = run.log.find("boss held 3 s\n");
    ASSERT_NE(dialog, std::string::npos) << run.log;
    ASSERT_NE(hurt, std::string::npos) << run.log;
    ASSERT_NE(held, std::string::npos) << run.log;
    // The offsets prove the order: the taunt comes first, the damage is handled while the boss is
    // still holding, and the hold ends last.
    EXPECT_LT(dialog, hurt);
    EXPECT_LT(hurt, held);
    // The companion and the rally walk run beside the boss's script, so their lines may stand
    // anywhere in the log and no order is asked of them.
    EXPECT_NE(run.log.find("buddy near the player\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("rally reached\n"), std::string::npos) << run.log;
    // The 8 s end after the 3-s hold.
    const std::size_t end = run.log.find("boss behaviour Idle\n");
    ASSERT_NE(end, std::string::npos) << run.log;
    EXPECT_LT(held, end);
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Compares two accounts of each spawned creature, the script's and the spawner's own log line,
// then follows the spawner until it is finished.
TEST(ExecOption, SpawnScriptMakesThreeCreaturesNearTheSpawnerAndFinishesItWhenTheyDie)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "spawn.script"}, "info",
        [](const std::string& log) { return log.find("SpawnerA Enabled ") != std::string::npos; }, SIGINT);
    int made = 0;
    // Visits each line about a creature that SpawnerA made; starting one character past the last
    // match keeps the loop from finding the same line again.
    for (std::size_t at = run.log.find("SpawnerA made "); at != std::string::npos;
         at = run.log.find("SpawnerA made ", at + 1)) {
        char name[64] = {};
        int id = 0, team = 0;
        float distance = 0.0f;
        // The name runs up to the colon. A line such as "SpawnerA made Z: NetworkID 7, 2.5 from
        // the spawner, team 2" gives "Z", 7, 2.5 and 2. A line that does not fit ends the whole
        // test, not just this round.
        ASSERT_EQ(std::sscanf(run.log.c_str() + at, "SpawnerA made %63[^:]: NetworkID %d, %f from the spawner, team %d",
                              name, &id, &distance, &team),
                  4)
            << run.log;
        EXPECT_LE(distance, 4.0f) << name;
        EXPECT_EQ(team, 2) << name;
        // Rebuilds the engine's line from the name and the number that the script printed, so a
        // creature that the two sides know by different network numbers fails.
        EXPECT_NE(run.log.find(std::string("Info: CreatureSpawner SpawnerA: ") + name + " (" + std::to_string(id) + ") at ("),
                  std::string::npos)
            << name << "\n" << run.log;
        ++made;
    }
    // Needed beside the checks in the loop, which would all pass if the log held no such line.
    EXPECT_EQ(made, 3) << run.log;
    // The tail of a progress count: the third creature out of three has been accounted for.
    EXPECT_NE(run.log.find(", 3 of 3\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Barrel Health 50 ShowHealth true\n"), std::string::npos) << run.log;
    // The two lines have to adjoin: once the spawner reports that it is finished, it is already
    // off and finalized.
    EXPECT_NE(run.log.find("SpawnerA finished\nSpawnerA Enabled false Finalized true\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    ExpectNoLeakLine(run);
}

// ClearSpawner runs its activation script and start dialog, completes once SpawnerA's three
// creatures are dead (script, then dialog) and ends off; HoldGate completes with a player in Gate.
TEST(ExecOption, MissionScriptCompletesClearSpawnerThenHoldGate)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "mission.script"}, "",
        [](const std::string& log) { return log.find("HoldGate Completed ") != std::string::npos; }, SIGINT);
    const char* const lines[] = {"ClearSpawner: active\n",
                                 "Dialog: Clear the zombies out of the yard.\n",
                                 "ClearSpawner: complete\n",
                                 "Dialog: The yard is clear.\n",
                                 "ClearSpawner Completed true Ended true Enabled false\n",
                                 "HoldGate: complete\n",
                                 "HoldGate Completed true\n"};
    std::size_t at = 0;
    for (const char* line : lines) {
        // Starts behind the previous text, so an event that is logged too early is not found: the
        // closing dialog in front of "ClearSpawner: complete" fails the test.
        const std::size_t found = run.log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << run.log;
        // One character past the start is enough, since none of these texts occurs inside the one
        // before it.
        at = found + 1;
    }
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// The script kills PackSpawner's creatures: Guard completes, the win is announced and 5 s later
// the mission ends in the menu.
TEST(ExecOption, MissionWinScriptWinsTheMissionBackInTheMenu)
{
    const MissionRun mission = RunMissionScript("mission_win.script", "mission won\n");
    const ProgramRun::Result& run = mission.run;
    // Play starts here. The later searches begin at this offset, so a menu state logged while the
    // program was starting cannot stand for the return to the menu.
    const std::size_t play = run.log.find("Info: Game state GS_GAME\n");
    ASSERT_NE(play, std::string::npos) << run.log;
    const char* const lines[] = {"Info: Mission end in 5 seconds\n", "pack down\n", "Info: YOU WIN!\n",
                                 "Info: Game state GS_MENU\n", "mission won\n"};
    // Asks only that each line comes after the start of play, in whatever order: the countdown may
    // be logged before or after the script's own "pack down".
    for (const char* line : lines)
        EXPECT_NE(run.log.find(line, play), std::string::npos) << line << run.log;
    // The one order that is fixed: the win is announced while the mission is still running, before
    // the state changes to the menu.
    EXPECT_LT(run.log.find("Info: YOU WIN!\n"), run.log.find("Info: Game state GS_MENU\n", play)) << run.log;
    EXPECT_EQ(run.log.find("YOU LOOSE!"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    ExpectNoLeakLine(run);
    // The end wrote back the record the start read from the fresh folder.
    EXPECT_EQ(mission.record, "Name=\nScore=0") << run.log;
}

// The survival sample level alone: the director's two waves start one after the other, their
// creatures killed by the script, and the run ends back in the menu; the lone player's survival
// achievement is unlocked once and kept in the offline statistics file.
TEST(ExecOption, SurvivalScriptPlaysBothWavesAndEndsTheRun)
{
    const MissionRun mission = RunMissionScript("survival.script", "survival over\n");
    const ProgramRun::Result& run = mission.run;
    const std::size_t play = run.log.find("Info: Game state GS_GAME\n");
    ASSERT_NE(play, std::string::npos) << run.log;
    // The helper searches from the start of the text it is given, so the log is cut at the start
    // of play; a menu line from before it is then out of reach.
    ExpectInOrder(run.log.substr(play),
                  {"started: Wave 1\n", "started: Wave 2\n", "Info: Game state GS_MENU\n", "survival over\n"});
    // Two waves are all that the level has, so a third start would mean that the director went on
    // after the end.
    EXPECT_EQ(run.log.find("started: Wave 3"), std::string::npos) << run.log;
    const std::string unlocked = "|Achievements Completed achievement: 'Achievement/Survival/SP/AllByMyself'";
    const std::size_t first = run.log.find(unlocked);
    EXPECT_NE(first, std::string::npos) << run.log;
    // A second match would mean that the achievement was unlocked again, for example once for each
    // wave.
    EXPECT_EQ(run.log.find(unlocked, first + 1), std::string::npos) << run.log;
    // The text looked for is a whole line with a line break on both sides. The break added in
    // front lets it match on the file's first line too, and the one behind keeps a value such as
    // 10 from passing as 1.
    EXPECT_NE(("\n" + mission.stats).find("\na survival_sp_all_by_myself 1\n"), std::string::npos) << mission.stats;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    ExpectNoLeakLine(run);
}

// The script kills GuardSpawner's creature: Guard fails and 5 s later the mission ends lost in the
// menu; the win is never announced.
TEST(ExecOption, MissionLoseScriptLosesTheMissionBackInTheMenu)
{
    const MissionRun mission = RunMissionScript("mission_lose.script", "mission lost\n");
    const ProgramRun::Result& run = mission.run;
    const std::size_t play = run.log.find("Info: Game state GS_GAME\n");
    ASSERT_NE(play, std::string::npos) << run.log;
    // The order is the guard's death, the announcement, the menu and then the script's last line.
    // The spelling is the one that the program logs.
    ExpectInOrder(run.log.substr(play),
                  {"guard down\n", "Info: YOU LOOSE!\n", "Info: Game state GS_MENU\n", "mission lost\n"});
    EXPECT_EQ(run.log.find("YOU WIN!"), std::string::npos) << run.log;
    // The win test finds this countdown line; a lost mission must end without it, although it also
    // waits 5 s.
    EXPECT_EQ(run.log.find("Mission end in 5 seconds"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    ExpectNoLeakLine(run);
    // Compares the whole file, so a lost mission has to leave an empty name and a score of 0 and
    // add no further line.
    EXPECT_EQ(mission.record, "Name=\nScore=0") << run.log;
}

// Covers two deaths in a row: the target's, with its loot and its removal, and then the dummy's
// under the gunner's shots.
TEST(ExecOption, FightScriptFellsTheTargetDropsItsLootRemovesItAndTheGunnersShotsRemoveTheDummy)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-exec", "fight.script"}, "",
        [](const std::string& log) { return log.find("dummy removed\n") != std::string::npos; }, SIGINT);
    // The loot has to be there before the body goes: the count of drops stands between the fall
    // and the removal, with no other line among them.
    EXPECT_NE(run.log.find("target fell\nDrops 1\ntarget removed\n"), std::string::npos) << run.log;
    // Begins with the line that ended the text above, so the dummy's removal has to follow
    // directly on the target's.
    EXPECT_NE(run.log.find("target removed\ndummy removed\n"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Checks how long a mark stays by the number that the script prints when it finds the mark gone.
TEST(ExecOption, DecalsScriptsMarkLeavesTheSceneWhenItsFiveSecondsAreOver)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "decals.script"}, "",
        [](const std::string& log) { return log.find("mark gone after ") != std::string::npos; }, SIGINT);
    // The predicate accepts any number, but only 5 passes here. The line break behind it keeps 50
    // or 5.4 from matching.
    EXPECT_NE(run.log.find("mark gone after 5\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Runs through the level's props one after another in a single run, so each step starts from the
// state that the steps before it left behind.
TEST(ExecOption, PropsScriptBreaksTheBarrelExplodesTheKegWorksTheDoorsAndWarpsThroughTheTeleporters)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "props.script"}, "",
        [](const std::string& log) { return log.find("player at TeleA\n") != std::string::npos; }, SIGINT);
    // Health 40 goes with 5 broken and health 0 with 10, and only the second line reports all
    // broken. Between the two warps the player must still be at TeleB, so arriving at a teleporter
    // does not by itself send the player back.
    ExpectInOrder(run.log, {"barrel health 40 broken 5\n", "barrel health 0 broken 10 all broken true\n",
                            "keg counting down\n", "keg exploded\n", "dummy fell\n", "hut burning\n",
                            "hut fully burnt\n", "door open\n", "door closed\n", "door open by Use\n",
                            "keyed door closed\n", "player at TeleB\n", "still at TeleB\n", "player at TeleA\n"});
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Checks five features in the order in which the script uses them; the duration of the ultra is
// the only value that may vary from run to run.
TEST(ExecOption, UltraScriptRunsTheUltraTheVoiceThePoseTheWarpAndTheScriptedAttack)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "ultra.script"}, "",
        [](const std::string& log) { return log.find("player hit\n") != std::string::npos; }, SIGINT);
    // The text "ultra over after " stops before its number, which depends on the frames. The last
    // attack state is listed twice, so two separate lines with 22 have to come before the hit.
    ExpectInOrder(run.log, {"ultra started\n", "ultra over after ", "camera events 11\n", "said need_backup\n",
                            "cinematic yaw 0\n", "warp offset (5.0, 3.0)\n", "attack state 0\n",
                            "attack state 21\n", "attack state 22\n", "attack state 22\n", "player hit\n"});
    const std::size_t over = run.log.find("ultra over after ");
    // The helper above may have failed without ending this test, so the position is asserted again
    // before it is used as an offset into the log.
    ASSERT_NE(over, std::string::npos) << run.log;
    float seconds = 0.0f;
    ASSERT_EQ(std::sscanf(run.log.c_str() + over, "ultra over after %f", &seconds), 1) << run.log;
    // The sample ultra camera path lasts 3 s and the ultra lasts as long.
    EXPECT_GE(seconds, 3.0f) << run.log;
    // The extra 0.2 s leave room for the script to notice the end: 3.1 passes, while 2.9 and 3.3
    // fail.
    EXPECT_LE(seconds, 3.2f) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Follows the ammunition, the selected weapon, the grenades and the heat by the state that the
// script prints after each action.
TEST(ExecOption, ReloadScriptReloadsSwitchesSlotsThrowsGrenadesByTheIntervalAndRollsTheHeatDown)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "reload.script"}, "",
        [](const std::string& log) { return log.find("heat after roll ") != std::string::npos; }, SIGINT);
    // A reload takes a full clip of 30 from the reserve, 100 - 30 = 70, and the 5 rounds left in
    // the old clip are not added to it. The grenade count has to be printed as 4 twice before it
    // falls to 3, so one of the steps in between uses no grenade.
    ExpectInOrder(run.log, {"clip 5 reserve 100\n", "clip 30 reserve 70\n", "voice reload\n",
                            "weapon Desert_Eagle\n", "weapon Rifle\n", "grenades 4\n", "grenades 4\n",
                            "grenades 3\n", "heat after roll 100\n"});
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Follows a carry through the action lines of both characters, then checks the turrets by the
// values that the script prints.
TEST(ExecOption, CarryScriptPicksUpAndDropsTheHostagePutsDownATurretAheadAndTurnsATurretToItsLimit)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "carry.script"}, "info",
        [](const std::string& log) { return log.find("turret yaw ") != std::string::npos; }, SIGINT);
    const std::size_t at = run.log.find("player ");
    ASSERT_NE(at, std::string::npos) << run.log;
    int id = 0, team = 0;
    // The player's number and team are read from the log because they are known only at run time;
    // the expected texts below are built from them.
    ASSERT_EQ(std::sscanf(run.log.c_str() + at, "player %d team %d", &id, &team), 2) << run.log;
    // With the number 7 this gives "Player_Cuban_7", the name under which the player's actions are
    // logged.
    const std::string player = "Player_Cuban_" + std::to_string(id);
    const std::string hostage = "Hostage_Minita_50";
    // Picking up starts the hostage's carried action before the player's carry action. Dropping
    // runs the other way: the player's action is finalized first and stops the hostage's. The
    // turret has to take the team of the player who put it down.
    ExpectInOrder(run.log, {"|" + hostage + " Running(ACTION_CARRIED, " + std::to_string(id) + ",...)",
                            "|" + hostage + " " + player + ": Run(ACTION_CARRY with '" + hostage + "')",
                            "|" + player + " Run(ACTION_CARRY, '" + hostage + "')",
                            "|" + player + " Finalizing ACTION_CARRY. Stopping " + hostage + "'s ACTION_CARRIED",
                            "|" + hostage + " Stopping ACTION_CARRIED", "hostage dropped 0.0\n",
                            "hostage interactuable true\n",
                            "turret type 3 team " + std::to_string(team) +
                                " weapon Turret/Arcwell ahead 1.5 saveable false\n",
                            "turret yaw 45\n"});
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Covers a strike and the two lasting effects that follow it, with a mate and a distant character
// standing by as controls that must stay unhurt.
TEST(ExecOption, StrikeScriptHitsTheVictimOnlyThenBleedsItAndBurnsItBackToItsBaseHeat)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "strike.script"}, "",
        [](const std::string& log) { return log.find("\nheat ") != std::string::npos; }, SIGINT);
    // The strike costs the victim 10, leaving 90, while the mate and the far one keep 100.
    // Bleeding then takes another 6, down to 84. Each effect call shares a text with the script
    // line after it, so those two have to adjoin.
    const char* lines[] = {"strike\n", "victim health 90\n", "mate health 100\n", "far health 100\n",
                           "bleeding stopped\n", "victim health 84\n",
                           "LaunchActionFX(18, 'Bip01 Spine1', 2, 10.0)\nburning\n",
                           "StopActionFX(18, 2, 0.00)\nflames out\n", "flames out after ", "heat 100\n"};
    std::size_t from = 0;
    for (const char* line : lines) {
        const std::size_t at = run.log.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << run.log;
        from = at + 1;
    }
    float after = 0.0f;
    // The loop above has asserted that this text is in the log, so the search cannot fail here.
    // The shorter line "flames out" does not match, as the word "after" is part of the text.
    ASSERT_EQ(std::sscanf(run.log.c_str() + run.log.find("flames out after "), "flames out after %f", &after), 1);
    // The limits are 2.3 and 2.7 s: the flames may neither go out early nor burn on.
    EXPECT_NEAR(after, 2.5f, 0.2f) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Runs two charges in turn, the bull's into the dummy and the boss's into the victim, and checks
// who was hurt by each.
TEST(ExecOption, ChargeScriptStopsTheBullAtTheDummyAndTheBossKnocksTheVictimDown)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "charge.script"}, "",
        [](const std::string& log) { return log.find("victim health ") != std::string::npos; }, SIGINT);
    // "charge over" is also the tail of "boss charge over", and the order tells them apart: the
    // first has to be followed by the far character's full health and the knock-down, and only
    // then by the boss's own line.
    ExpectInOrder(run.log, {"dummy health 90\n", "charge over\n", "far health 100\n", "victim knocked down\n",
                            "boss charge over\n", "victim health 80\n"});
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Checks the number of shots from each of the boss's weapons, then a separate burst that has to
// end a single time.
TEST(ExecOption, VolleyScriptFiresTheBosssTwoWeaponsInFourBurstsAndTheCratersBurstEndsOnce)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "volley.script"}, "",
        [](const std::string& log) { return log.find("crater shots ") != std::string::npos; }, SIGINT);
    // The volley's state line has to show that it starts at state 0 with a duration of 2 s; the
    // shot counts are searched from here on.
    const std::size_t start = run.log.find("volley state 0 animation -1 duration 2.00\n");
    ASSERT_NE(start, std::string::npos) << run.log;
    // One count for each of the two weapons, 4 and 4. The crater's line cannot match, as it holds
    // a single number.
    EXPECT_NE(run.log.find("shots 4 4\n", start), std::string::npos) << run.log;
    const std::size_t over = run.log.find("burst over\n");
    ASSERT_NE(over, std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("burst over\n", over + 1), std::string::npos) << run.log;
    // Searched from the end of the burst, so the count is the one printed after it was over. Both
    // 5 and 6 pass.
    const std::size_t shots = run.log.find("crater shots ", over);
    ASSERT_NE(shots, std::string::npos) << run.log;
    int count = 0;
    ASSERT_EQ(std::sscanf(run.log.c_str() + shots, "crater shots %d", &count), 1) << run.log;
    EXPECT_TRUE(count == 5 || count == 6) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Checks three area effects by whom they reach and by how much: a burning patch, a ring and an arc
// that jumps between enemies.
TEST(ExecOption, ClusterScriptBurnsTheTorchHitsTheRingOnceEachAndArcsToTheFourNearestEnemies)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "cluster.script"}, "",
        [](const std::string& log) { return log.find("E6 health ") != std::string::npos; }, SIGINT);
    // The first text is the heat before the patch, the second the start of any later heat line,
    // whose value is read below. E5 and E6 keep their full health because the arc stops after four
    // enemies.
    const char* lines[] = {"heat 100\n", "heat ", "ring hits 8\n", "arced E1 E2 E3 E4\n", "E5 health 100\n",
                           "E6 health 100\n"};
    std::size_t from = 0;
    for (const char* line : lines) {
        const std::size_t at = run.log.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << run.log;
        from = at + 1;
    }
    // The patch burnt 40 a second for its 2 s.
    int heat = 0;
    // The inner search finds the starting line "heat 100" and the outer one the next heat line
    // after it. The loop has asserted that both exist, so neither search can fail here.
    ASSERT_EQ(std::sscanf(run.log.c_str() + run.log.find("heat ", run.log.find("heat 100\n") + 1), "heat %d", &heat), 1);
    // Starting from 100, 40 a second for 2 s add 80 and give 180; one point either way is allowed.
    EXPECT_GE(heat, 179) << run.log;
    EXPECT_LE(heat, 181) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Checks each pickup by its effect and by its disappearance, then the removal of objects that
// depend on an owner or on time.
TEST(ExecOption, PickupsScriptTakesTheMedikitAndTheGunBreaksTheBoxAndSeesTheLidAndTheBlazeGo)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "pickups.script"}, "",
        [](const std::string& log) { return log.find("blaze gone\n") != std::string::npos; }, SIGINT);
    // The order carries part of the meaning: the medikit has to heal before it is gone, and the
    // box has to give its two pickups before the lid and the blaze disappear.
    const char* lines[] = {"medikit: health 100%\n", "medikit gone\n", "gun taken\n", "box spawned 2 pickups\n",
                           "lid gone with its owner\n", "blaze gone\n"};
    std::size_t from = 0;
    for (const char* line : lines) {
        const std::size_t at = run.log.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << run.log;
        from = at + 1;
    }
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// The creature's name is chosen at run time, so the test takes it from the first line about it and
// uses it in the later checks.
TEST(ExecOption, SpawningScriptSpawnsAZombieAndADropOnThePlateauTagsTheCharactersAndKillsTheZombie)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "spawning.script"}, "",
        [](const std::string& log) { return log.find("zombie health ") != std::string::npos; }, SIGINT);
    const std::size_t spawned = run.log.find("spawned ZTemp/creature_");
    ASSERT_NE(spawned, std::string::npos) << run.log;
    // "spawned " has 8 characters, and the name runs from there to the next space. With the match
    // at 100 and the space at 124 the name starts at 108 and is 124 - 100 - 8 = 16 long, as
    // "ZTemp/creature_5" is.
    const std::string creature = run.log.substr(spawned + 8, run.log.find(' ', spawned + 8) - spawned - 8);
    // Searches for the whole line with the name put back in, which ties the type, the height of
    // the plateau and the yaw to this creature.
    EXPECT_NE(run.log.find("spawned " + creature + " type 5 at height 4.0 yaw 45\n"), std::string::npos) << run.log;
    const std::size_t drop = run.log.find("drop ZTemp/Drops/");
    ASSERT_NE(drop, std::string::npos) << run.log;
    // Starts at the drop's own line, because the creature's line also reports a height of 4.0.
    EXPECT_NE(run.log.find(" item 1 at height 4.0\n", drop), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("tagged Player0\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("tagged " + creature + "\n"), std::string::npos) << run.log;
    // Two characters, two lines.
    std::size_t tagged = 0;
    // Counts the tag lines in the whole log. Both expected names were found above, so a total of 2
    // leaves no room for a third character or a repeated tag.
    for (std::size_t at = run.log.find("tagged "); at != std::string::npos; at = run.log.find("tagged ", at + 1))
        ++tagged;
    EXPECT_EQ(tagged, 2u) << run.log;
    EXPECT_NE(run.log.find("zombie health 0\n"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Checks the start point by its coordinates, and the triggers by the order in which their scripts
// log.
TEST(ExecOption, TriggerScriptShowsTheStartPointTheGatesRunsAndTwoPulses)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "trigger.script"}, "info",
        [](const std::string& log) { return log.find("PulseCount ") != std::string::npos; }, SIGINT);
    const std::size_t at = run.log.find("Local player at (");
    ASSERT_NE(at, std::string::npos) << run.log;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    ASSERT_EQ(std::sscanf(run.log.c_str() + at, "Local player at (%f, %f, %f)", &x, &y, &z), 3) << run.log;
    // One of PlayerStart's nine points: whole numbers from -1 to 1.
    for (float along : {x, z}) {
        // An exact comparison works here because small whole numbers have an exact float value;
        // 0.5 would round to another number and fail. Three values on each of two axes give the
        // nine points.
        EXPECT_EQ(along, std::round(along)) << run.log;
        EXPECT_LE(std::fabs(along), 1.0f) << run.log;
    }
    // Each search starts at the result of the one before it. When a line is missing the next
    // search starts at npos and finds nothing either, so one missing event also fails the checks
    // of the events after it.
    const std::size_t enter = run.log.find("Gate: OnEnter Player0\n", at);
    const std::size_t leave = run.log.find("Gate: OnLeave\n", enter);
    const std::size_t watch = run.log.find("Watch: two pulses\n", leave);
    const std::size_t pulses = run.log.find("PulseCount 2\n", watch);
    EXPECT_NE(enter, std::string::npos) << run.log;
    EXPECT_NE(leave, std::string::npos) << run.log;
    EXPECT_NE(watch, std::string::npos) << run.log;
    EXPECT_NE(pulses, std::string::npos) << run.log;
    // The player enters the gate a single time, so a second entry means that the trigger fired
    // again while the player was still inside or after the exit.
    EXPECT_EQ(run.log.find("Gate: OnEnter", enter + 1), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    ExpectNoLeakLine(run);
}

// Checks three positions of the camera in turn, then that the party's centre follows the player.
TEST(ExecOption, CameraScriptFollowsThePlayerCutsToANodeAndTurnsBack)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "camera.script"}, "",
        [](const std::string& log) { return log.find("party centre ") != std::string::npos; }, SIGINT);
    // The game camera node over the sample level (height 15 and distance 15 at a pitch of 45
    // degrees) looks 4 units ahead of the keyboard player: 15 up and 15 + 4 behind.
    const std::size_t first = run.log.find("camera offset (0.0, 15.0, -19.0)\n");
    // Searched behind the first offset, so the cut to the node has to come after the camera has
    // followed the player; the turn is searched behind the cut in the same way.
    const std::size_t node = run.log.find("camera at OverviewCam (0.0, 30.0, -30.0)\n", first);
    // Turned to 90 degrees the view runs along +x: the camera stands behind along -x.
    const std::size_t turned = run.log.find("camera offset (-19.0, 15.0, ", node);
    EXPECT_NE(first, std::string::npos) << run.log;
    EXPECT_NE(node, std::string::npos) << run.log;
    // The text ends before the last coordinate, since a value close to zero can be printed as 0.0
    // or as -0.0.
    EXPECT_NE(turned, std::string::npos) << run.log;
    const std::size_t at = run.log.find("party centre (");
    ASSERT_NE(at, std::string::npos) << run.log;
    float c[3] = {};
    float p[3] = {};
    ASSERT_EQ(std::sscanf(run.log.c_str() + at, "party centre (%f, %f, %f) player (%f, %f, %f)", &c[0], &c[1], &c[2],
                          &p[0], &p[1], &p[2]),
              6)
        << run.log;
    // The centre has to lie on the player on all three axes: 3.00 against 3.05 passes, and against
    // 3.06 fails.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c[i], p[i], 0.051f) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// The sample preset's threshold (0.8) reaches the post-process once the map binds the preset; the
// script's change of the preset's threshold reaches it the next frame.
TEST(ExecOption, GradeScriptBindsTheSamplePresetAndItsChangesReachThePostProcess)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "grade.script"}, "",
        [](const std::string& log) { return log.find("bloom threshold 0.60\n") != std::string::npos; }, SIGINT);
    const std::size_t first = run.log.find("bloom threshold 0.80\n");
    EXPECT_NE(first, std::string::npos) << run.log;
    // Starts at the first threshold, so the changed value counts only when it was logged after the
    // preset's own.
    EXPECT_NE(run.log.find("bloom threshold 0.60\n", first), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Compares the aspect that the camera reports with the one calculated from the size printed in the
// same line.
TEST(ExecOption, ViewScriptPrintsTheCamerasAspectOfTheBackBuffer)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "view.script"}, "",
        [](const std::string& log) {
            // The size stands at the end of the line, so the wait goes on until the line is
            // complete; half a line could give a shortened height.
            const std::size_t at = log.find("View camera ");
            return at != std::string::npos && log.find('\n', at) != std::string::npos;
        },
        SIGINT);
    const std::size_t at = run.log.find("View camera ");
    ASSERT_NE(at, std::string::npos) << run.log;
    const std::size_t aspectAt = run.log.find(" aspect ", at);
    ASSERT_NE(aspectAt, std::string::npos) << run.log;
    float aspect = 0.0f;
    int width = 0, height = 0;
    // The starred conversions read the two clip distances and drop them, so three values are
    // counted, not five.
    ASSERT_EQ(std::sscanf(run.log.c_str() + aspectAt, " aspect %f znear %*f zfar %*f size %d %d", &aspect, &width,
                          &height),
              3)
        << run.log;
    // Ends the test before the division below when the height is 0.
    ASSERT_GT(height, 0) << run.log;
    // The tolerance needs an aspect printed with enough digits: for 1280 by 720 the value is
    // 1.77778, so 1.7778 passes and 1.78 fails.
    EXPECT_NEAR(aspect, float(width) / float(height), 1e-4f) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}

// Scripts that never yield: a plain loop, a tail-recursive loop of engine calls, a string of a
// gigabyte asked for again and again, a match that would backtrack 2^40 times. SIGTERM stops each
// script within 2 s of the program's CPU time (the wall clock would also count what a loaded
// machine gives to other work; the program's own shutdown, several seconds under the sanitizers,
// follows) and the run ends with the normal exit.
TEST(ExecOption, AScriptThatNeverYieldsIsEndedByAStopSignalWithTheNormalExit)
{
    // Handed to Run as the line to wait for after the signal; the CPU time checked below belongs
    // to it.
    const std::string stopped = "stopped: the program is quitting";
    for (const char* script : {"stuck_loop.script", "stuck_calls.script", "stuck_rep.script", "stuck_pattern.script"}) {
        SCOPED_TRACE(script);
        // The signal is sent only after the script has reported its start, so it arrives while the
        // script is running and not while the program is still loading.
        const ProgramRun::Result run = ProgramRun::Run(
            {"-nosound", "-exec", script}, "",
            [](const std::string& log) { return log.find("stuck script started\n") != std::string::npos; }, SIGTERM,
            {}, "", ProgramRun::kFrameLimit, stopped);
        // A script that never started would make the times below meaningless, so this failure ends
        // the test, including the scripts that are still to come.
        ASSERT_NE(run.log.find("stuck script started\n"), std::string::npos) << run.log;
        EXPECT_GE(run.stopLineCpuSeconds, 0.0) << run.log;
        EXPECT_LT(run.stopLineCpuSeconds, 2.0) << run.log;
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    }
}

// The HUD draws in play without a missing texture, font or sheet: no ERROR line.
TEST(ExecOption, HudScriptShowsANoticeInPlayWithoutAnError)
{
    const ProgramRun::Result run = ProgramRun::Run(
        {"-nosound", "-exec", "hud.script"}, "",
        [](const std::string& log) { return log.find("hud ready\n") != std::string::npos; }, SIGINT);
    // Proves that the script got as far as showing the HUD; without it, a log free of errors could
    // come from a run that never drew one.
    EXPECT_NE(run.log.find("hud ready\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}
