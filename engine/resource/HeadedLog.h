// Log lines of the loading classes that carry a fixed head, method and source line, such as
// "Tessaly::ILoadable::onUnload(387)->ERROR: %s"; the line is built only when its level passes.
#pragma once

namespace Tessaly {

// `head` is the method with its line, "Tessaly::ILoadable::onUnload(387)"; the line printed is
// head + "->" + kind + ": " + the formatted text.
void LogHeadedError(const char* head, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogHeadedWarning(const char* head, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogHeadedInfo(const char* head, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace Tessaly
