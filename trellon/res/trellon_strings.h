// Registers Trellon's texts with the platform's string table.
#pragma once

namespace trellon {

void RegisterTrellonStrings();

}  // namespace trellon
