/*
 * Reaches the web content module at run time: the first attach call loads it from the bundle's
 * folders, looks up its entry and keeps the pointer, and later calls go straight through that
 * pointer. A failed load or lookup is logged and makes the attach answer false.
 */
#include "ProductInstaller/Gtk/PIWebContentModule.h"

#include "ProductInstaller/App/PIModules.h"
#include "Support/Log.h"
#include "Support/ModuleLoading.h"

namespace {

// The module's entry, loaded from the installer's own bundle; nullptr when it cannot be had.
PIWebContentEntry loadEntry()
{
    const auto contents = Bundle::main().contentsPath();
    const LoadedModule module = loadModule(contents / "PlugIns" / PIModules::webContentFile, contents / "Frameworks");
    if (!module) {
        SystemLog::write("Web pages are not shown: " + (module.missingLibrary.empty()
                                                            ? module.problem
                                                            : module.missingLibrary + " is not installed"));
        return nullptr;
    }
    auto entry = reinterpret_cast<PIWebContentEntry>(moduleEntry(module, PIModules::webContentEntry));
    if (entry == nullptr) {
        SystemLog::write("Web pages are not shown: the web content module has no entry");
    }
    return entry;
}

} // namespace

bool attachWebViewsFromModule(PIMainWindow& window, const Bundle& bundle)
{
    // The static is initialised once, so a failed load is remembered as nullptr and is neither
    // tried nor logged again in this process.
    static const PIWebContentEntry attach = loadEntry();
    return attach != nullptr && attach(&window, &bundle);
}
