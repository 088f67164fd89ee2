// Importers: the list of the engine's importer classes. The scene manager finds importers by their
// class kind at run time, so a program must link them in: calling LinkImporters() once (the
// program's start-up does) keeps every importer class, and its registration, in the program.
// Stands on the importer classes.
#pragma once

namespace VUZ::Impex {

// The number of importer classes of the engine (heightmap, POD, effect levels).
int LinkImporters();

}  // namespace VUZ::Impex
