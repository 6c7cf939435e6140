// The font manager's row of the start-up registration tables.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddFontRegistrations(StartupRegistration& registration);

} // namespace Tessaly
