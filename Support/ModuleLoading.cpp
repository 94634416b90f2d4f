#include "Support/ModuleLoading.h"

#include <dlfcn.h>

#include <set>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The library a failed dlopen could not find. The loader names a library it looked for and did
// not find first ("libfoo.so.1: cannot open shared object file: …", the rest translated in some
// languages); a problem with a file it did find starts with that file's path instead.
std::string missingLibraryNamedBy(std::string_view error)
{
    const auto colon = error.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    const std::string_view name = error.substr(0, colon);
    if (name.find('/') != std::string_view::npos) {
        return {};
    }
    return std::string(name);
}

LoadedModule failure(std::string problem, std::string missing = {})
{
    LoadedModule failed;
    failed.problem = std::move(problem);
    failed.missingLibrary = std::move(missing);
    return failed;
}

LoadedModule load(const fs::path& module, const fs::path& carried, std::set<std::string>& takenFromCarried)
{
    for (;;) {
        if (void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            LoadedModule loaded;
            loaded.handle = handle;
            return loaded;
        }
        const char* message = ::dlerror();
        const std::string error = message != nullptr ? message : "unknown dynamic loader error";
        const std::string missing = missingLibraryNamedBy(error);
        if (missing.empty()) {
            return failure(error);
        }
        std::error_code ignored;
        const fs::path copy = carried / missing;
        if (!fs::is_regular_file(copy, ignored)) {
            return failure(error, missing);
        }
        if (!takenFromCarried.insert(missing).second) {
            // Loaded once already, and still reported missing: the copy is not what its name says.
            return failure(copy.string() + " does not provide " + missing, missing);
        }
        if (LoadedModule dependency = load(copy, carried, takenFromCarried); !dependency) {
            return dependency;
        }
    }
}

} // namespace

LoadedModule loadModule(const fs::path& module, const fs::path& carriedLibraries)
{
    std::error_code error;
    if (!fs::is_regular_file(module, error)) {
        return failure(module.string() + ": no such module");
    }
    std::set<std::string> takenFromCarried;
    return load(module, carriedLibraries, takenFromCarried);
}

void* moduleEntry(const LoadedModule& module, const char* name)
{
    if (!module) {
        return nullptr;
    }
    ::dlerror();
    return ::dlsym(module.handle, name);
}
