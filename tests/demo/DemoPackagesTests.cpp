/*
 * Checks the built demo packages, the packager and the demo installer's bundle by running the real
 * programs as child processes and by reading archives with libarchive. One path unpacks a package
 * of each kind, opens the application as a bundle, has the installer's spctl assess it and starts
 * it. Another packs an awkwardly named bundle and compares the archive's entries with an expected
 * listing. The remaining tests look at the metadata of the flat package, compare the installer's
 * bundle with the build it came from, and check what the packager refuses.
 */
#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/Bundle.h"
#include "Support/PropertyList.h"
#include "Support/StandardFolders.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Both paths are fixed at build time, so these tests examine outputs that must already exist; they
// do not build them.
const fs::path demoDir = PI_DEMO_DIR;
const fs::path toolsDir = PI_TOOLS_OUTPUT_DIR;

// Takes the options by value so that it can fill in defaults: without an output file, standard
// output is captured and standard error dropped. With one, the caller's options stay as they are.
// A run without a result is recorded as a failure, yet an empty ProcessResult is returned so that
// the caller can go on.
ProcessResult run(const fs::path& tool, const std::vector<std::string>& arguments, ProcessOptions options = {})
{
    if (!options.outputFile) {
        options.captureStandardOutput = true;
        options.discardStandardError = true;
    }
    auto result = runProcess(tool, arguments, options);
    EXPECT_TRUE(result) << tool;
    return result.value_or(ProcessResult{});
}

// Unpacks a demo package the way the installer's tools do; returns the application found.
fs::path unpack(const std::string& kind, const fs::path& package, const fs::path& work)
{
    // The checks in here are EXPECT, because a fatal ASSERT cannot be used in a function that
    // returns a value. After a failed step the path is still returned, and the caller's check that
    // the bundle opens is what stops the test.
    if (kind == "zip") {
        EXPECT_EQ(run(toolsDir / "ditto",
                      {"-V", "-x", "-k", "--sequesterRsrc", "--rsrc", package.string(), (work / "unzipped").string()})
                      .exitStatus,
                  0);
        return work / "unzipped" / "Demo.app";
    }
    if (kind == "dmg") {
        // The process id keeps the mount points of test processes running at the same time apart.
        const fs::path mountPoint = StandardFolders::volumes() / ("demo-test-" + std::to_string(::getpid()));
        ProcessOptions options;
        // An answer waits on standard input, so a question from the tool would not leave the test
        // waiting for a person.
        options.standardInput = "yes\n";
        options.captureStandardOutput = true;
        EXPECT_EQ(run(toolsDir / "hdiutil",
                      {"attach", package.string(), "-mountpoint", mountPoint.string(), "-nobrowse", "-noautoopen"},
                      options)
                      .exitStatus,
                  0);
        // The copy has to be made before the detach, which takes the mounted contents away. Links
        // are copied as links because the test later reads the target of ReadMe.txt.
        fs::copy(mountPoint, work / "image", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        EXPECT_EQ(run(toolsDir / "hdiutil", {"detach", mountPoint.string(), "-force"}).exitStatus, 0);
        return work / "image" / "Demo.app";
    }
    // Any kind other than zip and dmg ends up here. A flat package takes two steps: pkgutil splits
    // it into its parts, then bsdcpio unpacks the Payload part, recognizing its gzip compression
    // by itself.
    EXPECT_EQ(run(toolsDir / "pkgutil", {"--expand", package.string(), (work / "expanded").string()}).exitStatus, 0);
    fs::create_directories(work / "payload");
    ProcessOptions options;
    options.standardInput = readFile(work / "expanded" / "demo.pkg" / "Payload");
    // The payload's entry names are relative (./Applications/...), so the working directory
    // decides where they land.
    options.workingDirectory = work / "payload";
    options.discardStandardError = true;
    EXPECT_EQ(run("/usr/bin/bsdcpio", {"-idm"}, options).exitStatus, 0);
    return work / "payload" / "Applications" / "Demo.app";
}

// The parameter is both the kind that unpack() branches on and the file's extension: "dmg" stands
// for Demo.dmg.
class DemoPackage : public ::testing::TestWithParam<std::string> {};

// The steps share one unpacked copy, so their order matters: the accepted assessment has to come
// before Welcome.txt is overwritten, since the copy stays changed afterwards. The start at the end
// uses that changed copy, whose executable was not touched.
TEST_P(DemoPackage, HoldsTheSignedProductThatTheDemoInstallersSpctlAccepts)
{
    TemporaryDirectory work;
    const fs::path app = unpack(GetParam(), demoDir / "packages" / ("Demo." + GetParam()), work.path());
    auto bundle = Bundle::open(app);
    ASSERT_TRUE(bundle) << app;
    EXPECT_EQ(bundle->bundleIdentifier(), "com.folvane.demo");
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleShortVersionString"), "1.2.0");
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("PID"), "1001");
    // Fatal, because the next lines dereference this optional path.
    ASSERT_EQ(bundle->executablePath(), app / "Contents" / "MacOS" / "Demo");
    struct stat status {};
    ASSERT_EQ(::stat(bundle->executablePath()->c_str(), &status), 0);
    EXPECT_TRUE(status.st_mode & S_IXUSR) << "the executable stays executable";
    EXPECT_TRUE(fs::is_symlink(app / "Contents" / "Resources" / "ReadMe.txt")) << "links stay links";
    EXPECT_EQ(fs::read_symlink(app / "Contents" / "Resources" / "ReadMe.txt"), "Welcome.txt");

    // The spctl that the demo installer carries trusts the demo key, as notarized, through the
    // trust list of its bundle.
    const fs::path spctl = demoDir / "ProductInstaller.app/Contents/Helpers/spctl";
    ScopedEnvironment environment;
    // A trust file named by the surrounding environment must not decide the result; the bundle's
    // own list is what is being tested.
    environment.unset("PI_SPCTL_TRUST_FILE");
    writeFile(work / "assessment", "");
    ProcessOptions options;
    // Naming an output file also keeps run() from discarding standard error. The file is emptied
    // before each assessment.
    options.outputFile = work / "assessment";
    EXPECT_EQ(run(spctl, {"-a", "-v", app.string()}, options).exitStatus, 0) << readFile(work / "assessment");
    EXPECT_NE(readFile(work / "assessment").find("accepted"), std::string::npos);
    EXPECT_NE(readFile(work / "assessment").find("source=Notarized Developer ID"), std::string::npos);

    // Any change breaks the seal.
    writeFile(app / "Contents" / "Resources" / "Welcome.txt", "changed");
    writeFile(work / "assessment", "");
    // Status 3 is how spctl reports a denied assessment, as opposed to a command that failed, so a
    // broken call does not pass for a rejection.
    EXPECT_EQ(run(spctl, {"-a", "-v", app.string()}, options).exitStatus, 3);

    // With neither display variable set there is no window to open, and the printed line is the
    // whole output.
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    auto started = run(app / "Contents" / "MacOS" / "Demo", {"hello"});
    EXPECT_EQ(started.standardOutput, "Demo started with text \"hello\"\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DemoPackage, ::testing::Values("zip", "dmg", "pkg"));

// Follows the package's own structure: Distribution refers to the component as #demo.pkg, and that
// is the folder in which PackageInfo and Payload are then found.
TEST(DemoFlatPackage, DescribesItsComponent)
{
    TemporaryDirectory work;
    ASSERT_EQ(run(toolsDir / "pkgutil",
                  {"--expand", (demoDir / "packages" / "Demo.pkg").string(), (work / "expanded").string()})
                  .exitStatus,
              0);
    const std::string distribution = readFile(work / "expanded" / "Distribution");
    EXPECT_NE(distribution.find(
                  "<pkg-ref id=\"com.folvane.demo\" version=\"1.2.0\" onConclusion=\"none\">#demo.pkg</pkg-ref>"),
              std::string::npos)
        << distribution;
    const std::string info = readFile(work / "expanded" / "demo.pkg" / "PackageInfo");
    EXPECT_NE(info.find("identifier=\"com.folvane.demo\" version=\"1.2.0\" install-location=\"/\""), std::string::npos)
        << info;
    EXPECT_NE(info.find("<bundle path=\"./Applications/Demo.app\""), std::string::npos);
    const std::string payload = readFile(work / "expanded" / "demo.pkg" / "Payload");
    // Fatal, because the two checks after it index the first two bytes. The casts there are needed
    // where char is signed: 0x8b would be read as 139 - 256 = -117 and not equal 139.
    ASSERT_GE(payload.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(payload[0]), 0x1f) << "a gzip stream";
    EXPECT_EQ(static_cast<unsigned char>(payload[1]), 0x8b);
}

TEST(DemoInstallerBundle, PointsEveryServiceAtTheSimulator)
{
    const fs::path bundlePath = demoDir / "ProductInstaller.app";
    auto bundle = Bundle::open(bundlePath);
    ASSERT_TRUE(bundle);
    // The closing slash is part of the expected value: the base URLs must equal this string
    // exactly, while the page and package addresses only have to begin with it.
    const std::string services = "http://127.0.0.1:" + std::to_string(PI_DEMO_SERVICES_PORT) + "/";
    for (const char* key : {"ServiceBaseURL", "SideReportBaseURL", "RedirectBaseURL", "GoogleAnalyticsBaseURL"}) {
        EXPECT_EQ(bundle->stringForInfoDictionaryKey(key), services) << key;
    }
    for (const char* key : {"DownloadApplicationPackageURL", "SpareDownloadPackageURL", "CustomerServiceURL",
                            "PrivacyPolicyURL", "UserAgreementURL", "ProductPageURL", "BannerJumpURL"}) {
        // A missing key turns into an empty string, which cannot start with the prefix, so it is
        // reported under its name and the loop goes on to the next key.
        EXPECT_TRUE(bundle->stringForInfoDictionaryKey(key).value_or("").starts_with(services)) << key;
    }
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("DownloadApplicationPackageURL"), services + "packages/Demo.zip");
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("AnalyticsServerHost"), "127.0.0.1");
    // The demo's certificate authority travels in the bundle; the simulator's certificate is
    // one it signed.
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("TrustedCAFile"), "ca.pem");
    EXPECT_EQ(readFile(bundlePath / "Contents/Resources/ca.pem"), readFile(demoDir / "tls/ca.pem"));
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("InstallApplicationID"), "com.folvane.demo");
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("PID"), "1001");
    EXPECT_TRUE(fs::is_regular_file(bundlePath / "Contents" / "MacOS" / "ProductInstaller"));
    EXPECT_TRUE(fs::is_regular_file(bundlePath / "Contents" / "Resources" / "Statpost"));
    for (const char* tool : {"ditto", "spctl", "hdiutil", "pkgutil"}) {
        // Whole contents are compared, so a helper left over from an earlier build with different
        // bytes is noticed.
        EXPECT_EQ(readFile(bundlePath / "Contents/Helpers" / tool), readFile(toolsDir / tool)) << tool;
    }
    EXPECT_EQ(readFile(bundlePath / "Contents" / "MacOS" / "ProductInstaller"),
              readFile(fs::path(PI_BUILD_DIR) / "ProductInstaller.app" / "Contents" / "MacOS" / "ProductInstaller"))
        << "the installer of this build";
}

// What an archive holds: entry name → kind, permission bits, contents or link target.
struct Held {
    char kind; // 'f', 'd' or 'l'
    unsigned mode;
    std::string data;
    bool operator==(const Held&) const = default;
};
using Listing = std::map<std::string, Held>;

// Archive formats differ in whether a folder's name ends with a slash. Without it, "Odd
// Name's.app/" and "Odd Name's.app" become the same key. A leading "./" is kept, so payload names
// have to be looked up with it.
std::string normalized(std::string name)
{
    while (name.ends_with('/')) {
        name.pop_back();
    }
    return name;
}

// libarchive detects the format and the compression from the bytes, so one function reads every
// package kind as well as the Payload inside a flat package. The loop ends at the first header
// result other than ARCHIVE_OK, which includes the normal end of the archive.
Listing listArchive(const std::string& bytes)
{
    Listing listing;
    archive* reader = archive_read_new();
    archive_read_support_format_all(reader);
    archive_read_support_filter_all(reader);
    EXPECT_EQ(archive_read_open_memory(reader, bytes.data(), bytes.size()), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        // Starts out as a file; an entry that is neither folder nor link stays one and has its
        // data read.
        Held held{'f', static_cast<unsigned>(archive_entry_perm(entry)), {}};
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            held.kind = 'd';
        } else if (archive_entry_filetype(entry) == AE_IFLNK) {
            held.kind = 'l';
            held.data = archive_entry_symlink(entry);
        } else {
            char buffer[8192];
            la_ssize_t count;
            // The count is 0 at the end of the entry and negative on an error, and both end the
            // loop. The data has to be taken now, because asking for the next header moves the
            // reader past it.
            while ((count = archive_read_data(reader, buffer, sizeof buffer)) > 0) {
                held.data.append(buffer, static_cast<size_t>(count));
            }
        }
        // The strings are copied because the entry belongs to the reader and is reused for the
        // next header. If a name occurs twice, the later entry replaces the earlier one.
        listing[normalized(archive_entry_pathname(entry))] = held;
    }
    archive_read_free(reader);
    return listing;
}

class DemoPackager : public ::testing::TestWithParam<std::string> {
protected:
    // A bundle with a name, files and a link that a careless packer would get wrong.
    void SetUp() override
    {
        app = folder / "Odd Name's.app";
        writeFile(app / "Contents" / "Info.plist",
                  xmlPropertyList(PlistValue(PlistDictionary{{"CFBundleIdentifier", "com.example.odd"},
                                                             {"CFBundleShortVersionString", "3.1"},
                                                             {"CFBundleExecutable", "Odd"}})));
        // This file gets execute bits, while the listing test expects 0644 for the text file and
        // the empty one, so a packer that gives all files the same mode is caught.
        writeFile(app / "Contents" / "MacOS" / "Odd", "#!/bin/sh\necho odd\n", 0755);
        writeFile(app / "Contents" / "Resources" / "with space; and quote'.txt", "text");
        writeFile(app / "Contents" / "Resources" / "empty", "");
        fs::create_symlink("with space; and quote'.txt", app / "Contents" / "Resources" / "link");
    }

    // Gives -1 when there is no result, which matches neither the 0 of a success nor the 1 that
    // the tests expect of a refusal.
    int pack(const std::vector<std::string>& arguments)
    {
        ProcessOptions quiet;
        quiet.discardStandardError = true;
        auto result = runProcess(demoDir / "packager" / "demo-packager", arguments, quiet);
        return result ? result->exitStatus : -1;
    }

    TemporaryDirectory folder;
    fs::path app;
};

TEST_P(DemoPackager, KeepsNamesModesAndLinks)
{
    const std::string kind = GetParam();
    const fs::path output = folder / ("out." + kind);
    ASSERT_EQ(pack({kind, app.string(), output.string()}), 0);
    Listing listing = listArchive(readFile(output));
    std::string prefix = "Odd Name's.app";
    // A flat package is an archive within an archive. The outer listing is checked first, then
    // replaced by that of its Payload, where the application sits below ./Applications; after that
    // all kinds share the same expectations.
    if (kind == "pkg") {
        ASSERT_TRUE(listing.contains("Distribution"));
        ASSERT_TRUE(listing.contains("odd name's.pkg/PackageInfo"));
        EXPECT_NE(listing["odd name's.pkg/PackageInfo"].data.find("identifier=\"com.example.odd\" version=\"3.1\""),
                  std::string::npos);
        ASSERT_TRUE(listing.contains("odd name's.pkg/Payload"));
        // The payload is an element of the listing being replaced. That works because
        // listArchive() has finished reading it before the assignment takes place.
        listing = listArchive(listing["odd name's.pkg/Payload"].data);
        EXPECT_EQ(listing["./Applications"].kind, 'd');
        prefix = "./Applications/" + prefix;
    }
    // These entries must be present, but others may be too: Contents/Info.plist is not listed here
    // and passes unnoticed.
    const Listing expected = {
        {prefix, {'d', 0755, {}}},
        {prefix + "/Contents", {'d', 0755, {}}},
        {prefix + "/Contents/MacOS", {'d', 0755, {}}},
        {prefix + "/Contents/MacOS/Odd", {'f', 0755, "#!/bin/sh\necho odd\n"}},
        {prefix + "/Contents/Resources", {'d', 0755, {}}},
        {prefix + "/Contents/Resources/empty", {'f', 0644, ""}},
        {prefix + "/Contents/Resources/link", {'l', 0777, "with space; and quote'.txt"}},
        {prefix + "/Contents/Resources/with space; and quote'.txt", {'f', 0644, "text"}},
    };
    for (const auto& [name, held] : expected) {
        // Fatal, because operator[] below would insert an empty entry for a missing name.
        ASSERT_TRUE(listing.contains(name)) << name;
        EXPECT_EQ(listing[name].kind, held.kind) << name;
        EXPECT_EQ(listing[name].data, held.data) << name;
        // A link's own permission bits have no effect on Linux, so only its kind and target are
        // compared.
        if (held.kind != 'l') {
            EXPECT_EQ(listing[name].mode, held.mode) << name;
        }
    }
}

// Tries an existing folder that is no bundle and a path that does not exist. Beyond the refusal,
// neither the output path nor the source folder may be left with anything in it.
TEST_P(DemoPackager, RefusesWhatIsNoBundleAndLeavesNoOutput)
{
    const std::string kind = GetParam();
    const fs::path output = folder / ("out." + kind);
    fs::create_directories(folder / "plain folder");
    EXPECT_EQ(pack({kind, (folder / "plain folder").string(), output.string()}), 1);
    EXPECT_EQ(pack({kind, (folder / "Missing.app").string(), output.string()}), 1);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(fs::is_empty(folder.path() / "plain folder"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DemoPackager, ::testing::Values("zip", "dmg", "pkg"));

// Covers no arguments at all, a kind without paths, and a kind outside zip, dmg and pkg.
TEST(DemoPackagerCommandLine, RefusesUnknownKindsAndMissingArguments)
{
    TemporaryDirectory folder;
    fs::create_directories(folder / "A.app");
    ProcessOptions quiet;
    quiet.discardStandardError = true;
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"zip"},
                                               {"tar", (folder / "A.app").string(), (folder / "a.tar").string()}}) {
        auto result = runProcess(demoDir / "packager" / "demo-packager", arguments, quiet);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 1);
    }
}

// The Info.plist exists and is well formed but holds no keys, so there is no identifier or version
// for PackageInfo, which carries both for the fixture's bundle.
TEST(DemoFlatPackageOfAnUnnamedBundle, IsRefused)
{
    TemporaryDirectory folder;
    writeFile(folder / "Nameless.app" / "Contents" / "Info.plist", xmlPropertyList(PlistValue(PlistDictionary{})));
    ProcessOptions quiet;
    quiet.discardStandardError = true;
    auto result = runProcess(demoDir / "packager" / "demo-packager",
                             {"pkg", (folder / "Nameless.app").string(), (folder / "out.pkg").string()}, quiet);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 1);
    EXPECT_FALSE(fs::exists(folder / "out.pkg"));
}

} // namespace
