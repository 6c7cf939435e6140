// Collects the log lines written while it is alive (threshold lowered to Info).
#pragma once
#include "engine/runtime/Log.h"
#include "engine/runtime/LogSink.h"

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
    bool Has(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> lines;

private:
    int threshold_;
};

} // namespace TestSupport
