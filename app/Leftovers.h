// Leftovers: the start's sweep of what writers killed in earlier runs left in the program's
// folders, by the host's one rule of temporaries (host/core/Temporaries.h): only marked
// temporaries that no live writer holds, of files the program keeps. Everything in the data folder
// but Documents is the program's alone (its Library with the stores' and clients' folders, its
// pasteboards, its temporary folder, the cloud's folder), and so is a folder the settings give a
// host service: these are swept through, whatever their names. Documents is shared with the
// player: there only the temporaries of the files the program keeps in it are removed, the save
// store's among them (Rms::IsStoreFile), so that the start's one log line counts them all. main()
// calls this once the settings are read, before anything writes. Stands on host/core and the
// owners of the files kept in Documents.
#pragma once

#include <string>

namespace host {
class Paths;
class Settings;
}  // namespace host

namespace app {

// Whether `name` is a file that the program keeps in Documents, other than the save store's.
bool IsKeptInDocuments(const std::string& name);

// Sweeps the run's folders; one log line when anything was removed. Returns how many were.
int RemoveLeftovers(host::Paths& paths, const host::Settings& settings);

}  // namespace app
