/*
 * Copies the text so that a line break can be added, then loops because write may take only part
 * of it; an empty text becomes a bare line break.
 */
#include "platform/DebugOutput.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace platform {

void WriteDebugOutput(const char* text)
{
    if (!text)
        return;
    std::string line(text);
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= std::size_t(n);
    }
}

} // namespace platform
