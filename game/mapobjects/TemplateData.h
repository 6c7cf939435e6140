// The text pass of a template's Data (map-actor and effect templates): single quotes inside
// brackets become double quotes, ";" and line feeds inside quotes become blanks; a map actor's text
// is then split at ";" into statements (empty pieces dropped). Reads exactly the bytes given; any
// thread.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace TemplateData {

std::string Rewrite(const char* data, std::size_t length);
std::vector<std::string> Split(const char* data, std::size_t length);

} // namespace TemplateData
