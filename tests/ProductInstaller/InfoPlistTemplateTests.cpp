// The build writes the installer's Info.plist from its template and the configuration's
// settings: each one is a default that a setting given to CMake replaces, and the demo's bundle
// starts from the defaults whatever CMake was given. A small project (InstallerConfigurationProject)
// is configured as the build would be.

#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/Bundle.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// What one run of configure() left behind: info comes from the Info.plist made with the given
// settings, defaults from the Defaults.plist written beside it. The exit status stays -1 when
// CMake could not be run.
struct Configured {
    int exitStatus = -1;
    std::string output; // what CMake printed
    PlistDictionary info;
    PlistDictionary defaults;
};

// Configures the project in a fresh build folder with the settings ("-DNAME=VALUE").
Configured configure(const TemporaryDirectory& folder, const std::vector<std::string>& settings)
{
    // PI_SOURCE_DIR has to be a string literal, as it is joined to its neighbours at compile time.
    // The build folder lies in the test's temporary folder, so no CMake cache from another test
    // can bring old settings along.
    std::vector<std::string> arguments = {"-S", PI_SOURCE_DIR "/tests/ProductInstaller/InstallerConfigurationProject",
                                          "-B", (folder / "build").string(),
                                          "-DPI_INSTALLER_RESOURCES=" PI_SOURCE_DIR "/ProductInstaller/Resources"};
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    // The file is created before the run, so there is something to read afterwards even if the
    // process never starts.
    writeFile(folder / "cmake.txt", "");
    ProcessOptions options;
    options.outputFile = folder / "cmake.txt";
    Configured configured;
    auto result = runProcess(PI_CMAKE_COMMAND, arguments, options);
    configured.exitStatus = result ? result->exitStatus : -1;
    configured.output = readFile(folder / "cmake.txt");
    // A property list that is missing or cannot be read becomes an empty dictionary. Lookups in it
    // then find nothing, so a failed configure shows up as failed expectations and not as a bad
    // access.
    configured.info = readPropertyListDictionary(folder / "build/Info.plist").value_or(PlistDictionary{});
    configured.defaults = readPropertyListDictionary(folder / "build/Defaults.plist").value_or(PlistDictionary{});
    return configured;
}

// Gives nothing both for a missing key and for a value that is not a string. An empty string is
// returned as such, which lets a test tell a setting that was emptied from one that is absent.
std::optional<std::string> text(const PlistDictionary& info, const std::string& key)
{
    auto entry = info.find(key);
    if (entry == info.end() || !entry->second.string()) {
        return std::nullopt;
    }
    return *entry->second.string();
}

// Accepts only a stored boolean. A text such as "YES" or the number 1 gives nothing, so a switch
// written into the template with the wrong type fails the comparison.
std::optional<bool> flag(const PlistDictionary& info, const std::string& key)
{
    auto entry = info.find(key);
    const bool* value = entry == info.end() ? nullptr : std::get_if<bool>(&entry->second.storage());
    return value ? std::optional<bool>(*value) : std::nullopt;
}

// Values are texts of the deployment, so characters that XML reserves must arrive unchanged.
TEST(InfoPlistTemplate, CarriesValuesWithCharactersThatXmlReserves)
{
    TemporaryDirectory folder;
    // The address already contains "&amp;" as plain text. It has to come back as those five
    // characters: if the template left it unescaped, reading the XML would turn it into a single
    // "&". The quotes, angle brackets and the semicolon, which CMake uses to separate list items,
    // are there for the same kind of check.
    const std::string package = "https://cdn.example.com/Rexa.zip?sign=a<b>&t=1&amp;x=\"2\"";
    const std::string name = "Rexa & Co <Installer>";
    auto configured =
        configure(folder, {"-DPI_PACKAGE_URL=" + package, "-DPI_BUNDLE_NAME=" + name, "-DPI_LAUNCH_SCENE_CODE=场景's"});
    // Without a successful configure the values below mean nothing, so the test stops here and
    // shows what CMake printed.
    ASSERT_EQ(configured.exitStatus, 0) << configured.output;
    EXPECT_EQ(text(configured.info, "DownloadApplicationPackageURL"), package);
    EXPECT_EQ(text(configured.info, "CFBundleName"), name);
    EXPECT_EQ(text(configured.info, "LaunchSceneCode"), "场景's");
    EXPECT_EQ(text(configured.info, "CFBundleExecutable"), "ProductInstaller");
    EXPECT_EQ(flag(configured.info, "InstallJumpCode"), true) << "switches stay booleans";
}

TEST(InfoPlistTemplate, SettingsGivenToCMakeReplaceTheDefaultsButNotTheOnesABundleOfItsOwnStartsFrom)
{
    TemporaryDirectory folder;
    auto configured =
        configure(folder, {"-DPI_BUNDLE_NAME=Tally Setup", "-DPI_BUNDLE_IDENTIFIER=com.example.tally.setup",
                           "-DPI_INSTALL_JUMP=OFF", "-DPI_DOWNLOAD_IMMEDIATELY=yes",
                           "-DPI_SERVICE_BASE_URL=https://services.example.com/", "-DPI_GA_TRACKER_ID="});
    ASSERT_EQ(configured.exitStatus, 0) << configured.output;
    EXPECT_EQ(text(configured.info, "CFBundleName"), "Tally Setup");
    EXPECT_EQ(text(configured.info, "CFBundleIdentifier"), "com.example.tally.setup");
    // CMake's spellings turn into real booleans: OFF is stored as false, and the lower-case "yes"
    // on the next line as true.
    EXPECT_EQ(flag(configured.info, "InstallJumpCode"), false);
    EXPECT_EQ(flag(configured.info, "AllowedDownloadImmediatelyWhenApplicationLaunch"), true);
    EXPECT_EQ(text(configured.info, "ServiceBaseURL"), "https://services.example.com/");
    EXPECT_EQ(text(configured.info, "GATrackerID"), "") << "an empty setting is a setting";
    // What was not given keeps its default, the project's version among them.
    EXPECT_EQ(text(configured.info, "CFBundleDisplayName"), "Rexa Installer");
    // Neither version was given, so both come from the project that was configured.
    EXPECT_EQ(text(configured.info, "CFBundleVersion"), "4");
    EXPECT_EQ(text(configured.info, "CFBundleShortVersionString"), "4.5.6");

    // The same run also wrote the defaults, and here each of the six settings given above still
    // has its default value. For example, the tracker is empty in Info.plist but keeps its
    // identifier in Defaults.plist.
    EXPECT_EQ(text(configured.defaults, "CFBundleName"), "Rexa Installer");
    EXPECT_EQ(text(configured.defaults, "CFBundleIdentifier"), "com.folvane.rexa.installer");
    EXPECT_EQ(flag(configured.defaults, "InstallJumpCode"), true);
    EXPECT_EQ(flag(configured.defaults, "AllowedDownloadImmediatelyWhenApplicationLaunch"), false);
    EXPECT_EQ(text(configured.defaults, "ServiceBaseURL"), "https://api.folvane.com/");
    EXPECT_EQ(text(configured.defaults, "GATrackerID"), "UA-40123456-1");
}

TEST(InfoPlistTemplate, ASwitchThatIsNoBooleanStopsTheConfigureWithItsName)
{
    TemporaryDirectory folder;
    auto configured = configure(folder, {"-DPI_INSTALL_JUMP=sometimes"});
    EXPECT_NE(configured.exitStatus, 0);
    // The message has to name both the setting and the rejected value, since that is what someone
    // needs to correct the command line.
    EXPECT_NE(configured.output.find("PI_INSTALL_JUMP is a switch (true or false), not \"sometimes\""),
              std::string::npos)
        << configured.output;
    // The check has to come before the file is written; otherwise a refused configure would leave
    // an Info.plist behind that a later step could pick up.
    EXPECT_FALSE(fs::exists(folder / "build/Info.plist"));
}

} // namespace
