// The one file a user downloads (Shipping/make-run): it unpacks its installer bundle into a
// private folder, becomes the installer with exactly the arguments and environment it was given,
// and leaves nothing behind. The file's behaviour is checked with a probe for an installer
// (RunFileProbe.cpp) packed into a file of its own; the demo's file is checked for what it holds,
// and a file made the same way from a copy of the installer installs the demo product.

#include "ProductInstaller/App/ExitStatus.h"
#include "ProductInstaller/Platform/ChildProcess.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/Shipping/BuildPathScan.h"
#include "tests/Shipping/RunFileContents.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path makeRun = PI_SOURCE_DIR "/Shipping/make-run";
// Only read and unpacked by the tests, never started.
const fs::path demoRunFile = PI_DEMO_DIR "/DemoInstaller.run";

// Packs the bundle into the file, quickly (the least xz compression).
void packRunFile(const fs::path& bundle, const fs::path& file)
{
    ScopedEnvironment quick("PI_RUN_COMPRESSION", "0");
    fs::create_directories(file.parent_path());
    auto result = runProcess(makeRun, {bundle.string(), file.string()});
    // A failed ASSERT leaves this helper alone; the calling SetUp carries on with the failure
    // recorded.
    ASSERT_TRUE(result && result->succeeded()) << "make-run failed on " << bundle;
}

// Splits what the probe recorded, where each entry ends with a NUL. Empty entries survive: "a",
// NUL, NUL, "b", NUL gives "a", "" and "b". Text after the last NUL would be dropped.
std::vector<std::string> nulSeparated(const std::string& text)
{
    std::vector<std::string> items;
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        items.push_back(text.substr(start, end - start));
    }
    return items;
}

// The test process's own variables as NAME=value entries, in a set because their order does not
// matter. What ScopedEnvironment has changed by the time of the call is included.
std::set<std::string> currentEnvironment()
{
    std::set<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.insert(*entry);
    }
    return entries;
}

// Packs the probe into a file of its own for each test and points the runtime and temporary
// folders at empty ones, so whatever appears there comes from the run. Tests choose the probe's
// behaviour through RUN_PROBE_DO, run the file and read back the probe's records.
class RunFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path bundle = folder / "Probe.app";
        fs::create_directories(bundle / "Contents/MacOS");
        writeFile(bundle / "Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                  "\t<key>CFBundleExecutable</key>\n\t<string>Probe</string>\n</dict>\n</plist>\n");
        fs::copy_file(PI_RUN_FILE_PROBE, bundle / "Contents/MacOS/Probe");
        // Packing comes before the two folders are redirected, so make-run still works with the
        // caller's values.
        packRunFile(bundle, runFile);
        fs::create_directories(runtime);
        fs::create_directories(temporary);
        environment.set("XDG_RUNTIME_DIR", runtime.string());
        environment.set("TMPDIR", temporary.string());
        // This is a prefix and not a file: the probe appends "." and a name, which gives
        // record.pid, record.folder and so on.
        environment.set("RUN_PROBE_RECORD", (folder / "record").string());
    }

    // Each run overwrites the records it writes, so this gives the latest run's. A record that a
    // run does not write keeps its earlier content.
    std::string recorded(const char* what) const { return readFile(folder / ("record." + std::string(what))); }
    // The folder the probe ran from: <base>/Probe.XXXXXXXX.
    fs::path unpackedFolder() const
    {
        // Four steps up from <base>/Probe.XXXXXXXX/Probe.app/Contents/MacOS/Probe: MacOS,
        // Contents, Probe.app, then the unpacked folder. It works only after the probe has
        // recorded its executable.
        return fs::path(recorded("executable")).parent_path().parent_path().parent_path().parent_path();
    }
    std::optional<int> runToTheEnd(const std::vector<std::string>& arguments)
    {
        RunningProcess run(runFile, arguments, folder / "output.txt");
        return run.waitForExit(60s);
    }
    // The folder may still be there for a moment after the installer's process has ended, so
    // emptiness is polled for and not checked once.
    bool isEmptyInTheEnd(const fs::path& base) const
    {
        return waitUntil([&] { return fs::is_empty(base); }, 30s);
    }

    // Declared first because the paths below are built from it, and so destroyed last, after the
    // environment.
    TemporaryDirectory folder;
    ScopedEnvironment environment;
    const fs::path runFile = folder / "Probe.run";
    const fs::path runtime = folder / "run";
    const fs::path temporary = folder / "tmp";
};

// Runs the probe with several exit statuses and compares its records with what the test passed in.
// The arguments include an empty one, a line break, quotes and shell patterns, any of which a
// careless expansion in the header's shell code would split, drop or replace.
TEST_F(RunFile, BecomesTheInstallerWithExactlyItsArgumentsAndEnvironmentAndEndsWithItsStatus)
{
    // Options of other self-extracting files mean nothing to this one: they are the installer's.
    const std::vector<std::string> arguments = {"--help",    "",         "two words",  "quote\"s and 'these'",
                                                "new\nline", "--target", "/elsewhere", "-q",
                                                "--",        "$HOME",    "*"};
    // The shell the file starts in keeps PWD when it names the working folder (a caller's shell
    // sees to that; a stale one it would put right, as every shell script does).
    environment.set("PWD", fs::current_path().string());
    for (int status : {0, 7, notInABundleStatus, 201}) {
        SCOPED_TRACE(status);
        environment.set("RUN_PROBE_DO", "exit:" + std::to_string(status));
        RunningProcess run(runFile, arguments, folder / "output.txt");
        const pid_t pid = run.pid();
        // Taken after RUN_PROBE_DO was set for this round, so it matches what the started process
        // inherited.
        const auto expectedEnvironment = currentEnvironment();
        EXPECT_EQ(run.waitForExit(60s), std::optional<int>(status));

        EXPECT_EQ(nulSeparated(recorded("arguments")), arguments);
        const auto environmentEntries = nulSeparated(recorded("environment"));
        const std::set<std::string> seen(environmentEntries.begin(), environmentEntries.end());
        // Both directions are needed: this loop finds added entries and the next one lost entries.
        // A variable whose value changed fails in both, once with its new value and once with its
        // old one.
        for (const auto& entry : seen) {
            EXPECT_TRUE(expectedEnvironment.contains(entry)) << "added or changed: " << entry;
        }
        for (const auto& entry : expectedEnvironment) {
            EXPECT_TRUE(seen.contains(entry)) << "lost: " << entry;
        }
        // The process number stays the same only when the shell replaces itself by exec; an
        // installer started as a child would have another one.
        EXPECT_EQ(recorded("pid"), std::to_string(pid)) << "the file's own process became the installer";
        EXPECT_EQ(fs::path(recorded("folder")), fs::current_path());
        // unpackedFolder() is derived from this same record, so what is checked here is the path's
        // end, from Probe.app down.
        EXPECT_EQ(recorded("executable"), (unpackedFolder() / "Probe.app/Contents/MacOS/Probe").string());
        EXPECT_EQ(readFile(folder / "output.txt"), "") << "the file itself says nothing";
        EXPECT_TRUE(isEmptyInTheEnd(runtime)) << "the unpacked folder is removed";
    }
}

// Each case starts the probe in the mode that leaves a copy running, because the unpacked folder
// must still exist after the file's own process has ended for its place and mode to be examined.
TEST_F(RunFile, UnpacksIntoAPrivateFolderOfTheRuntimeFolderElseOfTheTemporaryFolder)
{
    environment.set("RUN_PROBE_DO", "leave-running");
    struct Case {
        const char* name;
        std::optional<fs::path> runtimeFolder; // XDG_RUNTIME_DIR, none: unset
        fs::path expectedBase;
    };
    for (const Case& c : {Case{"runtime folder", runtime, runtime}, Case{"no runtime folder", std::nullopt, temporary},
                          Case{"runtime folder missing", folder / "no-such-folder", temporary}}) {
        SCOPED_TRACE(c.name);
        if (c.runtimeFolder) {
            environment.set("XDG_RUNTIME_DIR", c.runtimeFolder->string());
        } else {
            environment.unset("XDG_RUNTIME_DIR");
        }
        // The release file of the case before would let the new copy end at once, and the folder
        // could vanish before it is looked at.
        fs::remove(folder / "record.release");
        ASSERT_EQ(runToTheEnd({}), std::optional<int>(0));
        // The copy the probe left running keeps the folder there.
        const fs::path unpacked = unpackedFolder();
        EXPECT_EQ(unpacked.parent_path(), c.expectedBase);
        EXPECT_TRUE(unpacked.filename().string().starts_with("Probe."));
        struct stat status {};
        ASSERT_EQ(::stat(unpacked.c_str(), &status), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode
        // must be exactly 0700.
        EXPECT_EQ(status.st_mode & 07777, 0700u) << "only its user may look into it";
        // The lingering copy looks for this file every 20 milliseconds and then ends, after which
        // the folder has to go.
        writeFile(folder / "record.release", "");
        EXPECT_TRUE(isEmptyInTheEnd(c.expectedBase));
    }
}

TEST_F(RunFile, RemovesTheFolderOnlyOnceNothingRunsFromItAnyMore)
{
    // The installer leaves its report upload tool running from the bundle when it ends.
    environment.set("RUN_PROBE_DO", "leave-running");
    ASSERT_EQ(runToTheEnd({}), std::optional<int>(0));
    const fs::path unpacked = unpackedFolder();
    // That something does not happen cannot be polled for, so the test allows a second in which a
    // premature removal would show.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(fs::is_regular_file(unpacked / "Probe.app/Contents/MacOS/Probe")) << "still in use";
    writeFile(folder / "record.release", "");
    EXPECT_TRUE(isEmptyInTheEnd(runtime));
}

// The probe answers a signal by recording it and ending with status 9. That status together with
// the record shows that the installer itself handled the signal and was not simply killed by it.
TEST_F(RunFile, AnInterruptIsTheInstallersToAnswerAndTheFolderGoesAfterwards)
{
    environment.set("RUN_PROBE_DO", "wait");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // A marker left by the signal before would end the wait below at once, and the new signal
        // could arrive before the probe is ready.
        fs::remove(folder / "record.waiting");
        RunningProcess run(runFile, {}, folder / "output.txt");
        // The probe writes this marker after blocking the three signals, so one sent from now on
        // stays pending until its sigwait takes it.
        ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "record.waiting"); }, 60s));
        run.signal(signal);
        EXPECT_EQ(run.waitForExit(60s), std::optional<int>(9));
        EXPECT_EQ(recorded("signal"), std::to_string(signal));
        EXPECT_TRUE(isEmptyInTheEnd(runtime));
    }
}

TEST_F(RunFile, ADamagedFileSaysSoAndLeavesNothing)
{
    // The payload runs to the end of the file, so a place 1000 bytes before the end is meant to
    // lie in the compressed data and not in the shell header.
    const auto size = fs::file_size(runFile);
    for (const char* damage : {"cut short", "a byte changed"}) {
        SCOPED_TRACE(damage);
        fs::copy_file(runFile, folder / "Damaged.run", fs::copy_options::overwrite_existing);
        if (std::string(damage) == "cut short") {
            fs::resize_file(folder / "Damaged.run", size - 1000);
        } else {
            std::string bytes = readFile(folder / "Damaged.run");
            // Flipping one bit guarantees a different byte while the length stays the same, so a
            // check of the size alone would not notice it.
            bytes[size - 1000] = static_cast<char>(bytes[size - 1000] ^ 0x20);
            // Written with mode 0755 because the file has to be started next.
            writeFile(folder / "Damaged.run", bytes, 0755);
        }
        // Emptied so that the exact comparison below sees this run's message alone.
        writeFile(folder / "output.txt", "");
        RunningProcess run(folder / "Damaged.run", {}, folder / "output.txt");
        EXPECT_EQ(run.waitForExit(60s), std::optional<int>(1));
        EXPECT_EQ(readFile(folder / "output.txt"), "Probe: the file is damaged or incomplete; download it again\n");
        // The probe records its process number before it looks at its action, so a missing record
        // means that it never got that far.
        EXPECT_FALSE(fs::exists(folder / "record.pid"));
        // Checked once, without polling: a failed start has to have cleaned up by the time it
        // ends.
        EXPECT_TRUE(fs::is_empty(runtime));
    }
}

// The file's name goes into the header's shell text: a name that would be code there is refused.
TEST(MakeRun, RefusesANameThatIsNoPlainName)
{
    TemporaryDirectory folder;
    const fs::path bundle = folder / "Probe.app";
    writeFile(bundle / "Contents/Info.plist", "<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleExecutable</key>\n"
                                              "\t<string>Probe</string>\n</dict>\n</plist>\n");
    writeFile(bundle / "Contents/MacOS/Probe", "#!/bin/sh\n", 0755);
    // A command substitution, a closing quote followed by a command, a pipe, and a leading dash
    // that tools would take for an option.
    for (const char* name : {"Probe$(touch made).run", "Probe\";touch made;\".run", "Probe|x.run", "-Probe.run"}) {
        SCOPED_TRACE(name);
        ProcessOptions options;
        // The names that carry a command would create "made" in the working folder, so running
        // there makes an executed name visible as a file.
        options.workingDirectory = folder.path();
        options.discardStandardError = true;
        auto result = runProcess(makeRun, {"--stripped", bundle.string(), (folder / name).string()}, options);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 1);
        EXPECT_FALSE(fs::exists(folder / name));
        EXPECT_FALSE(fs::exists(folder / "made"));
    }
    ProcessOptions options;
    options.discardStandardError = true;
    // The counterpart to the refusals: the same bundle is accepted under a name with a space,
    // dots, an underscore and a plus sign, so it was the names that were refused.
    auto plain =
        runProcess(makeRun, {"--stripped", bundle.string(), (folder / "Probe Setup 1.2_b+c.run").string()}, options);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->exitStatus, 0);
}

// Unpacks the demo's file and checks it in two ways: the scan looks for tree paths outside debug
// information, and the loop over the sections makes sure that no debug information or symbol table
// is left at all.
TEST(DemoRunFile, HoldsTheDemoInstallerStrippedAndNamesNeitherTheBuildNorTheSourceTree)
{
#ifdef PI_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizers keep the source files' names in data of their own; such a build is never shipped";
#endif
    TemporaryDirectory folder;
    unpackRunFile(demoRunFile, folder / "unpacked");
    const fs::path bundle = folder / "unpacked/ProductInstaller.app";
    ASSERT_TRUE(fs::is_regular_file(bundle / "Contents/MacOS/ProductInstaller"));
    EXPECT_EQ(readFile(bundle / "Contents/Info.plist"),
              readFile(PI_DEMO_DIR "/ProductInstaller.app/Contents/Info.plist"));

    // Separate from the unpacked folder, so that the scan does not come across its own stripped
    // copies.
    TemporaryDirectory work;
    auto scan = scanForTexts(folder / "unpacked", buildAndSourcePaths(), work.path());
    // Has to come before the findings are judged, since a scan that broke off early may have none.
    ASSERT_EQ(scan.failure, "");
    EXPECT_GE(scan.binariesScanned, 9);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(scan.findings.empty()) << scan.findings.front().file << " names " << scan.findings.front().text;
    // The header too.
    const std::string header = readFile(demoRunFile).substr(0, 4096);
    // The shell header is not among the unpacked files, so the scan above has not seen it.
    for (const auto& path : buildAndSourcePaths()) {
        EXPECT_EQ(header.find(path), std::string::npos) << path;
    }

    // No program or library keeps debug information or a symbol table.
    int binaries = 0;
    // The scan strips its copies before searching and so cannot tell whether a file still had
    // debug information; this loop examines the files as they are shipped.
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        if (!entry.is_regular_file() || entry.is_symlink() ||
            readFile(entry.path()).substr(0, 4) != "\x7f"
                                                   "ELF") {
            continue;
        }
        ++binaries;
        ProcessOptions options;
        options.captureStandardOutput = true;
        auto sections = runProcess("/usr/bin/readelf", {"--section-headers", "--wide", entry.path().string()}, options);
        ASSERT_TRUE(sections && sections->succeeded());
        EXPECT_EQ(sections->standardOutput.find(".debug_"), std::string::npos) << entry.path();
        // The dynamic symbol table has another name, .dynsym, and may stay: shared libraries are
        // linked through it at run time.
        EXPECT_EQ(sections->standardOutput.find(".symtab"), std::string::npos) << entry.path();
    }
    // The scan covered the whole unpacked folder and this loop only the bundle, so equal counts
    // also mean that no ELF file lies beside the bundle.
    EXPECT_EQ(binaries, scan.binariesScanned);
}

// A file made like the demo's from a copy of the installer configured for a simulator of the
// test's own.
class RunFileInstaller : public ::testing::Test {
protected:
    // The order matters: the environment is isolated first, the simulator has to be running before
    // the bundle is configured for it, and packing comes last because the file holds a fixed copy
    // of the bundle.
    void SetUp() override
    {
        isolateInstallerRoot(folder.path(), environment);
        useTheBundlesOwnTools(environment);
        environment.set("PI_TEST_DELAY_SCALE", "0");
        simulator = makeSimulatorWithDemoPackages(folder.path());
        ASSERT_EQ(simulator->start(), "");
        copyInstallerForSimulator(folder / "Build/DemoInstaller.app", *simulator,
                                  {{"CFBundleIdentifier", "com.folvane.demo.installer.run"}});
        packRunFile(folder / "Build/DemoInstaller.app", runFile);
    }

    // Changes are applied to a copy of the current switches, so those not named keep their values.
    // When apply reports an error, the assertion returns before anything reaches the simulator.
    void setSwitches(const nlohmann::json& changes)
    {
        auto switches = simulator->switches();
        ASSERT_EQ(switches.apply(changes), "");
        simulator->setSwitches(switches);
    }
    // Goes through all requests received so far, so once it is true it stays true for as long as
    // the simulator keeps them.
    bool packageRequested() const
    {
        for (const auto& request : simulator->requests()) {
            if (request["path"] == "/packages/Demo.zip") {
                return true;
            }
        }
        return false;
    }
    std::string output() const { return readFile(folder / "output.txt"); }

    TemporaryDirectory folder;
    ScopedEnvironment environment;
    // Declared after the folder and the environment, so it is destroyed before either of them.
    std::unique_ptr<ServicesSimulator> simulator;
    const fs::path runFile = folder / "Downloads/DemoInstaller.run";
};

TEST_F(RunFileInstaller, InstallsAndStartsTheProductAndLeavesNothingInTheRuntimeFolder)
{
    RunningProcess run(runFile, {"--headless"}, folder / "output.txt");
    EXPECT_EQ(run.waitForExit(120s), std::optional<int>(0)) << output();
    // The output has to begin with the installer's own line, so anything printed while unpacking
    // would fail here.
    EXPECT_TRUE(output().starts_with("Demo Installer: installing Demo\n")) << "the file itself says nothing:\n"
                                                                           << output();
    EXPECT_TRUE(fs::is_regular_file(defaultApplicationsFolder(folder.path()) / "Demo.app/Contents/MacOS/Demo"));
    // The product is a process of its own and may write its file after the installer has ended,
    // hence the wait.
    EXPECT_TRUE(waitUntil([&] { return fs::exists(folder / "argv.json"); })) << "Demo was started";
    // The report upload tool ran from the unpacked bundle, and it went afterwards.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& request : simulator->requests()) {
            if (request["path"] == "/rest/v2/downloader/track") {
                return true;
            }
        }
        return false;
    })) << output();
    // Waiting for the runtime folder to empty also waits for what still runs from the bundle, so
    // the temporary folder is looked at only afterwards.
    EXPECT_TRUE(waitUntil([&] { return fs::is_empty(folder / "run"); }, 30s));
    // The leftover paths are collected into text so that a failure names them.
    std::string left;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "tmp")) {
        left += entry.path().string() + "\n";
    }
    EXPECT_EQ(left, "") << "the installer leaves its temporary files";
}

TEST_F(RunFileInstaller, AnotherCopyGivesWayAndCtrlCEndsTheWaitingOneAndBothLeaveNothing)
{
    // The package comes so slowly that the installer is still waiting for it.
    setSwitches({{"package_rate_limit", 2000}});
    RunningProcess first(runFile, {"--headless"}, folder / "output.txt");
    // Once the package has been requested the first installer is surely under way; without this
    // wait the second could get ahead of it and the roles would be swapped.
    ASSERT_TRUE(waitUntil([&] { return packageRequested(); }, 60s)) << output();

    // Unpacked into a folder of its own, it is a copy of the same installer from another place.
    RunningProcess second(runFile, {"--headless"}, folder / "second.txt");
    // The second has to end by itself, while the first is still busy with its slow download.
    EXPECT_EQ(second.waitForExit(60s), std::optional<int>(exitStatusFor(PIInstallerEnd::AnotherInstallerRunning)))
        << readFile(folder / "second.txt");

    first.signal(SIGINT);
    // The interrupted installer ends with its own status for quitting, so the signal reached it
    // through the file's process and was handled there.
    EXPECT_EQ(first.waitForExit(60s), std::optional<int>(exitStatusFor(PIInstallerEnd::Quit))) << output();
    // Both copies unpacked below this folder, so its being empty covers the two of them.
    EXPECT_TRUE(waitUntil([&] { return fs::is_empty(folder / "run"); }, 30s));
}

} // namespace
