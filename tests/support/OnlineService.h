// The onlineservice program for a test: started on a port the system picks (on 127.0.0.1, or where
// "--listen" in the extra arguments says) with its state in a temporary folder; the port is read
// from its first output line. The destructor stops it with
// SIGTERM and expects exit status 0 (a test failure otherwise), then removes the folder.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace TestSupport {

class OnlineService {
public:
    // programPath: the onlineservice executable; extra: further arguments; openFileLimit: the
    // program's limit of open files (0: the test's own).
    explicit OnlineService(const std::string& programPath, const std::vector<std::string>& extra = {},
                           long openFileLimit = 0)
    {
        char pattern[] = "/tmp/tessaly-service-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        state_ = pattern;
        std::vector<std::string> arguments = {programPath, "--state", state_};
        if (std::find(extra.begin(), extra.end(), "--listen") == extra.end())
            arguments.insert(arguments.end(), {"--port", "0"});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            if (openFileLimit > 0) {
                const rlimit limit{rlim_t(openFileLimit), rlim_t(openFileLimit)};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* output = fdopen(out[0], "r");
        char line[128] = {};
        if (output && std::fgets(line, sizeof line, output)) {
            firstLine_ = line;
            const std::size_t colon = firstLine_.rfind(':');
            if (firstLine_.rfind("onlineservice listening on ", 0) == 0 && colon != std::string::npos)
                port_ = static_cast<uint16_t>(std::atoi(firstLine_.c_str() + colon + 1));
        }
        if (output)
            std::fclose(output);
    }
    ~OnlineService()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "onlineservice status " << status;
        }
        if (!state_.empty())
            std::filesystem::remove_all(state_);
    }
    OnlineService(const OnlineService&) = delete;
    OnlineService& operator=(const OnlineService&) = delete;

    // 0 when the program did not say it listens.
    uint16_t Port() const { return port_; }
    const std::string& FirstLine() const { return firstLine_; }
    const std::string& StateFolder() const { return state_; }
    // The processor time the program has used (user and system), in seconds; -1 when unknown.
    double ProcessorSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            return -1.0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                user = std::atoll(field.c_str());
            if (i == 15)
                system = std::atoll(field.c_str());
        }
        return double(user + system) / double(sysconf(_SC_CLK_TCK));
    }
    // The exit status once the program has ended by itself; -1 while it runs.
    int ExitStatus()
    {
        int status = 0;
        if (!exited_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exited_ ? exitStatus_ : -1;
    }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string state_;
    std::string firstLine_;
    bool exited_ = false;
    int exitStatus_ = -1;
};

} // namespace TestSupport
