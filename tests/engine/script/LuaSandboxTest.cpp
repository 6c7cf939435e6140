// What scripts may reach: every call that loads native code, runs a command, opens or changes a file
// outside the engine's file system, or gets past the handle checks raises an error naming it and the
// next script runs; the calls game scripts use still work; text that is a precompiled chunk is
// refused wherever text becomes code.
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;
using namespace ScriptTest;

namespace {

using LuaSandboxTest = ScriptFixture;

} // namespace

// Scripts leave their results in globals, and the C++ side then reads those globals and the log. A
// refusal shows in one of three ways: as an error caught by pcall, as a nil result with a message
// from loadstring or load, or as a log entry when the manager runs the text itself. Each kind of
// refusal is paired with something that must still work, so a sandbox that blocked too much would
// fail here as well.
TEST_F(LuaSandboxTest, RemovedCallsRaiseAnErrorAndTheNextScriptRuns)
{
    struct Case {
        const char* call;
        const char* error;
    };
    // Each row pairs a call with a part of the error it must raise. The require rows expect a
    // different text: require itself can still be called, but it finds no module of that name.
    const Case cases[] = {
        {"package.loadlib('libc.so.6', 'puts')", "package.loadlib is not available to scripts"},
        {"require('lfs')", "module 'lfs' not found"},
        {"require('tessaly_no_such_module')", "module 'tessaly_no_such_module' not found"},
        {"os.execute('true')", "os.execute is not available to scripts"},
        {"os.exit(3)", "os.exit is not available to scripts"},
        {"os.remove('/tmp/tessaly-no-such-file')", "os.remove is not available to scripts"},
        {"os.rename('/tmp/tessaly-a', '/tmp/tessaly-b')", "os.rename is not available to scripts"},
        {"os.tmpname()", "os.tmpname is not available to scripts"},
        {"os.getenv('HOME')", "os.getenv is not available to scripts"},
        {"io.open('/etc/hostname')", "io.open is not available to scripts"},
        {"io.popen('true')", "io.popen is not available to scripts"},
        {"io.lines('/etc/hostname')", "io.lines is not available to scripts"},
        {"io.input('/etc/hostname')", "io.input is not available to scripts"},
        {"io.output('/tmp/tessaly-out')", "io.output is not available to scripts"},
        {"io.tmpfile()", "io.tmpfile is not available to scripts"},
        {"debug.getregistry()", "debug.getregistry is not available to scripts"},
        {"debug.setmetatable(1, {})", "debug.setmetatable is not available to scripts"},
        {"debug.getinfo(1)", "debug.getinfo is not available to scripts"},
        {"debug.sethook(print, 'l')", "debug.sethook is not available to scripts"},
        {"debug.setupvalue(print, 1, 0)", "debug.setupvalue is not available to scripts"},
    };
    for (const Case& c : cases) {
        // The call sits inside a function so that pcall catches whatever it raises and hands the
        // message back in err, leaving the loop free to go on to the next row.
        Run(std::string("ok, err = pcall(function() return ") + c.call + " end)");
        EXPECT_FALSE(Eval("ok").ToBool()) << c.call;
        const std::string error = Eval("err").ToStdString();
        // Searching for the text instead of comparing it whole allows for a position that Lua may
        // put in front of the message.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
    }
    // Without pcall the error reaches the log and the next script runs.
    Run("os.execute('true'); after = 1");
    // The error ends the script before its second statement, so after stays nil.
    EXPECT_TRUE(Nil("after"));
    // The count is 1 although os.execute was also refused in the loop above: an error that pcall
    // catches is not logged.
    EXPECT_EQ(Logged("os.execute is not available to scripts"), 1);
    Run("after = 2");
    EXPECT_EQ(Number("after"), 2.0f);
}

TEST_F(LuaSandboxTest, TheCallsGameScriptsUseStillWork)
{
    // The expected values follow from the script: s joins "7", "ab" and 2 into "7ab2", and co is
    // the 4 that the wrapped coroutine yields on its first call. The io functions are only looked
    // up, not called, so the test writes nothing to the console.
    Run("t = os.time(); c = os.clock(); y = os.date('%Y'); d = os.difftime(5, 2)\n"
        "tb = debug.traceback('marker')\n"
        "s = string.format('%d', 7) .. table.concat({'a', 'b'}) .. math.floor(2.5)\n"
        "co = coroutine.wrap(function() coroutine.yield(4) end)()\n"
        "w = io.write ~= nil and io.stderr ~= nil and type(io.stderr.write) == 'function'");
    EXPECT_GT(Number("t"), 0.0f);
    EXPECT_GE(Number("c"), 0.0f);
    EXPECT_EQ(Eval("y").ToStdString().size(), 4u);
    EXPECT_EQ(Number("d"), 3.0f);
    EXPECT_NE(Eval("tb").ToStdString().find("marker"), std::string::npos);
    EXPECT_EQ(Eval("s").ToStdString(), "7ab2");
    EXPECT_EQ(Number("co"), 4.0f);
    EXPECT_TRUE(Eval("w").ToBool());
    EXPECT_EQ(Logged("ERROR"), 0);
}

TEST_F(LuaSandboxTest, PrecompiledChunksAreRefusedWhereTextBecomesCode)
{
    // string.dump still works and supplies the precompiled chunk. The first reader must return it
    // once and then nil, which is how load learns that the input has ended; the given flag does
    // that. The second reader ends by itself, since parts[4] is nil after the three pieces that
    // make up "return 6 * 7".
    Run("chunk = string.dump(function() return 42 end)\n"
        "f1, e1 = loadstring(chunk, '=dumped')\n"
        "local given = false\n"
        "f2, e2 = load(function() if given then return nil end given = true return chunk end, '=reader')\n"
        "f3 = loadstring('return 6 * 7'); r3 = f3()\n"
        "local parts, i = {'return ', '6 ', '* 7'}, 0\n"
        "f4 = load(function() i = i + 1 return parts[i] end); r4 = f4()");
    EXPECT_TRUE(Nil("f1"));
    // Lua drops the leading "=" of a chunk name, so "=dumped" appears as "dumped" in the message.
    EXPECT_EQ(Eval("e1").ToStdString(), "dumped: a precompiled Lua chunk is refused; scripts are run from text only");
    EXPECT_TRUE(Nil("f2"));
    EXPECT_NE(Eval("e2").ToStdString().find("reader: a precompiled Lua chunk is refused"), std::string::npos);
    EXPECT_EQ(Number("r3"), 42.0f);
    EXPECT_EQ(Number("r4"), 42.0f);

    // Script text handed to the manager (console lines, -exec, the session's runs).
    Run("reached = nil");
    Run(Eval("chunk").ToStdString());
    // One entry, from this run alone: loadstring and load returned their refusals to the script as
    // values and logged nothing.
    EXPECT_EQ(Logged("a precompiled Lua chunk is refused"), 1);
    Run("reached = 1");
    EXPECT_EQ(Number("reached"), 1.0f);
}
