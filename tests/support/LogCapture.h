// Collects the log lines written while it is alive (threshold lowered to Info).
#pragma once
#include "engine/runtime/Log.h"
#include "engine/runtime/LogSink.h"

#include <algorithm>
#include <string>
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
    void Print(const char* text, int) override { lines.emplace_back(text); }
    bool Has(const std::string& text) const { return CountContaining(text) > 0; }
    // How many lines contain `part`.
    int CountContaining(const std::string& part) const
    {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&part](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    std::vector<std::string> lines;

private:
    int threshold_;
};

} // namespace TestSupport
