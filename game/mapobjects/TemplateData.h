// The text pass of a map-actor template's Data: single quotes inside brackets become double quotes,
// ";" and line feeds inside quotes become blanks, then the text is split at ";" into statements
// (empty pieces dropped). Reads exactly the bytes given; any thread.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace TemplateData {

std::vector<std::string> Split(const char* data, std::size_t length);

} // namespace TemplateData
