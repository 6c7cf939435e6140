// Where log lines go: the debug console implements this and registers itself with SetLogSink.
#pragma once

namespace Tessaly {

class ILogSink {
public:
    virtual ~ILogSink() = default;
    // Shows one log line; `colour` bits: 1 red, 2 green, 4 blue, 8 bright.
    virtual void Print(const char* text, int colour) = 0;
};

} // namespace Tessaly
