// Keeping the downloaded package in the installer's cache folder: the folder is named by the
// product's identifier and emptied first, so only an identifier that is one plain folder name
// may name it; anything else is a cache failure and no other folder is touched.

#include "ProductInstaller/Installation/CacheStage.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace fs = std::filesystem;
namespace E = InstallationEvents;

namespace {

// Both the name of the installer's folder under .local/share and the parent of each product's
// cache folder.
constexpr char installerIdentifier[] = "com.folvane.demo.installer.cache";

// The application's own identifier decides when it is there and not empty, and the configured one
// stands in only for a missing or empty one. An identifier that is present but unfit is a failure,
// even with a good configured one beside it.
TEST(CacheStage, OnlyAPlainFolderNameNamesTheCacheFolder)
{
    struct Case {
        const char* name;
        std::optional<std::string> bundleIdentifier;     // the unpacked application's
        std::optional<std::string> configuredIdentifier; // "InstallApplicationID"
        bool cached;
    };
    // The climbing names are paths that would lead elsewhere from the installer's folder:
    // "../other-app" to the neighbouring application's folder, ".." to the one holding both, "."
    // to the installer's own. Emptying one of them would delete files that are no earlier package.
    const Case cases[] = {
        {"the application's own identifier", "com.folvane.demo", "com.folvane.other", true},
        {"none in the application: the configured one", std::nullopt, "com.folvane.demo", true},
        {"an empty one in the application: the configured one", "", "com.folvane.demo", true},
        {"one that climbs out to another folder", "../other-app", "com.folvane.demo", false},
        {"the folder above", "..", "com.folvane.demo", false},
        {"the installer's own folder", ".", "com.folvane.demo", false},
        {"a path", "com.folvane/demo", "com.folvane.demo", false},
        {"a configured one that climbs out", std::nullopt, "../other-app", false},
        {"none at all", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        TemporaryDirectory folder("cache");
        ScopedEnvironment environment;
        isolateInstallerRoot(folder.path(), environment);
        const fs::path support = folder / "home/.local/share";
        // What must survive whatever the identifier says: the neighbours of the cache folder.
        writeFile(support / "other-app/keep", "another application's");
        writeFile(support / installerIdentifier / "keep", "the installer's own");
        // Serves both outcomes: it has to be gone once a package is cached, and still there after
        // a failure, since the identifier is to be checked before anything is emptied.
        writeFile(support / installerIdentifier / "com.folvane.demo/Earlier.zip", "an earlier package");

        PlistDictionary info{{"CFBundleIdentifier", std::string(installerIdentifier)}};
        if (c.configuredIdentifier) {
            info["InstallApplicationID"] = *c.configuredIdentifier;
        }
        const Bundle configuration = makeTestBundle(folder / "Installer.app", info);
        PlistDictionary applicationInfo;
        // Left out altogether for nullopt, while "" writes the key with an empty value: both have
        // to lead to the configured identifier.
        if (c.bundleIdentifier) {
            applicationInfo["CFBundleIdentifier"] = *c.bundleIdentifier;
        }
        const fs::path application = folder / "tmp/Demo/Demo.app";
        makeTestBundle(application, applicationInfo);
        const fs::path package = folder / "tmp/Demo.zip";
        writeFile(package, "the package");

        std::vector<E::CacheFailed> failures;
        // Failures come only through the event callback, and they are read right after the call
        // returns; other events are passed over.
        cachePackage(package, application,
                     StageContext{configuration,
                                  [&](InstallationEvent event) {
                                      if (auto* failed = std::get_if<E::CacheFailed>(&event)) {
                                          failures.push_back(*failed);
                                      }
                                  },
                                  {}});

        // All the cached cases end in this folder. In the first the configured identifier is
        // com.folvane.other, so finding the package here shows that the application's own one won.
        const fs::path cache = support / installerIdentifier / "com.folvane.demo";
        EXPECT_TRUE(fs::exists(support / "other-app/keep")) << c.name;
        EXPECT_TRUE(fs::exists(support / installerIdentifier / "keep")) << c.name;
        if (c.cached) {
            EXPECT_TRUE(failures.empty()) << c.name;
            EXPECT_TRUE(fs::is_regular_file(cache / "Demo.zip")) << c.name;
            EXPECT_FALSE(fs::exists(cache / "Earlier.zip")) << c.name << ": only the newest package is kept";
            EXPECT_FALSE(fs::exists(package)) << c.name << ": moved, not copied";
        } else {
            ASSERT_EQ(failures.size(), 1u) << c.name;
            EXPECT_EQ(failures[0].failure, E::CacheFailure::NoProductIdentifier) << c.name;
            EXPECT_EQ(failures[0].detail, application.string()) << c.name;
            EXPECT_TRUE(fs::exists(cache / "Earlier.zip")) << c.name << ": nothing emptied";
            EXPECT_TRUE(fs::exists(package)) << c.name << ": the package stays for the copy";
            // Where "../other-app" would have put the package, had it been followed.
            EXPECT_FALSE(fs::exists(support / "other-app/Demo.zip")) << c.name;
        }
    }
}

} // namespace
