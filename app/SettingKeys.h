// The settings keys the program reads: every layer's keys are listed here, where the program is
// put together, so that a settings file line whose key no code reads (a misspelt key) stops the
// start instead of being kept where nothing looks. main() registers them before it reads the
// settings file. Stands on host/core's Settings and the headers that name each layer's keys.
#pragma once

#include <string>
#include <vector>

namespace app {

// Every key (or key pattern, "*" standing for a name) that code of the program reads.
const std::vector<std::string>& ProgramSettingKeys();

// Registers ProgramSettingKeys() as known (host::Settings::DefineKey).
void DefineProgramSettingKeys();

// Registers the keys the bundle's information file names as "settings:<key>" placeholders (the
// social client reads those values from the settings). A file that cannot be read names none.
void DefineBundleSettingKeys(const std::string& infoFile);

}  // namespace app
