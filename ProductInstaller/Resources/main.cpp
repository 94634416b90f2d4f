// The installer's process entry.
//
// The install workflow and its front ends are not part of this build yet; until they are,
// the installer reports the configuration it would install from and exits with status 2.

#include "ProductInstaller/Extensions/BundleExtensions.h"
#include "ProductInstaller/Extensions/HardwareType.h"
#include "ProductInstaller/Launch/PILaunchParams.h"
#include "Support/Bundle.h"

#include <cstdio>

int main()
{
    const Bundle& bundle = Bundle::main();
    if (bundle.isEmpty()) {
        std::fprintf(stderr, "ProductInstaller: not started from its bundle (ProductInstaller.app)\n");
        return 2;
    }
    auto package = installPackageURL();
    std::printf("installer:        %s %s\n", bundleName(bundle).value_or("?").c_str(),
                bundleShortVersion(bundle).value_or("?").c_str());
    std::printf("product:          %s (PID %s)\n", installApplicationName(bundle).value_or("?").c_str(),
                productID(bundle).value_or("?").c_str());
    std::printf("hardware type:    %s\n", machineHardwareType() == 1 ? "Arm" : "Intel");
    std::printf("package address:  %s\n", package ? package->absoluteString().c_str() : "(none)");
    std::printf("launch parameter: %s\n", PILaunchParams::jsonString(bundle).value_or("(none)").c_str());
    std::fprintf(stderr, "ProductInstaller: the install workflow is not built yet\n");
    return 2;
}
