#pragma once

#include <filesystem>
#include <string>

// Loads a shared object of a bundle (the installer's program, its window) so that each library
// it needs is the system's whenever the system has it, and the bundle's carried copy only when
// the system lacks it.
//
// Why: a process must hold one copy of a library. The desktop's GTK and WebKit load GLib, libxml2,
// SQLite and the rest from the system; a carried copy bound first (a run path to the carried
// folder) would become the copy that GTK then uses, or a second copy beside the system's. So the
// modules carry no run path to the carried folder: the system's dynamic loader looks for each
// library where it always does, and only when it reports one missing is the carried copy of that
// library loaded (by its full path, which makes it the process's copy of that name) and the module
// loaded again. A carried library's own needs are met the same way.
struct LoadedModule {
    void* handle = nullptr;     // the dlopen handle; modules stay loaded for the rest of the run
    std::string missingLibrary; // on failure: the library that neither the system nor the folder has
    std::string problem;        // on failure: what went wrong, in one line

    explicit operator bool() const { return handle != nullptr; }
};

// Loads the module with every symbol bound now. `carriedLibraries` holds the carried copies, each
// under the name the libraries that need it ask for (its soname).
LoadedModule loadModule(const std::filesystem::path& module, const std::filesystem::path& carriedLibraries);

// The address of a loaded module's entry, or nullptr when it has none of that name.
void* moduleEntry(const LoadedModule& module, const char* name);
