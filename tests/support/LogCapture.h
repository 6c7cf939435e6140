// Collects the log lines written while it is alive: installs itself as the log's sink with the
// threshold lowered to Info, and puts back no sink and the former threshold when it goes. Lines may
// arrive from any thread; ThisThreadLines keeps those of the thread that made the capture, for a
// test whose loader threads may log at any moment beside the code it watches.
#pragma once
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/LogSink.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

class LogCapture : public Tessaly::ILogSink {
public:
    LogCapture() : threshold_(Tessaly::GetLogThreshold())
    {
        Tessaly::SetLogThreshold(Tessaly::LogLevel::Info);
        Tessaly::SetLogSink(this);
    }
    ~LogCapture() override
    {
        Tessaly::SetLogSink(nullptr);
        Tessaly::SetLogThreshold(threshold_);
    }
    void Print(const char* text, int) override
    {
        std::lock_guard<std::mutex> lock(lock_);
        lines_.emplace_back(text);
        threads_.push_back(std::this_thread::get_id());
    }
    // A copy of the lines so far.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return lines_;
    }
    // A copy of the lines so far that the capturing thread wrote.
    std::vector<std::string> ThisThreadLines() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::vector<std::string> own;
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (threads_[i] == owner_)
                own.push_back(lines_[i]);
        return own;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(lock_);
        lines_.clear();
        threads_.clear();
    }
    // How many lines are exactly `text`; Contains: at least one.
    int Count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return int(std::count(lines_.begin(), lines_.end(), text));
    }
    bool Contains(const std::string& text) const { return Count(text) > 0; }
    // How many lines contain `part`; Has: at least one.
    int CountContaining(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return int(std::count_if(lines_.begin(), lines_.end(),
                                 [&part](const std::string& line) { return line.find(part) != std::string::npos; }));
    }
    bool Has(const std::string& part) const { return CountContaining(part) > 0; }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    // The writing thread of each line.
    std::vector<std::thread::id> threads_;
    const std::thread::id owner_ = std::this_thread::get_id();
    int threshold_;
};

} // namespace TestSupport
