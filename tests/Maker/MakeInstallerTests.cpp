// make-installer as a maker runs it, from a copy of the maker's kit: keys, sealed products,
// refusals, and a made installer that installs and starts the maker's own product "Tally" (a
// shell script) from a services simulator, trusting the maker's key alone.

#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/Base64.h"
#include "Support/PropertyList.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/Shipping/BuildPathScan.h"
#include "tests/Shipping/RunFileContents.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Workflow/WorkflowTestSupport.h"
#include "tools/Common/SigningKeys.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// PI_MAKER_DIR is set by the build. The path of the tool is derived from this constant, so the two
// must stay in this order: constants of one file are initialized from top to bottom.
const fs::path kit = PI_MAKER_DIR;
const fs::path makeInstaller = kit / "make-installer";
// Put before a short text, this signature makes a file that passes as a PNG picture and can still
// be told from the others by its content.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);

struct ToolRun {
    // Stays -1 when the program could not be run, which matches none of the statuses the tests
    // expect.
    int status = -1;
    std::string output; // standard output and error
};

// Runs a program with workFolder as its working directory, so relative arguments such as
// "Tally.app" are looked up there, and returns what it printed. The log lies in the same folder.
// Its name has no leading dot, so workFoldersLeft does not take it for a leftover.
ToolRun run(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& workFolder)
{
    const fs::path log = workFolder / "make-installer.txt";
    // Emptied first: if the program cannot be started, the output is empty and not that of the run
    // before.
    writeFile(log, "");
    ProcessOptions options;
    options.outputFile = log;
    options.workingDirectory = workFolder;
    auto result = runProcess(program, arguments, options);
    return ToolRun{result ? result->exitStatus : -1, readFile(log)};
}

// A product bundle: Tally.app, whose program writes the arguments it was started with into
// the file $TALLY_RECORD.
void makeTally(const fs::path& app)
{
    writeFile(app / "Contents/Info.plist",
              xmlPropertyList(PlistValue(PlistDictionary{{"CFBundleName", "Tally"},
                                                         {"CFBundleIdentifier", "com.example.tally"},
                                                         {"CFBundleExecutable", "Tally"},
                                                         {"CFBundleShortVersionString", "1.4.0"},
                                                         {"CFBundleVersion", "14"}})));
    // The mode matters, as sealing refuses a bundle whose program is not executable. The script
    // writes one argument on each line, so the start of the record is the first argument, and it
    // needs TALLY_RECORD in its environment, which install() sets.
    writeFile(app / "Contents/MacOS/Tally", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TALLY_RECORD\"\n", 0755);
    // Besides being a resource to seal, this file is the target of the symbolic link that
    // publishTally adds.
    writeFile(app / "Contents/Resources/ReadMe.txt", "Tally counts things.\n");
}

// The files that no folder but the work folder of a make holds: none when it cleaned up.
std::vector<std::string> workFoldersLeft(const fs::path& folder)
{
    std::vector<std::string> left;
    // Looks at the direct entries only, so the caller passes the folder the installer is written
    // into: the test's own folder for "Tally Setup.run", and "out" for "out/Tally Setup.run".
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".make-installer")) {
            left.push_back(entry.path().filename().string());
        }
    }
    return left;
}

// Gives each test a folder of its own, in which the tool is run, key pairs are made and settings
// are put together as arguments. The fixtures below build on it.
class MakeInstaller : public ::testing::Test {
protected:
    // A derived fixture that overrides SetUp has to call this one first, or its installers are
    // made without this setting.
    void SetUp() override { environment.set("PI_RUN_COMPRESSION", "0"); }

    ToolRun maker(const std::vector<std::string>& arguments) { return run(makeInstaller, arguments, folder.path()); }

    // A key pair made with make-installer: folder/keys/NAME.secret and NAME.public.
    fs::path makeKey(const std::string& name)
    {
        fs::create_directories(folder / "keys");
        auto made = maker({"--generate-key", (folder / "keys" / (name + ".secret")).string(),
                           (folder / "keys" / (name + ".public")).string()});
        // Not fatal, because GoogleTest's ASSERT macros can only be used in functions that return
        // void. When it fails, the path is returned all the same and the test goes on.
        EXPECT_EQ(made.status, 0) << made.output;
        return folder / "keys" / (name + ".public");
    }
    // Only puts the path together; makeKey has to be called with the same name before the file
    // exists.
    fs::path secretOf(const std::string& name) { return folder / "keys" / (name + ".secret"); }

    // The settings of an installer for the services at `base` (every channel but analytics on).
    static std::vector<std::string> settingsFor(const std::string& base)
    {
        return {"CFBundleName=Tally Setup",
                "CFBundleIdentifier=com.example.tally.setup",
                "PID=2001",
                "InstallApplicationID=com.example.tally",
                "InstallApplicationName=Tally",
                "LaunchSceneCode=home",
                "InstallJumpCode=false",
                "DownloadApplicationPackageURL=" + base + "packages/Tally.zip",
                "ServiceBaseURL=" + base,
                "ReportBaseURL=" + base,
                "SideReportBaseURL=" + base,
                "GATrackerID=UA-2001-1",
                "GoogleAnalyticsBaseURL=" + base,
                "AnalyticsServerHost="};
    }
    // Each setting becomes two arguments, "--set" and "PID=2001" for example. They reach the
    // program as a list, not through a shell, so "CFBundleName=Tally Setup" needs no quotes.
    static std::vector<std::string> asArguments(const std::vector<std::string>& settings)
    {
        std::vector<std::string> arguments;
        for (const auto& setting : settings) {
            arguments.insert(arguments.end(), {"--set", setting});
        }
        return arguments;
    }

    ScopedEnvironment environment;
    TemporaryDirectory folder{"maker"};
};

TEST_F(MakeInstaller, MakesKeyPairsForSigningAndNeverOverwritesAKeyFile)
{
    const fs::path publicKey = makeKey("tally");
    const fs::path secretKey = secretOf("tally");
    EXPECT_EQ(modeOf(secretKey), 0600u) << "the secret key is its owner's alone";
    auto pair = SigningKeys::readSecretKeyFile(secretKey);
    ASSERT_TRUE(pair) << "an Ed25519 key pair, as the signing tool makes them";
    EXPECT_EQ(SigningKeys::readPublicKeyFile(publicKey), pair->publicKey);

    // Kept so that the end of the test can show that the refused attempts left the existing secret
    // key as it was.
    const std::string secretText = readFile(secretKey);
    // In each pair one file exists and the other does not: first the secret key, then the public
    // one. The tool must refuse both times and leave no new half behind, since a lone half would
    // match no other key.
    for (const auto& [secret, publicFile] :
         {std::pair{secretKey, folder / "keys/other.public"}, std::pair{folder / "keys/other.secret", publicKey}}) {
        auto again = maker({"--generate-key", secret.string(), publicFile.string()});
        EXPECT_EQ(again.status, 1);
        EXPECT_NE(again.output.find("exists; a key file is never overwritten"), std::string::npos) << again.output;
    }
    EXPECT_EQ(readFile(secretKey), secretText);
    EXPECT_FALSE(fs::exists(folder / "keys/other.public"));
    EXPECT_FALSE(fs::exists(folder / "keys/other.secret"));
}

// Compares the seal with that of the separate signing tool, then spoils a good bundle in one way
// at a time. A refused folder must come out without any _CodeSignature.
TEST_F(MakeInstaller, SealsAProductBundleAsTheSigningToolDoesAndRefusesAFolderThatIsNone)
{
    makeKey("tally");
    makeTally(folder / "Tally.app");
    auto signing = maker({"--sign", secretOf("tally").string(), "Tally.app"});
    ASSERT_EQ(signing.status, 0) << signing.output;
    // The same seal, byte for byte (Ed25519 signatures are deterministic).
    makeTally(folder / "Copy/Tally.app");
    // PI_TOOLS_OUTPUT_DIR is joined to the name as neighbouring string literals, so the build has
    // to define it as a quoted text. The bundle sealed here has the same content as the first, as
    // both come from makeTally; only its place differs.
    auto byTool = runProcess(PI_TOOLS_OUTPUT_DIR "/codesign",
                             {"--sign", secretOf("tally").string(), (folder / "Copy/Tally.app").string()});
    ASSERT_TRUE(byTool && byTool->succeeded());
    for (const char* file : {"CodeResources", "CodeSignature"}) {
        EXPECT_EQ(readFile(folder / "Tally.app/Contents/_CodeSignature" / file),
                  readFile(folder / "Copy/Tally.app/Contents/_CodeSignature" / file))
            << file;
    }

    // The name is also used as a folder name, so it must be unique in the table and must not
    // contain a slash. The function spoil gets an intact bundle and changes one thing about it.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* folderName;
        const char* says;
    };
    const Case cases[] = {
        {"not named .app", [](const fs::path&) {}, "Tally", "does not end in .app"},
        {"no Info.plist", [](const fs::path& app) { fs::remove(app / "Contents/Info.plist"); }, "Tally.app",
         "Contents/Info.plist is missing or holds no property-list dictionary"},
        {"a list for Info.plist",
         [](const fs::path& app) { writeFile(app / "Contents/Info.plist", xmlPropertyList(PlistValue(PlistArray{}))); },
         "Tally.app", "holds no property-list dictionary"},
        {"a damaged Info.plist", [](const fs::path& app) { writeFile(app / "Contents/Info.plist", "<plist><dict>"); },
         "Tally.app", "holds no property-list dictionary"},
        {"no identifier",
         [](const fs::path& app) {
             // Only the identifier is missing while the program is still named, so the message can
             // be about nothing else.
             writeFile(app / "Contents/Info.plist",
                       xmlPropertyList(PlistValue(PlistDictionary{{"CFBundleExecutable", "Tally"}})));
         },
         "Tally.app", "has no CFBundleIdentifier"},
        {"no executable key",
         [](const fs::path& app) {
             writeFile(app / "Contents/Info.plist",
                       xmlPropertyList(PlistValue(PlistDictionary{{"CFBundleIdentifier", "com.example.tally"}})));
         },
         "Tally.app", "has no CFBundleExecutable"},
        {"executable missing", [](const fs::path& app) { fs::remove(app / "Contents/MacOS/Tally"); }, "Tally.app",
         "is no executable file"},
        {"executable not executable",
         [](const fs::path& app) {
             // Replaces all permission bits, turning 0755 into 0600. The file exists and can be
             // read but has no execute bit, which is a different case from the missing file above.
             fs::permissions(app / "Contents/MacOS/Tally", fs::perms::owner_read | fs::perms::owner_write);
         },
         "Tally.app", "is no executable file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app = folder / "Refused" / c.name / c.folderName;
        // Every case starts from a fresh bundle in its own folder, so no damage is carried over to
        // the next one.
        makeTally(app);
        c.spoil(app);
        auto refused = maker({"--sign", secretOf("tally").string(), app.string()});
        // A folder that cannot be sealed gives status 2, while the refusal to overwrite a key file
        // gives 1. Scripts around the tool can tell the two apart.
        EXPECT_EQ(refused.status, 2);
        EXPECT_TRUE(refused.output.starts_with("make-installer: " + app.string() + ": not a bundle: "))
            << refused.output;
        EXPECT_NE(refused.output.find(c.says), std::string::npos) << refused.output;
        EXPECT_FALSE(fs::exists(app / "Contents/_CodeSignature")) << "nothing is sealed";
    }
}

// A refusal has to leave nothing behind, neither the output file nor the work folder, and it has
// to name the key and where it was given.
TEST_F(MakeInstaller, RefusesSettingsTheInstallerCannotReadNamingTheKeyAndMakesNothing)
{
    const fs::path publicKey = makeKey("tally");
    // These settings are complete and bring no complaint of their own, so each case gets its one
    // message from what it adds or, for the missing trust, from what it leaves out.
    const auto settings = asArguments(settingsFor("http://127.0.0.1:9/"));
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        // When false, no --trust argument is passed, which is itself the fault of that case.
        bool trusted;
        const char* says;
    };
    const Case cases[] = {
        {"an unknown key",
         {"--set", "InstallerColour=blue"},
         true,
         "make-installer: InstallerColour (--set): is no setting of the installer"},
        {"a switch that is no boolean",
         {"--set", "AllowedDownloadImmediatelyWhenApplicationLaunch=yes"},
         true,
         "make-installer: AllowedDownloadImmediatelyWhenApplicationLaunch (--set): \"yes\" is no boolean (true or false)"},
        {"no trusted key", {}, false, "make-installer: --trust: no signing key is trusted"},
        {"an address that is none",
         {"--set", "PrivacyPolicyURL=ftp://example.com/privacy"},
         true,
         "make-installer: PrivacyPolicyURL (--set): \"ftp://example.com/privacy\" is no http or https address"},
        {"an unknown picture",
         {"--picture", "Icon=" + publicKey.string()},
         true,
         "make-installer: Icon (--picture): is no picture of the installer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--output", "Tally Setup.run"};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        if (c.trusted) {
            arguments.insert(arguments.end(), {"--trust", publicKey.string()});
        }
        auto refused = maker(arguments);
        EXPECT_EQ(refused.status, 2);
        // A position of 0 means that the output begins with the message, so nothing may be printed
        // before it.
        EXPECT_EQ(refused.output.find(c.says), 0u) << refused.output;
        // One line end means one problem: the extra setting must not set off further complaints.
        EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
        EXPECT_FALSE(fs::exists(folder / "Tally Setup.run"));
        EXPECT_EQ(workFoldersLeft(folder.path()), std::vector<std::string>{});
    }

    // A channel that is neither set nor off, with the way to switch it off.
    auto unnamed = settingsFor("http://127.0.0.1:9/");
    // The entry is removed, not emptied, as an empty one would switch the side report off and be
    // accepted.
    std::erase_if(unnamed, [](const std::string& setting) { return setting.starts_with("SideReportBaseURL="); });
    std::vector<std::string> arguments = {"--output", "Tally Setup.run", "--trust", publicKey.string()};
    for (const auto& argument : asArguments(unnamed)) {
        arguments.push_back(argument);
    }
    auto refused = maker(arguments);
    EXPECT_EQ(refused.status, 2);
    // The whole output is compared. No origin stands in brackets after the key, because it was
    // given neither on the command line nor in a configuration file.
    EXPECT_EQ(refused.output, "make-installer: SideReportBaseURL: the side report is neither set nor switched off "
                              "(SideReportBaseURL= switches it off)\n");
}

// Makes one installer from a configuration file and command line together, unpacks it and compares
// what it carries: the whole property list, the pictures, the carousel, the certificate authority
// and the trusted keys. How the two sources combine differs by kind, and the test fixes this for
// each.
TEST_F(MakeInstaller, TheMadeInstallerHoldsTheMakersSettingsPicturesAndKeysAndNamesNoBuildPath)
{
    // One key is trusted through the configuration file and the other on the command line.
    const fs::path tally = makeKey("tally");
    const fs::path release = makeKey("release");
    writeFile(folder / "art/icon.png", png + "icon");
    writeFile(folder / "art/welcome.png", png + "welcome");
    writeFile(folder / "art/loading.png", png + "loading");
    // Both slides have the same file name in different folders. Copied under that name, the second
    // would replace the first, so the installer numbers them.
    writeFile(folder / "art/one/slide.png", png + "first slide");
    writeFile(folder / "art/two/slide.png", png + "second slide");
    writeFile(folder / "tls/ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    // The configuration file names its files relative to itself; the command line goes over it.
    writeFile(folder / "tally.conf",
              "# Tally's installer\n"
              "CFBundleName = Tally Setup\n"
              "CFBundleIdentifier = com.example.tally.setup\n"
              "PID = 2001\n"
              "InstallApplicationID = com.example.tally\n"
              "InstallApplicationName = Tally\n"
              "InstallJumpCode = false\n"
              "DownloadApplicationPackageURL = https://downloads.example.com/Tally.zip?v=1&arch=x64\n"
              "ServiceBaseURL = https://services.example.com\n"
              "ReportBaseURL =\n"
              "SideReportBaseURL =\n"
              "AnalyticsServerHost = collector.example.com:443\n"
              "GATrackerID = UA-2001-1\n"
              "GoogleAnalyticsBaseURL = https://www.google-analytics.com/\n"
              "TrustedCAFile = tls/ca.pem\n"
              "trust = keys/tally.public\n"
              "[pictures]\n"
              "AppIcon = art/icon.png\n"
              "Background = art/welcome.png\n"
              "Carousel = art/one/slide.png\n");
    // Created beforehand, so the test does not depend on the tool making the folder of its output.
    fs::create_directories(folder / "out");
    // The three kinds of argument combine differently with the file. The empty GATrackerID
    // replaces the value there, the two Carousel pictures take the place of the whole list there,
    // while --trust adds a key to the one already named.
    auto made =
        maker({"--config", "tally.conf", "--output", "out/Tally Setup.run", "--set", "GATrackerID=", "--picture",
               "Loading=art/loading.png", "--picture", "Carousel=art/one/slide.png", "--picture",
               "Carousel=art/two/slide.png", "--trust", release.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(made.output, "out/Tally Setup.run: the installer of Tally, trusting 2 signing keys\n");
    EXPECT_EQ(workFoldersLeft(folder / "out"), std::vector<std::string>{});

    unpackRunFile(folder / "out/Tally Setup.run", folder / "unpacked");
    const fs::path bundle = folder / "unpacked/ProductInstaller.app";
    const fs::path resources = bundle / "Contents/Resources";
    auto info = readPropertyListDictionary(bundle / "Contents/Info.plist");
    ASSERT_TRUE(info);
    // The two versions are taken from the list under test, so only their presence is checked; at()
    // throws if one is missing. GoogleAnalyticsBaseURL is absent although the configuration file
    // sets it, because the command line emptied the tracker identifier. The package address
    // contains "=" twice, so a line of the file must be split at its first "=" only.
    const PlistDictionary expected = {
        {"CFBundleExecutable", "ProductInstaller"},
        {"CFBundleName", "Tally Setup"},
        {"CFBundleIdentifier", "com.example.tally.setup"},
        {"CFBundleVersion", info->at("CFBundleVersion")},
        {"CFBundleShortVersionString", info->at("CFBundleShortVersionString")},
        {"PID", "2001"},
        {"InstallApplicationID", "com.example.tally"},
        {"InstallApplicationName", "Tally"},
        {"InstallJumpCode", false},
        {"DownloadApplicationPackageURL", base64Encode("https://downloads.example.com/Tally.zip?v=1&arch=x64")},
        {"ServiceBaseURL", "https://services.example.com/"},
        {"ReportBaseURL", ""},
        {"SideReportBaseURL", ""},
        {"AnalyticsServerHost", "collector.example.com:443"},
        {"GATrackerID", ""},
        {"TrustedCAFile", "TrustedCA.pem"},
    };
    // Comparing the written XML covers the whole dictionary: an extra key fails as much as a
    // missing one, and a failure prints both lists in readable form.
    EXPECT_EQ(xmlPropertyList(PlistValue(*info)), xmlPropertyList(PlistValue(expected)));

    EXPECT_EQ(readFile(resources / "AppIcon.png"), png + "icon");
    EXPECT_EQ(readFile(resources / "Background.png"), png + "welcome");
    EXPECT_EQ(readFile(resources / "Loading.png"), png + "loading");
    // A directory is listed in no fixed order. The map sorts the pictures by name, which makes the
    // comparison independent of it.
    std::map<std::string, std::string> carousel;
    for (const auto& entry : fs::directory_iterator(resources / "Carousel")) {
        carousel[entry.path().filename().string()] = readFile(entry.path());
    }
    EXPECT_EQ(carousel, (std::map<std::string, std::string>{{"1-slide.png", png + "first slide"},
                                                            {"2-slide.png", png + "second slide"}}))
        << "the command line's carousel, in its order, in place of the template's and the file's";
    EXPECT_EQ(readFile(resources / "TrustedCA.pem"), readFile(folder / "tls/ca.pem"));

    // The order is part of the check: the key of the configuration file comes first, then the one
    // from the command line. The names come from the files, so tally.public is "tally".
    const auto trusted = SigningKeys::readTrustFile(resources / "spctl-trust.plist");
    ASSERT_EQ(trusted.size(), 2u);
    EXPECT_EQ(trusted[0].name, "tally");
    EXPECT_EQ(trusted[0].publicKey, SigningKeys::readPublicKeyFile(tally));
    EXPECT_EQ(trusted[1].name, "release");
    EXPECT_EQ(trusted[1].publicKey, SigningKeys::readPublicKeyFile(release));

#ifndef PI_SANITIZED_BUILD
    // A folder of its own for the scan, outside the unpacked tree, so that the files it works with
    // are not scanned themselves.
    TemporaryDirectory work;
    auto scan = scanForTexts(folder / "unpacked", buildAndSourcePaths(), work.path());
    ASSERT_EQ(scan.failure, "");
    // Guards against a scan that finds nothing because it looked at nothing.
    EXPECT_GE(scan.binariesScanned, 9);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(scan.findings.empty()) << scan.findings.front().file << " names " << scan.findings.front().text;
#endif
}

// The whole road, as a maker walks it: a key, the product sealed with it and packed, an installer made for the services
// (from a copy of the kit in another place) that trusts that key alone; on a fresh home it installs and starts the
// product and reports. The same product sealed with another key is refused.
class MadeInstallerRun : public MakeInstaller {
protected:
    void SetUp() override
    {
        MakeInstaller::SetUp();
        // The installer is made from this copy, so a kit that works only in the place where it was
        // built would fail here.
        copyTree(kit, folder / "Elsewhere/kit");
        simulator = makeSimulatorWithDemoPackages(folder.path());
        // Started before the settings are put together, because they contain its address and TLS
        // port. An empty text means that it started.
        ASSERT_EQ(simulator->start(), "");

        const fs::path publicKey = makeKey("tally");
        // Made but not passed to --trust: a valid key that the installer does not know.
        makeKey("stranger");
        std::vector<std::string> arguments = {"--output", "Downloads/Tally Setup.run", "--trust", publicKey.string()};
        // The call reaches the override of a derived fixture, because GoogleTest runs SetUp on the
        // finished object. A derived class can change the channels without repeating this setup,
        // as long as it needs nothing that is created later than the simulator and the keys.
        for (const auto& argument : asArguments(channelSettings())) {
            arguments.push_back(argument);
        }
        // The output is written into this folder, so it has to be there before the tool runs.
        fs::create_directories(folder / "Downloads");
        auto made = run(folder / "Elsewhere/kit/make-installer", arguments, folder.path());
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // Every channel on; the analytics endpoint too, over TLS with the simulator's certificate
    // authority.
    virtual std::vector<std::string> channelSettings() const
    {
        auto settings = settingsFor(simulator->baseURL());
        // The base settings switch analytics off with an empty entry. It is removed first, so the
        // key is given once and not twice with different values.
        std::erase_if(settings, [](const std::string& setting) { return setting.starts_with("AnalyticsServerHost="); });
        settings.push_back("AnalyticsServerHost=127.0.0.1:" + std::to_string(simulator->tlsPort()));
        // The simulator's certificate comes from its own authority, so the installer has to carry
        // that authority to accept the TLS connection.
        settings.push_back("TrustedCAFile=" + simulator->caFile().string());
        return settings;
    }

    // Tally sealed with the key and packed with a standard tool as the maker's guide says (Info-ZIP's
    // zip, or libarchive's bsdtar for a disk image) into the simulator's package `name`.
    void publishTally(const std::string& key, const std::string& name)
    {
        // One folder for each key, so the bundle sealed with the second key does not overwrite the
        // first or take over its seal.
        const fs::path build = folder / ("Build " + key);
        makeTally(build / "Tally.app");
        // Added before sealing, so the seal is put on the bundle exactly as it is packed. The link
        // is relative and has a space in its name, and it must come out of the package still as a
        // link.
        fs::create_symlink("ReadMe.txt", build / "Tally.app/Contents/Resources/Read Me.txt");
        auto sealed =
            run(folder / "Elsewhere/kit/make-installer", {"--sign", secretOf(key).string(), "Tally.app"}, build);
        ASSERT_EQ(sealed.status, 0) << sealed.output;
        const fs::path package = folder / "packages" / name;
        ProcessOptions options;
        // The tools are run inside the build folder and given the bare name, so Tally.app lies at
        // the top of the package without the path that leads to it.
        options.workingDirectory = build;
        auto packed =
            name.ends_with(".zip")
                ? runProcess("/usr/bin/zip", {"-qry", package.string(), "Tally.app"}, options)
                : runProcess("/usr/bin/bsdtar",
                             {"--format", "iso9660", "--options", "iso9660:rockridge=strict,iso9660:volume-id=Tally",
                              "-cf", package.string(), "Tally.app"},
                             options);
        ASSERT_TRUE(packed && packed->succeeded()) << name;
        // Starts from the current switches and changes one, so the others keep their values. From
        // here on the runtime service names this package, which makes the latest call decide what
        // the next installation gets.
        auto switches = simulator->switches();
        ASSERT_EQ(switches.apply({{"runtime_package", name}}), "");
        simulator->setSwitches(switches);
    }

    // Runs the made installer in the terminal on a fresh home under folder/ROOT.
    std::optional<int> install(const std::string& root)
    {
        isolateInstallerRoot(folder / root, homeEnvironment);
        useTheBundlesOwnTools(homeEnvironment);
        // Every run gets a record file under its own root, so a product started in one run cannot
        // be mistaken for one started in another.
        homeEnvironment.set("TALLY_RECORD", (folder / root / "tally-started.txt").string());
        RunningProcess installer(folder / "Downloads/Tally Setup.run", {"--headless"}, folder / root / "output.txt");
        // The callers compare the result with a full optional such as std::optional<int>(0), so an
        // empty one fails their check and is never dereferenced.
        return installer.waitForExit(120s);
    }

    // Searches all requests the simulator lists, for an exact path. In a test with two
    // installations a request of the first counts as well, so a check about the second needs a
    // path that only the second uses.
    bool requested(const std::string& path) const
    {
        for (const auto& request : simulator->requests()) {
            if (request["path"] == path) {
                return true;
            }
        }
        return false;
    }

    ScopedEnvironment homeEnvironment;
    // Members of a derived class are destroyed before those of its base, so the simulator is gone
    // before the temporary folder that holds its packages.
    std::unique_ptr<ServicesSimulator> simulator;
};

// Runs the same installer twice, each time on a fresh home: first for a package sealed with the
// trusted key, then for one that is sealed just as correctly but with the other key. Only the
// signer and the package format differ.
TEST_F(MadeInstallerRun, InstallsAndStartsTheProductSignedWithTheTrustedKeyAndRefusesAnother)
{
    publishTally("tally", "Tally.zip");
    EXPECT_EQ(install("home"), std::optional<int>(0)) << readFile(folder / "home/output.txt");
    EXPECT_TRUE(readFile(folder / "home/output.txt").starts_with("Tally Setup: installing Tally\n"))
        << readFile(folder / "home/output.txt");
    const fs::path installed = defaultApplicationsFolder(folder / "home") / "Tally.app";
    EXPECT_TRUE(fs::is_regular_file(installed / "Contents/MacOS/Tally"));
    // Shows that the link survived packing, download and installation, with its relative target
    // unchanged.
    EXPECT_EQ(fs::read_symlink(installed / "Contents/Resources/Read Me.txt"), "ReadMe.txt");
    // Waited for, because the product runs as a program of its own and may write its record after
    // the installer has ended. Fatal, since the next check reads the file.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "home/tally-started.txt"); })) << "Tally was started";
    EXPECT_TRUE(readFile(folder / "home/tally-started.txt").starts_with("rxapplaunch://"))
        << "with the launch parameter of its scene: " << readFile(folder / "home/tally-started.txt");
    // Every channel the maker named got its part: the runtime service named the package, and
    // the reports and hits came, the analytics events over TLS with the carried authority.
    EXPECT_TRUE(requested("/rest/v2/downloader/runtime/"));
    EXPECT_TRUE(requested("/packages/Tally.zip"));
    EXPECT_TRUE(requested("/project/314/interface/api/50381"));
    EXPECT_TRUE(requested("/collect"));
    // This request and the next are waited for, so reports that arrive late do not fail the test.
    EXPECT_TRUE(waitUntil([&] { return requested("/rest/v2/downloader/track"); })) << "the install report";
    EXPECT_TRUE(waitUntil([&] { return requested("/sa"); })) << "the analytics events";

    publishTally("stranger", "Tally.dmg");
    // A refused signature ends in status 3. The home's name contains an apostrophe and a space, so
    // the installer is also run with a path that would break careless quoting.
    EXPECT_EQ(install("stranger's home"), std::optional<int>(3)) << readFile(folder / "stranger's home/output.txt");
    // Shows that the package was asked for, so the refusal is not just a download that never
    // began. The .dmg name is used by this run alone and cannot come from the first.
    EXPECT_TRUE(requested("/packages/Tally.dmg"));
    EXPECT_FALSE(fs::exists(defaultApplicationsFolder(folder / "stranger's home") / "Tally.app"));
    EXPECT_FALSE(fs::exists(folder / "stranger's home/tally-started.txt"));
    // Ties the failure to the signature; the status alone would not tell the maker why the
    // installation ended.
    EXPECT_NE(readFile(folder / "stranger's home/output.txt").find("signature"), std::string::npos)
        << readFile(folder / "stranger's home/output.txt");
}

// A made installer with every reporting channel off: the runtime service and the package are
// all it asks for, and it keeps no event for a later run.
class QuietMadeInstallerRun : public MadeInstallerRun {
protected:
    std::vector<std::string> channelSettings() const override
    {
        auto settings = settingsFor(simulator->baseURL());
        for (const char* off : {"ReportBaseURL=", "SideReportBaseURL=", "GATrackerID=", "AnalyticsServerHost="}) {
            // Cuts off the closing "=", so "ReportBaseURL=" with its 14 characters becomes the 13
            // of the key.
            const std::string key = std::string(off).substr(0, std::string(off).size() - 1);
            // Compares the start of the setting, so removing ReportBaseURL leaves
            // SideReportBaseURL alone until its own turn. Any earlier value goes before the empty
            // one is added, so each key is given once.
            std::erase_if(settings, [&](const std::string& setting) { return setting.starts_with(key + "="); });
            settings.push_back(off);
        }
        // GoogleAnalyticsBaseURL stays: without a tracker identifier no hit goes there.
        return settings;
    }
};

// The counterpart of the run with every channel on: the installation has to succeed in the same
// way, while the simulator sees nothing but the two paths that are needed for it.
TEST_F(QuietMadeInstallerRun, SendsNoRequestButTheRuntimeServicesAndThePackages)
{
    publishTally("tally", "Tally.zip");
    EXPECT_EQ(install("home"), std::optional<int>(0)) << readFile(folder / "home/output.txt");
    // The requests are read only after the product has started, so whatever was sent during the
    // installation is in the list by then.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "home/tally-started.txt"); })) << "Tally was started";
    // By path: the package may come in several ranges.
    std::set<std::string> paths;
    for (const auto& request : simulator->requests()) {
        paths.insert(request["path"].get<std::string>());
    }
    // Comparing whole sets fails on a path too many as well as on one too few, so a new kind of
    // request cannot slip in unnoticed.
    EXPECT_EQ(paths, (std::set<std::string>{"/rest/v2/downloader/runtime/", "/packages/Tally.zip"}));
    // The first "home" is the root passed to install(), the second the home folder inside it. The
    // last part is the installer's own CFBundleIdentifier, not that of the product.
    const fs::path support = folder / "home/home/.local/share/com.example.tally.setup";
    // With no channel to send to, stored events would never be delivered, so the file for them
    // must not even be created.
    EXPECT_FALSE(fs::exists(support / "AnalyticsEvents.sqlite"));
}

} // namespace
