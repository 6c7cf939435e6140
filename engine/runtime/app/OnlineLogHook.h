// The engine's log as the online layer's log hook: the online layer stands below the engine and
// hands its notes, warnings and errors to the hook a program or test that uses both installs with
// InstallOnlineLogHook (the network manager as it is made, the online service program, the online
// tests). Header only: its users link the online layer themselves.
#pragma once
#include "engine/runtime/app/Log.h"
#include "platform/online/OnlineLog.h"

namespace Tessaly {

inline void LogOnlineLine(Online::LogLevel level, const char* text)
{
    if (level == Online::LogLevel::Error)
        TESSALY_LOG_PLAIN_ERROR("%s", text);
    else if (level == Online::LogLevel::Warning)
        TESSALY_LOG_PLAIN_WARNING("%s", text);
    else
        TESSALY_LOG_INFO("%s", text);
}

inline void InstallOnlineLogHook()
{
    Online::SetLogHook(&LogOnlineLine);
}

} // namespace Tessaly
