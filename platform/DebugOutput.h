// The debugger output channel: lines for a developer, written to standard error.
#pragma once

namespace platform {

// Writes `text` to standard error as one write; adds a line break when the text has none.
void WriteDebugOutput(const char* text);

} // namespace platform
