/*
 * Covers the log from the level check to the printed line: which levels pass, where a line goes
 * with and without a sink, how each macro words and colours it, and how method names and log file
 * names are built. The threshold and the sink are global state, so the fixture installs a
 * recording sink for each test and puts the defaults back afterwards. The macros write through the
 * same sink as direct Log calls, which lets the tests compare text and colour exactly.
 */
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/LogSink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct PrintedLine {
    std::string text;
    int colour;
};

// Copies the text into a string, so a recorded line does not depend on the caller's buffer after
// Print returns.
class RecordingSink : public Tessaly::ILogSink {
public:
    void Print(const char* text, int colour) override { lines.push_back({text, colour}); }
    std::vector<PrintedLine> lines;
};

// Installs a recording sink and restores the start-up threshold and an empty sink afterwards.
class LogTest : public testing::Test {
protected:
    // The sink is a member of the fixture and dies with it, so TearDown has to take it out of the
    // global log before that.
    void SetUp() override { Tessaly::SetLogSink(&sink); }
    void TearDown() override
    {
        Tessaly::SetLogSink(nullptr);
        Tessaly::SetLogThreshold(Tessaly::LogLevel::Error);
    }
    RecordingSink sink;
};

// Used as a macro argument to show whether the arguments were evaluated: the count rises only if
// they were.
int Counted(int& calls)
{
    ++calls;
    return calls;
}

} // namespace

namespace Tessaly {

// Log sites inside a class method of the engine's namespace, for the method-line form.
struct LogProbe {
    // The returned value is the line of the log call, worked out from the line of the return
    // statement. The return must stay directly below the log call in all three methods, with not
    // even a comment between them.
    int ReportError(int code)
    {
        TESSALY_LOG_ERROR("code %d", code);
        return __LINE__ - 1;
    }
    int ReportFatal() const
    {
        TESSALY_LOG_FATAL("stopping");
        return __LINE__ - 1;
    }
    static int ReportWarning(const char* what)
    {
        TESSALY_LOG_WARNING("odd %s", what);
        return __LINE__ - 1;
    }
};

} // namespace Tessaly

TEST_F(LogTest, StartsWithThreshold100AndNoSink)
{
    // SetUp has already installed the recording sink, so it is taken out to get the start-up state
    // back.
    Tessaly::SetLogSink(nullptr);
    EXPECT_EQ(Tessaly::GetLogThreshold(), 100);
    EXPECT_EQ(Tessaly::GetLogSink(), nullptr);
    EXPECT_TRUE(Tessaly::LogEnabled(Tessaly::LogLevel::FatalError));
    EXPECT_TRUE(Tessaly::LogEnabled(Tessaly::LogLevel::Error));
    EXPECT_FALSE(Tessaly::LogEnabled(Tessaly::LogLevel::Warning));
    EXPECT_FALSE(Tessaly::LogEnabled(Tessaly::LogLevel::Info));
    EXPECT_FALSE(Tessaly::LogEnabled(Tessaly::LogLevel::Debug));
}

TEST_F(LogTest, LogPrintsOnlyAtOrAboveTheThreshold)
{
    EXPECT_EQ(Tessaly::GetLogSink(), &sink);
    Tessaly::Log(50, "warning line", 11);
    // 99 and 100 stand on either side of the threshold: a level equal to it passes, one below it
    // does not.
    Tessaly::Log(99, "just below", 9);
    Tessaly::Log(100, "error line", 9);
    Tessaly::Log(200, "fatal line", 9);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0].text, "error line");
    EXPECT_EQ(sink.lines[0].colour, 9);
    EXPECT_EQ(sink.lines[1].text, "fatal line");

    // Debug is level 1, so a level of 1 now passes and 0 still does not, and the count goes from 2
    // to 3.
    Tessaly::SetLogThreshold(Tessaly::LogLevel::Debug);
    Tessaly::Log(1, "debug line", 5);
    Tessaly::Log(0, "shutdown line", 5);
    ASSERT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[2].text, "debug line");
    EXPECT_EQ(sink.lines[2].colour, 5);
}

TEST_F(LogTest, BelowThresholdNothingIsFormattedOrPrinted)
{
    int calls = 0;
    // A warning is level 50, below the threshold of 100. The macros must test the level before
    // they touch their arguments, or Counted would run and leave calls above 0.
    TESSALY_LOG_WARNING("value %d", Counted(calls));
    TESSALY_LOG_PLAIN_WARNING("value %d", Counted(calls));
    TESSALY_LOG_INFO("value %d", Counted(calls));
    TESSALY_LOG_DEBUG("value %d", Counted(calls));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(sink.lines.empty());

    TESSALY_LOG_PLAIN_ERROR("value %d", Counted(calls));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].text, "ERROR: value 1");
    EXPECT_EQ(sink.lines[0].colour, 9);
}

TEST_F(LogTest, WithoutASinkTheLinesThatPassGoToStandardError)
{
    Tessaly::SetLogSink(nullptr);
    int calls = 0;
    testing::internal::CaptureStderr();
    TESSALY_LOG_PLAIN_ERROR("value %d", Counted(calls));
    TESSALY_LOG_PLAIN_WARNING("value %d", Counted(calls));
    Tessaly::Log(200, "no console yet", 9);
    // A null text is printed as an empty line, which accounts for the last newline in the expected
    // output.
    Tessaly::Log(200, nullptr, 9);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(printed, "ERROR: value 1\nno console yet\n\n");
    EXPECT_TRUE(sink.lines.empty());
}

TEST_F(LogTest, TheLevelSettingTakesNumbersAndNames)
{
    // The fallback 42 is no named level, so getting it back shows that the text was refused. Names
    // match in any case, while "12x" is refused whole and not read as 12.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"error", 100}, {"Warning", 50}, {"INFO", 10}, {"debug", 1}, {"fatal", 200}, {"75", 75},
        {"0", 0},       {"", 42},        {"loud", 42}, {"12x", 42}, {"-3", 42},    {nullptr, 42},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tessaly::ParseLogLevel(c.text, 42), c.expected) << (c.text ? c.text : "null");
}

TEST_F(LogTest, EachMacroUsesItsLevelColourAndLineForm)
{
    // The default threshold would drop the warning, info and debug lines, which have to be printed
    // to be compared.
    Tessaly::SetLogThreshold(Tessaly::LogLevel::Debug);
    Tessaly::LogProbe probe;
    const int errorLine = probe.ReportError(42);
    const int fatalLine = probe.ReportFatal();
    const int warningLine = Tessaly::LogProbe::ReportWarning("thing");
    TESSALY_LOG_PLAIN_ERROR("plain %s", "error");
    TESSALY_LOG_PLAIN_WARNING("plain %s", "warning");
    TESSALY_LOG_INFO("plain %s", "info");
    TESSALY_LOG_DEBUG("plain %s", "debug");

    const PrintedLine expected[] = {
        {"Tessaly::LogProbe::ReportError(" + std::to_string(errorLine) + ")->ERROR: code 42", 9},
        {"Tessaly::LogProbe::ReportFatal(" + std::to_string(fatalLine) + ")->FATAL ERROR: stopping", 9},
        {"Tessaly::LogProbe::ReportWarning(" + std::to_string(warningLine) + ")->Warning: odd thing", 11},
        {"ERROR: plain error", 9},
        {"Warning: plain warning", 11},
        {"Info: plain info", 2},
        {"Debug: plain debug", 5},
    };
    // Stops the test on a wrong count, since the loop below indexes sink.lines by the expected
    // size.
    ASSERT_EQ(sink.lines.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(sink.lines[i].text, expected[i].text);
        EXPECT_EQ(sink.lines[i].colour, expected[i].colour) << expected[i].text;
    }
}

TEST(LogMethodName, StripsReturnTypeParametersAndBindings)
{
    struct Case {
        const char* pretty;
        const char* name;
    };
    // The inputs have the form the compiler gives a function's full signature. Cutting at the
    // first blank or bracket is not enough: the return type std::map<int, int> has a blank inside
    // it, and operator()() has brackets that belong to the name. A lambda is reported under the
    // function that contains it.
    const Case cases[] = {
        {"bool Tessaly::Scene::Load(const char*)", "Tessaly::Scene::Load"},
        {"Tessaly::Scene::Scene()", "Tessaly::Scene::Scene"},
        {"const char* Tessaly::Scene::Name() const", "Tessaly::Scene::Name"},
        {"static void Tessaly::Manager::Tick(float)", "Tessaly::Manager::Tick"},
        {"void Tessaly::Holder<T>::Set(T) [with T = int]", "Tessaly::Holder<T>::Set"},
        {"static std::map<int, int> Tessaly::Table<A, B>::Rows(int (*)(int)) [with A = int; B = float]",
            "Tessaly::Table<A, B>::Rows"},
        {"bool Tessaly::Vector::operator==(const Tessaly::Vector&) const", "Tessaly::Vector::operator=="},
        {"void Tessaly::Job::operator()()", "Tessaly::Job::operator()"},
        {"bool Tessaly::Key::operator<(const Tessaly::Key&) const", "Tessaly::Key::operator<"},
        {"Tessaly::Value::operator bool() const", "Tessaly::Value::operator bool"},
        {"Tessaly::Game::Run(int)::<lambda(int)>", "Tessaly::Game::Run"},
        {"int main()", "main"},
        {"main()::<lambda()>", "main"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tessaly::MethodName(c.pretty), c.name) << c.pretty;
    EXPECT_EQ(Tessaly::MethodName(nullptr), "");
}

TEST(LogFileName, FollowsTheStrftimePattern)
{
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March. The weekday is set by hand
    // because strftime prints the field as given and does not work it out from the date.
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_wday = 2;
    when.tm_hour = 14;
    when.tm_min = 7;
    char name[512];
    Tessaly::BuildLogFileName(when, name, sizeof(name));
    EXPECT_STREQ(name, "log 2024-March-05 (Tue) 14-07.txt");

    // Eight bytes cannot hold the name. strftime leaves the buffer's contents undefined in that
    // case, so BuildLogFileName has to produce the empty string itself, not a cut-off name.
    char tiny[8];
    Tessaly::BuildLogFileName(when, tiny, sizeof(tiny));
    EXPECT_STREQ(tiny, "");

    const char* startup = Tessaly::LogFileName();
    int year = 0, day = 0, hour = 0, minute = 0, consumed = 0;
    char month[32] = {}, weekday[4] = {};
    // %n stores how many characters were read but does not count as a field, so a full match
    // returns 6. Comparing that number with the length shows that nothing follows ".txt".
    int fields = std::sscanf(startup, "log %4d-%31[A-Za-z]-%2d (%3[A-Za-z]) %2d-%2d.txt%n", &year, month, &day, weekday,
        &hour, &minute, &consumed);
    EXPECT_EQ(fields, 6) << startup;
    EXPECT_EQ(std::size_t(consumed), std::strlen(startup)) << startup;
    EXPECT_GE(year, 2000);
    // Compares the pointers, not the text: later calls must return the same stored name, so it
    // cannot change as the clock moves on.
    EXPECT_EQ(Tessaly::LogFileName(), startup);
}
