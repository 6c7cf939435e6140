// The program's "--help" and "--version" answer before anything starts, and the README names only
// options that exist: its option list is the one "--help" prints, its two commands are scripts of
// the tree, and each "--" option it names belongs to the program or to the online service.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Output {
    std::string text;
    int exitCode = -1;
};

// Runs `command` through the shell in `folder`, standard error joined to standard output.
Output RunIn(const std::filesystem::path& folder, const std::string& command)
{
    Output output;
    const std::string line = "cd '" + folder.string() + "' && " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
        output.text.append(buffer, n);
    const int status = pclose(pipe);
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first group of `pattern` on each line of the text that it matches.
std::set<std::string> LineNames(const std::string& text, const std::regex& pattern)
{
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, pattern))
            names.insert(match[1]);
    }
    return names;
}

// The names of the "--help" lines that list an option or a variable: two spaces, then the name.
std::set<std::string> HelpNames(const std::string& help)
{
    return LineNames(help, std::regex(R"(^  ([-+][-a-z_]+|[A-Z][A-Z_]+)(\s|$))"));
}

// The first name of each README list item "- `NAME ...`" or "- `NAME=...`".
std::set<std::string> ListedNames(const std::string& section)
{
    return LineNames(section, std::regex(R"(^- `([^ `=]+))"));
}

// The README section that begins with the heading `title` (up to the next "## " heading).
std::string Section(const std::string& readme, const std::string& title)
{
    const std::size_t start = readme.find("\n## " + title + "\n");
    if (start == std::string::npos)
        return {};
    const std::size_t end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Every option-like word inside the text's `quoted` spans, at the span's start or after a space:
// -word, +word, --word and TESSALY_ variables.
std::set<std::string> QuotedOptions(const std::string& text)
{
    std::set<std::string> names;
    static const std::regex span("`([^`]*)`");
    static const std::regex word(R"((?:^| )(--?[a-z][-a-z]*|\+[a-z_]+|TESSALY_[A-Z_]+)(?=[ =]|$))");
    for (std::sregex_iterator it(text.begin(), text.end(), span), end; it != end; ++it) {
        const std::string quoted = (*it)[1];
        for (std::sregex_iterator w(quoted.begin(), quoted.end(), word); w != end; ++w)
            names.insert((*w)[1]);
    }
    return names;
}

std::string Joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

class ProgramHelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/program_help_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The program run in the empty folder with its settings folder under it.
    Output Program(const std::string& arguments)
    {
        return RunIn(folder_, "XDG_DATA_HOME='" + (folder_ / "xdg").string() + "' '" PROGRAM_PATH "' " + arguments);
    }

    std::filesystem::path folder_;
};

// Each answer exits 0 with its text, before the program makes its base folder or settings folder
// (anything started would make them).
TEST_F(ProgramHelpTest, AnswersBeforeAnythingStarts)
{
    struct Case {
        const char* arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"--help", "Usage: RowdyVanguard [options]\n"},
        {"-h", "Usage: RowdyVanguard [options]\n"},
        {"-safe --help", "  -safe "},
        {"--version", "RowdyVanguard " PROJECT_VERSION " (commit "},
        {"-nosound --version", "RowdyVanguard " PROJECT_VERSION " (commit "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Output output = Program(c.arguments);
        EXPECT_EQ(output.exitCode, 0);
        EXPECT_NE(output.text.find(c.expected), std::string::npos) << output.text;
        EXPECT_FALSE(std::filesystem::exists(folder_ / "base"));
        EXPECT_FALSE(std::filesystem::exists(folder_ / "xdg"));
    }
}

// The argument after an option that takes a value is that value, even when it is spelled like an
// answer: the program goes on to start (here it finds no "base" and exits 6) instead of answering.
TEST_F(ProgramHelpTest, AnOptionsValueIsNotAnAnswer)
{
    for (const char* arguments : {"-exec --version", "-exec -h", "+connect_lobby --help"}) {
        SCOPED_TRACE(arguments);
        const Output output = Program(arguments);
        EXPECT_EQ(output.exitCode, 6) << output.text;
        EXPECT_EQ(output.text.find("Usage: RowdyVanguard"), std::string::npos) << output.text;
        EXPECT_EQ(output.text.find("RowdyVanguard " PROJECT_VERSION), std::string::npos) << output.text;
        EXPECT_NE(output.text.find("\"base\" was not found"), std::string::npos) << output.text;
    }
}

// The "-lowmem" lines of the help name what the low-memory profile does.
TEST_F(ProgramHelpTest, LowMemoryLinesNameWhatTheProfileDoes)
{
    const std::string help = Program("--help").text;
    const std::size_t start = help.find("  -lowmem ");
    ASSERT_NE(start, std::string::npos) << help;
    const std::size_t end = help.find("\n  -", start + 1);
    const std::string lines = help.substr(start, end - start);
    for (const char* effect : {"textures at the lowest quality", "four glyph pages", "no streamed sound",
                               "skinned models at full detail only", "64 x 64", "no particles"})
        EXPECT_NE(lines.find(effect), std::string::npos) << effect << " in " << lines;
    EXPECT_EQ(lines.find("1 x 1"), std::string::npos) << lines;
}

TEST_F(ProgramHelpTest, VersionIsOneLineWithCommitAndDate)
{
    const Output output = Program("--version");
    static const std::regex line(R"(^RowdyVanguard \d+\.\d+\.\d+ \(commit (?:[0-9a-f]{12}|unknown), configured \d{4}-\d\d-\d\d\)\n$)");
    EXPECT_TRUE(std::regex_search(output.text, line)) << output.text;
}

// The README's option list is the one "--help" prints, no more and no less.
TEST_F(ProgramHelpTest, ReadmeListsTheOptionsHelpPrints)
{
    const std::string readme = ReadFile(SOURCE_ROOT "/README.md");
    const std::set<std::string> listed = ListedNames(Section(readme, "Options and environment variables"));
    const std::set<std::string> help = HelpNames(Program("--help").text);
    ASSERT_GE(help.size(), 8u) << "the help names too few options";
    EXPECT_EQ(Joined(listed), Joined(help));
    // Each argument the program answers without starting is among them.
    for (const char* answered : {"--help", "-h", "--version"})
        EXPECT_EQ(listed.count(answered), 1u) << answered;
}

// Every option the README quotes anywhere is the program's or the online service's.
TEST_F(ProgramHelpTest, ReadmeNamesOnlyOptionsThatExist)
{
    const std::string readme = ReadFile(SOURCE_ROOT "/README.md");
    const std::string known = Program("--help").text + RunIn(folder_, "'" ONLINESERVICE_PATH "' --help").text;
    const std::set<std::string> help = HelpNames(known);
    std::set<std::string> unknown;
    for (const std::string& name : QuotedOptions(readme))
        if (!help.count(name) && known.find("[" + name + " ") == std::string::npos &&
            known.find("| " + name + " ") == std::string::npos)
            unknown.insert(name);
    EXPECT_TRUE(unknown.empty()) << "named in the README but not an option: " << Joined(unknown);
}

// The README's two commands are scripts of the tree that run.
TEST_F(ProgramHelpTest, ReadmeCommandsExist)
{
    const std::string readme = ReadFile(SOURCE_ROOT "/README.md");
    for (const char* command : {"scripts/run", "scripts/test"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(readme.find(std::string("\n    ") + command), std::string::npos) << "not in the README";
        EXPECT_EQ(access((SOURCE_ROOT "/" + std::string(command)).c_str(), X_OK), 0);
    }
}

} // namespace
