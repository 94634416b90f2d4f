// The whole installer, headless, against a services simulator that serves hostile input:
// packages whose entries climb out or whose application is a link to one elsewhere,
// decompression bombs, a server file name with "/" and "..", runtime answers that are huge or
// define entities, damaged download records. Whatever it is served, the installer writes
// nothing outside its own folders and the install folder, and it ends, installed or on its
// error path, never with a crash or a hang.

#include "Support/FolderRemoval.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/TestSupport/DecompressionBombs.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Unarchiving/ArchiveFixtures.h"
#include "tests/Workflow/ChangedDemoPackages.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path demoApplication = PI_DEMO_DIR "/Demo.app";
constexpr const char* bundleIdentifier = "com.folvane.demo.installer.hostile";
constexpr int installedStatus = 0;
constexpr int errorStatus = 3;

// What a tree holds: each item's kind, size and modification time, by relative path.
using Listing = std::map<std::string, std::string>;

Listing listing(const fs::path& root)
{
    Listing items;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0) {
            continue;
        }
        // A folder changes with what it holds, which is judged item by item.
        items[it->path().lexically_relative(root).string()] =
            S_ISDIR(status.st_mode)
                ? std::string("folder")
                : std::to_string(status.st_mode) + " " + std::to_string(status.st_size) + " " +
                      std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
    }
    return items;
}

// Where an installer run may write, relative to the isolated root: its support folder, its log
// folder, its user defaults, the temporary and runtime folders, the install folders; besides,
// what the test's own helpers write (the simulator's folders, the output, the demo product's
// arguments).
// The product's desktop entry and icon, the folders they go into and the desktop's caches of
// them, for everyone or for the user; nothing else of the desktop's data.
bool isProductOnTheDesktop(const std::string& path)
{
    for (const std::string data : {"usr/local/share/", "home/.local/share/"}) {
        if (path == data + "applications" || path == data + "applications/com.folvane.demo.desktop" ||
            path == data + "applications/mimeinfo.cache") {
            return true;
        }
        if (path == data + "icons" || path.starts_with(data + "icons/hicolor")) {
            const std::string name = path.substr(path.rfind('/') + 1);
            return name.find('.') == std::string::npos || name == "com.folvane.demo.png" ||
                   name == "com.folvane.demo.svg" || name == "icon-theme.cache";
        }
    }
    return false;
}

bool mayBeWritten(const std::string& path)
{
    if (isProductOnTheDesktop(path)) {
        return true;
    }
    const std::string support = std::string("home/.local/share/") + bundleIdentifier;
    const std::string log = std::string("home/.local/state/") + bundleIdentifier;
    const std::string defaults = std::string("home/.config/") + bundleIdentifier + ".plist";
    for (const std::string& place :
         {support, log, std::string("tmp"), std::string("run"), std::string("opt"), std::string("home/Applications"),
          std::string("services"), std::string("packages")}) {
        if (path == place || path.starts_with(place + "/")) {
            return true;
        }
    }
    return path.starts_with(defaults) || path == "output.txt" || path.starts_with("argv.json");
}

class HostileInstaller : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolateInstallerRoot(root(), environment);
        useTheBundlesOwnTools(environment);
        simulator = makeSimulatorWithDemoPackages(root());
        ASSERT_EQ(simulator->start(), "");
        copyInstallerForSimulator(bundle(), *simulator, {{"CFBundleIdentifier", bundleIdentifier}});
        environment.set("PI_TEST_DELAY_SCALE", "0");
        environment.set("FARDEL_TEST_RETRY_DELAY_SCALE", "0.001");
        environment.unset("PI_LOG_TO_STDERR");
        // No desktop handler at all: nothing the installer is served can make it open anything.
        fs::create_directories(root() / "no-data-dirs");
        environment.set("XDG_DATA_DIRS", (root() / "no-data-dirs").string());

        // Beside the root: a file and a signed application that nothing may touch or start.
        writeFile(outside() / "target", "outside");
        copyTree(demoApplication, outside() / "Signed.app");
        before = listing(folder.path());
    }

    // Inside the root, only the installer's own folders and the install folder change; beside
    // it, nothing at all.
    void TearDown() override
    {
        std::vector<std::string> unexpected;
        const Listing after = listing(folder.path());
        for (const auto& [path, state] : after) {
            auto earlier = before.find(path);
            const bool changed = earlier == before.end() || earlier->second != state;
            const bool inRoot = path.starts_with("root/");
            if (changed && !(inRoot && mayBeWritten(path.substr(5)))) {
                unexpected.push_back(path);
            }
        }
        for (const auto& [path, state] : before) {
            if (!path.starts_with("root/") && !after.contains(path)) {
                unexpected.push_back(path + " (removed)");
            }
        }
        EXPECT_TRUE(unexpected.empty()) << "written where the installer has no business: " << unexpected.front();
        EXPECT_TRUE(crashMarkers().empty()) << crashMarkers().front();
    }

    // Runs the installer to its end; its status, or -1 when it had to be ended after the limit.
    int run() { return start()->waitForExit(180s).value_or(-1); }
    std::unique_ptr<RunningProcess> start()
    {
        return std::make_unique<RunningProcess>(bundle() / "Contents/MacOS/ProductInstaller",
                                                std::vector<std::string>{"--headless"}, root() / "output.txt");
    }

    // Serves the bytes as the package the runtime service names.
    void servePackage(const std::string& name, const std::string& bytes)
    {
        writeFile(simulator->packagesFolder() / name, bytes);
        setSwitches({{"runtime_package", name}});
    }

    void setSwitches(const nlohmann::json& changes)
    {
        auto switches = simulator->switches();
        ASSERT_EQ(switches.apply(changes), "");
        simulator->setSwitches(switches);
    }

    void expectInstalled(int status)
    {
        EXPECT_EQ(status, installedStatus) << output();
        EXPECT_TRUE(fs::is_regular_file(defaultApplicationsFolder(root()) / "Demo.app/Contents/MacOS/Demo"))
            << output();
    }

    // The installation-error dialog, answered by the terminal front end; nothing installed,
    // nothing started.
    void expectErrorPath(int status)
    {
        EXPECT_EQ(status, errorStatus) << output();
        EXPECT_NE(output().find("An error occurred during installation."), std::string::npos) << output();
        EXPECT_TRUE(entryNames(defaultApplicationsFolder(root())).empty()) << output();
        EXPECT_FALSE(fs::exists(root() / "argv.json")) << "a product was started";
    }

    std::string output() const { return readFile(root() / "output.txt"); }
    fs::path root() const { return folder / "root"; }
    fs::path outside() const { return folder / "outside"; }
    fs::path bundle() const { return root() / "Downloads/ProductInstaller.app"; }
    fs::path supportFolder() const { return root() / "home/.local/share" / bundleIdentifier; }

    std::vector<std::string> crashMarkers() const
    {
        std::vector<std::string> markers;
        for (const auto& name : entryNames(supportFolder())) {
            if (name.starts_with("CrashMarker-")) {
                markers.push_back(name);
            }
        }
        return markers;
    }

    // The items of the demo application, under `prefix`.
    std::vector<ArchiveItem> demoItems(const std::string& prefix) const
    {
        return itemsOfFolder(demoApplication, prefix);
    }

    TemporaryDirectory folder{"hostile"};
    ScopedEnvironment environment;
    std::unique_ptr<ServicesSimulator> simulator;
    Listing before;
};

TEST_F(HostileInstaller, AnOrdinaryInstallationWritesOnlyIntoItsFolders)
{
    expectInstalled(run());
}

// Packages whose entries climb out of the folder they are unpacked into; "{OUTSIDE}" stands for
// the folder beside the root, "{ROOT}" for the root.
struct ClimbingPackage {
    const char* name;
    const char* package;
    std::vector<ArchiveItem> items;
};

void PrintTo(const ClimbingPackage& c, std::ostream* stream)
{
    *stream << c.name;
}

class HostilePackages : public HostileInstaller, public ::testing::WithParamInterface<ClimbingPackage> {
protected:
    std::vector<ArchiveItem> hostileItems() const
    {
        auto items = GetParam().items;
        for (auto& item : items) {
            for (std::string* text : {&item.name, &item.contents}) {
                for (const auto& [mark, path] :
                     {std::pair{std::string("{OUTSIDE}"), outside()}, std::pair{std::string("{ROOT}"), root()}}) {
                    if (auto at = text->find(mark); at != std::string::npos) {
                        text->replace(at, mark.size(), path.string());
                    }
                }
            }
        }
        return items;
    }
};

TEST_P(HostilePackages, EndOnTheErrorPath)
{
    const std::string package = GetParam().package;
    if (package == "Evil.zip" || package == "Climb.zip") {
        auto items = demoItems("Demo.app");
        auto hostile = hostileItems();
        items.insert(items.begin(), hostile.begin(), hostile.end());
        writeZip(root() / "build.zip", package == "Evil.zip" ? hostile : items);
        servePackage(package, readFile(root() / "build.zip"));
        fs::remove(root() / "build.zip");
    } else {
        auto payload = demoItems("./Applications/Demo.app");
        auto hostile = hostileItems();
        payload.insert(payload.begin(), hostile.begin(), hostile.end());
        if (package == "Evil.pkg") {
            payload = hostile;
        }
        const std::vector<ArchiveItem> flat{fileItem("Distribution", "<installer-gui-script/>"),
                                            folderItem("demo.pkg/"), fileItem("demo.pkg/PackageInfo", "<pkg-info/>"),
                                            fileItem("demo.pkg/Payload", archiveBytes(ArchiveFormat::Cpio, payload))};
        servePackage(package, archiveBytes(ArchiveFormat::Xar, flat));
    }
    expectErrorPath(run());
    EXPECT_FALSE(fs::exists(root() / "evil"));
}

INSTANTIATE_TEST_SUITE_P(
    Packages, HostilePackages,
    ::testing::Values(
        ClimbingPackage{"ZipDotDot", "Climb.zip", {fileItem("../../evil", "x"), fileItem("../../../evil", "x")}},
        ClimbingPackage{"ZipAbsolute", "Climb.zip", {fileItem("{OUTSIDE}/evil", "x")}},
        ClimbingPackage{"ZipThroughALink", "Climb.zip", {linkItem("out", "{OUTSIDE}"), fileItem("out/evil", "x")}},
        ClimbingPackage{"ZipApplicationThatIsALink", "Evil.zip", {linkItem("Demo.app", "{OUTSIDE}/Signed.app")}},
        ClimbingPackage{"PkgDotDot", "Climb.pkg", {fileItem("../../../evil", "x"), fileItem("../../../../evil", "x")}},
        ClimbingPackage{"PkgThroughALink", "Climb.pkg", {linkItem("out", "{ROOT}"), fileItem("out/evil", "x")}},
        ClimbingPackage{"PkgApplicationThatIsALink",
                        "Evil.pkg",
                        {folderItem("./Applications"), linkItem("./Applications/Demo.app", "{OUTSIDE}/Signed.app")}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The changed demo products of the workflow's table, run as a user runs the installer: only
// an application that passes is installed and started; every other run ends on the error
// path with its cause on the terminal, and nothing unpacked stays in the temporary folder.
class HostileChangedPackages : public HostileInstaller,
                               public ::testing::WithParamInterface<std::tuple<std::string, PackedDemoCase>> {};

TEST_P(HostileChangedPackages, OnlyAnApplicationThatPassesIsInstalledAndStarted)
{
    const auto& [kind, c] = GetParam();
    const std::string package = "Changed." + kind;
    packChangedDemo(kind, c.change, simulator->packagesFolder() / package, root() / "tmp/packing");
    setSwitches({{"runtime_package", package}});

    const int status = run();

    EXPECT_EQ(unpackedFoldersLeft(root() / "tmp", "Changed"), std::vector<std::string>{});
    if (c.installs) {
        expectInstalled(status);
        EXPECT_TRUE(waitUntil([&] { return fs::exists(root() / "argv.json"); })) << "the product was not started";
        return;
    }
    expectErrorPath(status);
    EXPECT_NE(output().find(std::string("\n") + c.cause + "\n"), std::string::npos) << output();
}

INSTANTIATE_TEST_SUITE_P(Packages, HostileChangedPackages,
                         ::testing::Combine(::testing::ValuesIn(packageKinds()),
                                            ::testing::ValuesIn(packedDemoCases())),
                         [](const auto& testInfo) {
                             return std::get<0>(testInfo.param) + "_" + std::get<1>(testInfo.param).name;
                         });

// Far more than any product: the installer refuses past its limits instead of filling the disk.
TEST_F(HostileInstaller, DecompressionBombsAreRefusedBeforeTheyFillTheDisk)
{
    std::vector<std::string> names;
    for (int i = 0; i < 4096; ++i) {
        names.push_back("Demo.app/Contents/Resources/b" + std::to_string(10000 + i));
    }
    struct Case {
        const char* package;
        std::string bytes;
    };
    const Case cases[] = {
        // 4096 directory entries sharing one compressed MiB: 4 GiB from some 200 KB.
        {"Bomb.zip", zeroFilesZip(names, 1 << 20, true)},
        // 1 GiB of zeros in a gzip payload of some 1 MB.
        {"Bomb.pkg", archiveBytes(ArchiveFormat::Xar,
                                  {fileItem("Distribution", "<installer-gui-script/>"), folderItem("demo.pkg/"),
                                   fileItem("demo.pkg/Payload.gz",
                                            zeroFilledGzipPayload(demoItems("./Applications/Demo.app"),
                                                                  "./Applications/Demo.app/Contents/Resources/zeros",
                                                                  std::uint64_t(1) << 30))})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        servePackage(c.package, c.bytes);
        expectErrorPath(run());
        std::uintmax_t written = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root() / "tmp")) {
            written += entry.is_regular_file() ? entry.file_size() : 0;
        }
        EXPECT_LT(written, 64u << 20) << "what the run left in the temporary folder";
    }
}

// The server's suggested file name is reduced to one harmless name in the temporary folder.
TEST_F(HostileInstaller, AServerFileNameWithSlashesAndDotsStaysOneNameInTheTemporaryFolder)
{
    for (const char* disposition : {"attachment; filename=\"../../../../outside/Demo.zip\"",
                                    "attachment; filename*=UTF-8''..%2F..%2F..%2F..%2Fevil.zip",
                                    "attachment; filename=\"..\"", "attachment; filename=\"/\""}) {
        SCOPED_TRACE(disposition);
        setSwitches({{"package_disposition", disposition}});
        expectInstalled(run());
        EXPECT_FALSE(fs::exists(root() / "evil.zip"));
        FolderRemoval::removeTree(defaultApplicationsFolder(root()) / "Demo.app");
    }
}

// Runtime answers that are huge or define entities: the configured address is used instead.
TEST_F(HostileInstaller, RuntimeAnswersThatAreHugeOrDefineEntitiesFallBackToTheConfiguredAddress)
{
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"" + std::string(64, 'a') + "\">";
    for (int level = 1; level < 12; ++level) {
        laughs += "<!ENTITY " + std::string(1, static_cast<char>('a' + level)) + " \"";
        for (int i = 0; i < 10; ++i) {
            laughs += "&" + std::string(1, static_cast<char>('a' + level - 1)) + ";";
        }
        laughs += "\">";
    }
    laughs += "]><r><download_url>http://127.0.0.1:1/&l;</download_url></r>";
    const std::string huge =
        "<r><download_url>http://127.0.0.1:1/never.zip</download_url><pad>" + std::string(64 << 20, 'p') + "</pad></r>";
    for (const std::string& body : {laughs, huge}) {
        setSwitches({{"runtime_body", body}});
        expectInstalled(run());
        FolderRemoval::removeTree(defaultApplicationsFolder(root()) / "Demo.app");
    }
}

// A download left unfinished by an earlier run, whose record or resume data is then damaged:
// the next run still installs the real product and reads nothing outside its folders.
struct DamagedState {
    const char* name;
    bool singleStream;
    std::function<void(const fs::path& file, const fs::path& outside)> damage;
};

void PrintTo(const DamagedState& c, std::ostream* stream)
{
    *stream << c.name;
}

class HostileDownloadState : public HostileInstaller, public ::testing::WithParamInterface<DamagedState> {
protected:
    // The record ("temp.plist") or resume data ("ResumeData") the failed run left.
    std::optional<fs::path> leftBehind(const std::string& name) const
    {
        for (const fs::path& place : {supportFolder(), root() / "tmp"}) {
            std::error_code error;
            for (fs::recursive_directory_iterator it(place, error), end; !error && it != end; it.increment(error)) {
                if (it->path().filename() == name) {
                    return it->path();
                }
            }
        }
        return std::nullopt;
    }
};

TEST_P(HostileDownloadState, IsNotTrustedAndTheProductIsInstalled)
{
    const auto& c = GetParam();
    // A slow download, its single stream cut now and then (which is when resume data is
    // stored): the first run is killed once it has left its record or its resume data.
    setSwitches({{"package_ranges", !c.singleStream},
                 {"package_rate_limit", 200000},
                 {"package_cut_after", c.singleStream ? 100000 : -1}});
    const std::string name = c.singleStream ? "ResumeData" : "temp.plist";
    std::optional<fs::path> file;
    // The download may replace its folder just as the kill comes; then it is started again.
    for (int attempt = 0; attempt < 5 && !file; ++attempt) {
        auto installer = start();
        ASSERT_TRUE(waitUntil([&] { return leftBehind(name).has_value(); }, 60s)) << output();
        installer->stop();
        file = leftBehind(name);
    }
    ASSERT_TRUE(file);
    fs::remove(*file);
    c.damage(*file, outside());

    setSwitches({{"package_rate_limit", 0}, {"package_cut_after", -1}});
    expectInstalled(run());
    EXPECT_EQ(readFile(outside() / "target"), "outside");
}

// A plist text with the given body: the record's keys or the resume data's.
std::string plistText(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

INSTANTIATE_TEST_SUITE_P(
    States, HostileDownloadState,
    ::testing::Values(
        DamagedState{"RecordOfGarbage", false,
                     [](const fs::path& file, const fs::path&) { writeFile(file, std::string(4096, '\x93')); }},
        DamagedState{"RecordWithANulByte", false,
                     [](const fs::path& file, const fs::path&) {
                         constexpr char body[] = "<key>URL</key><string>x\0y</string>";
                         writeFile(file, plistText(std::string(body, sizeof body - 1)));
                     }},
        DamagedState{"RecordOfImpossibleNumbers", false,
                     [](const fs::path& file, const fs::path&) {
                         writeFile(file, plistText("<key>WrittenLength</key><integer>9223372036854775807</integer>"
                                                   "<key>ExpectedLength</key><integer>-5</integer>"
                                                   "<key>FailureRanges</key><array><string>{18446744073709551615, "
                                                   "18446744073709551615}</string></array>"));
                     }},
        DamagedState{"RecordThatIsALinkToAnEndlessDevice", false,
                     [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); }},
        DamagedState{"RecordThatIsAPipe", false,
                     [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        DamagedState{"DataFileThatIsALinkOutside", false,
                     [](const fs::path& file, const fs::path& outside) {
                         for (const auto& entry : fs::directory_iterator(file.parent_path())) {
                             if (entry.path().filename() == "download.data") {
                                 fs::remove(entry.path());
                                 fs::create_symlink(outside / "target", entry.path());
                             }
                         }
                         writeFile(file, "");
                     }},
        DamagedState{"ResumeDataOfGarbage", true,
                     [](const fs::path& file, const fs::path&) { writeFile(file, std::string(70000, 'r')); }},
        DamagedState{"ResumeDataPointingOutside", true,
                     [](const fs::path& file, const fs::path& outside) {
                         writeFile(file, plistText("<key>FardelResumeTokenVersion</key><integer>1</integer>"
                                                   "<key>FardelResumeURL</key><string>x</string>"
                                                   "<key>FardelResumeBytesReceived</key><integer>3</integer>"
                                                   "<key>FardelResumePartialFile</key><string>" +
                                                   (outside / "target").string() + "</string>"));
                     }},
        DamagedState{"ResumeDataThatIsALinkToAnEndlessDevice", true,
                     [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); }},
        DamagedState{"ResumeDataThatIsAPipe", true,
                     [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
