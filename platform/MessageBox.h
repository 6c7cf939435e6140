// A message to the user: always written to standard error, and shown in a box when a display exists.
#pragma once

namespace platform {

enum class MessageButtons { Ok, OkCancel };
enum class MessageResult { Ok, Cancel };

// Never blocks a headless run: without a display the answer is Ok.
MessageResult ShowMessageBox(const char* caption, const char* text, MessageButtons buttons);

// True when a window system is reachable and SDL is not told to run without one.
bool DisplayAvailable();

} // namespace platform
