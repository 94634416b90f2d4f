// The desktop facilities the workflow stands on: running applications, opening addresses,
// showing files, launching bundles, the privileged launcher and the deliberate waits.

#include "ProductInstaller/Platform/ApplicationLauncher.h"
#include "ProductInstaller/Platform/DesktopTesting.h"
#include "ProductInstaller/Platform/FileViewer.h"
#include "ProductInstaller/Platform/OpenURL.h"
#include "ProductInstaller/Platform/Pause.h"
#include "ProductInstaller/Platform/PrivilegedLauncher.h"
#include "ProductInstaller/Platform/RunningApplications.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A bundle whose executable is a copy of a system program.
fs::path makeBundleRunning(const fs::path& bundle, const std::string& identifier, const fs::path& program)
{
    // The returned path is that of the executable, ready to be started. The program is copied, not
    // linked, because the system reports a process's executable with links resolved, which would
    // lead out of the bundle.
    makeTestBundle(bundle, {{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", "Program"}});
    fs::create_directories(bundle / "Contents" / "MacOS");
    // copy_file makes no folders and fails when the target exists, so the folder is made first and
    // each call needs a new bundle.
    fs::copy_file(program, bundle / "Contents" / "MacOS" / "Program");
    return bundle / "Contents" / "MacOS" / "Program";
}

// Keeps the order of the given list and does not sort, so that a caller can check the order in
// which the applications were reported.
std::vector<pid_t> pidsOf(const std::vector<RunningApplication>& applications, const fs::path& bundle)
{
    std::vector<pid_t> pids;
    for (const auto& application : applications) {
        if (application.bundle == bundle) {
            pids.push_back(application.processIdentifier);
        }
    }
    return pids;
}

TEST(RunningApplications, AProcessBelongsToTheBundleItsExecutableLiesIn)
{
    TemporaryDirectory folder;
    const fs::path bundle = folder / "Other.app";
    const fs::path executable = makeBundleRunning(bundle, "com.example.other", "/bin/sleep");

    EXPECT_TRUE(pidsOf(runningApplications(), bundle).empty());
    // The sleep of 30 seconds only has to outlast the checks; both copies are stopped explicitly
    // below.
    RunningProcess first(executable, {"30"});
    RunningProcess second(executable, {"30"});
    RunningProcess notInABundle("/bin/sleep", {"30"});

    auto applications = runningApplications();
    auto pids = pidsOf(applications, bundle);
    std::vector<pid_t> expected{first.pid(), second.pid()};
    // Process numbers can wrap around, so the copy started first need not have the lower one.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pids, expected) << "both copies, in process-number order";
    for (const auto& application : applications) {
        EXPECT_NE(application.processIdentifier, notInABundle.pid());
        EXPECT_NE(application.processIdentifier, ::getpid()) << "the test program lies in no bundle";
        if (application.bundle == bundle) {
            EXPECT_EQ(application.bundleIdentifier, "com.example.other");
        }
    }

    first.stop();
    second.stop();
    EXPECT_TRUE(pidsOf(runningApplications(), bundle).empty());
}

TEST(RunningApplications, AreReadFromTheProcessFolderInProcessNumberOrder)
{
    TemporaryDirectory folder;
    const fs::path bundles = folder / "Applications";
    makeTestBundle(bundles / "A.app", {{"CFBundleIdentifier", "com.example.a"}});
    makeTestBundle(bundles / "B.app", {{"CFBundleIdentifier", "com.example.b"}});
    const fs::path proc = folder / "proc";
    auto process = [&](const std::string& name, const std::string& executable) {
        fs::create_directories(proc / name);
        // An empty executable leaves the folder without an "exe" link, so there is nothing to read
        // for that process.
        if (!executable.empty()) {
            fs::create_symlink(executable, proc / name / "exe");
        }
    };
    // Linux adds " (deleted)" to the link's target when the executable's file is gone; the process
    // must still be matched to A.app.
    process("12", (bundles / "A.app/Contents/MacOS/a (deleted)").string()); // replaced since it started
    process("3", (bundles / "B.app/Contents/MacOS/b").string());
    process("7", "/usr/bin/env");                                       // lies in no bundle
    process("8", (bundles / "A.app/Contents/Resources/tool").string()); // in a bundle, not its MacOS folder
    process("9", "");                                                   // another user's: unreadable
    process("self", (bundles / "B.app/Contents/MacOS/b").string());     // no process number
    process("40", (folder / "Gone.app/Contents/MacOS/gone").string());  // a bundle without Info.plist

    auto applications = runningApplications(proc);
    // Of the seven entries 3, 12 and 40 remain. Sorted as text they would come as 12, 3, 40, so
    // the order below shows that the numbers are compared as numbers.
    ASSERT_EQ(applications.size(), 3u);
    EXPECT_EQ(applications[0].processIdentifier, 3);
    EXPECT_EQ(applications[0].bundle, bundles / "B.app");
    EXPECT_EQ(applications[0].bundleIdentifier, "com.example.b");
    EXPECT_EQ(applications[1].processIdentifier, 12);
    EXPECT_EQ(applications[1].bundle, bundles / "A.app");
    EXPECT_EQ(applications[1].bundleIdentifier, "com.example.a");
    EXPECT_EQ(applications[2].processIdentifier, 40);
    // Gone.app was never created: the bundle is told from the path alone, and just the identifier,
    // which needs the Info.plist, is absent.
    EXPECT_EQ(applications[2].bundleIdentifier, std::nullopt);
    EXPECT_TRUE(runningApplications(folder / "missing").empty());
}

// Records what openURL hands the desktop while it lives.
class OpenedAddresses {
public:
    // The answer is what the handler reports back to openURL: empty for success, otherwise the
    // text of the failure.
    OpenedAddresses(std::string answer = "")
    {
        // The handler keeps a pointer to this object, so the object must outlive every openURL
        // call made while it is installed.
        previous_ = DesktopTesting::setOpenURLHandler([this, answer](const URL& url) {
            // The call can come from another thread than the one reading the list, as when a test
            // runs showInFileViewer on a thread of its own.
            std::lock_guard lock(mutex_);
            opened_.push_back(url.absoluteString());
            return answer;
        });
    }
    // Puts back the handler found at construction. Recorders that overlap must therefore end in
    // reverse order, as local variables do.
    ~OpenedAddresses() { DesktopTesting::setOpenURLHandler(previous_); }
    std::vector<std::string> opened() const
    {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    DesktopTesting::OpenURLHandler previous_;
};

TEST(OpenURL, OpensWebPagesAndLocalFilesOnly)
{
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.com/page?a=1&b=2", true},
        {"http://127.0.0.1:8105/pages/installed", true},
        {"file:///home/user/Applications/Demo.app", true},
        {"javascript://example.com/%0Aalert(1)", false},
        {"ftp://example.com/package.zip", false},
        {"smb://server/share", false},
        {"rxapplaunch://eyJ9", false},
        {"vnc://127.0.0.1:5900", false},
    };
    for (const auto& c : cases) {
        // A recorder for each row, so the list compared below holds nothing from earlier rows.
        OpenedAddresses recorder;
        auto url = URL::fromString(c.address);
        // Each address has to parse, so that a refusal is shown to come from openURL and not from
        // the parser.
        ASSERT_TRUE(url) << c.address;
        const std::string failure = openURL(*url);
        EXPECT_EQ(failure.empty(), c.opened) << c.address << ": " << failure;
        // An accepted address must arrive unchanged, and a refused one must not reach the handler
        // at all.
        EXPECT_EQ(recorder.opened(), c.opened ? std::vector<std::string>{c.address} : std::vector<std::string>{})
            << c.address;
    }
}

TEST(OpenURL, StartsTheDesktopsDefaultHandler)
{
    // A handler registered for web pages and folders in this test's data and configuration
    // folders, as a desktop would have one.
    const fs::path data = g_get_user_data_dir();
    // GLib settles these folders on first use and keeps them, so the test writes into the ones in
    // force; changing the environment here could come too late.
    const fs::path configuration = g_get_user_config_dir();
    TemporaryDirectory folder;
    const fs::path record = folder / "opened.txt";
    // Appends its first argument as one line, so a second start of the handler would show as a
    // second line.
    writeScript(folder / "recorder", "printf '%s\\n' \"$1\" >> '" + record.string() + "'");
    // The x-scheme-handler type registers the program for http addresses, and %u passes it a
    // single address as one argument.
    writeFile(data / "applications" / "pi-test-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + (folder / "recorder").string() +
                  " %u\nMimeType=x-scheme-handler/http;inode/directory;\nNoDisplay=true\n");
    // Registration only makes the program a candidate; this entry makes it the default for http.
    writeFile(configuration / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=pi-test-recorder.desktop\n");

    EXPECT_EQ(openURL(*URL::fromString("http://127.0.0.1:9/page?a=1&b=2")), "");
    // The handler runs as a process of its own and may write after openURL has returned, so the
    // file is polled.
    EXPECT_TRUE(waitUntil([&] { return readLines(record).size() == 1; }));
    EXPECT_EQ(readLines(record), std::vector<std::string>{"http://127.0.0.1:9/page?a=1&b=2"});
}

TEST(FileViewer, WithoutAViewerOnTheSessionBusOpensTheFoldersParent)
{
    TemporaryDirectory folder;
    // No socket exists at this path, so connecting to the session bus fails and the fallback is
    // taken.
    ScopedEnvironment environment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string());
    OpenedAddresses recorder;
    EXPECT_TRUE(showInFileViewer(folder / "Demo.app"));
    // The parent is opened, not the item itself; the item need not exist for this.
    EXPECT_EQ(recorder.opened(), std::vector<std::string>{URL::fileURL(folder.path()).absoluteString()});

    // Replaces the first recorder's handler for the rest of the test. Its failure text must turn
    // the result of showInFileViewer to false.
    OpenedAddresses refusing("no handler");
    EXPECT_FALSE(showInFileViewer(folder / "Demo.app"));
}

// A file viewer on a private session bus: the method call the desktop's viewer receives.
class FileManagerOnBus {
public:
    // Starts a bus daemon, connects to it, exports the object and claims the file manager's name.
    // A step that fails leaves owned_ false, so a test must check ready() before it relies on the
    // viewer.
    explicit FileManagerOnBus(const fs::path& folder)
    {
        writeFile(folder / "bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:path=" +
                      (folder / "bus").string() +
                      "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                      "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // With --nofork the daemon stays the very process that RunningProcess started, so it can
        // be stopped through daemon_.
        daemon_ =
            std::make_unique<RunningProcess>("/usr/bin/dbus-daemon",
                                             std::vector<std::string>{"--config-file=" + (folder / "bus.conf").string(),
                                                                      "--nofork", "--nopidfile"});
        address_ = "unix:path=" + (folder / "bus").string();
        // The daemon makes its socket some time after it starts; connecting earlier would fail.
        waitUntil([&] { return fs::exists(folder / "bus"); });
        GError* error = nullptr;
        // The message-bus flag makes the connection introduce itself to the daemon, which a bus
        // requires before it passes on other messages. The address is used directly, so the
        // session's own bus is not involved.
        connection_ = g_dbus_connection_new_for_address_sync(address_.c_str(),
                                                             static_cast<GDBusConnectionFlags>(
                                                                 G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                             nullptr, nullptr, &error);
        // The null connection already tells of the failure, so the error is just released.
        g_clear_error(&error);
        if (connection_ == nullptr) {
            return;
        }
        // The signature is "as" for the addresses and "s" for the startup identifier; calls with
        // other argument types do not reach the handler.
        static const char introspection[] =
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
            "</method></interface></node>";
        nodeInfo_ = g_dbus_node_info_new_for_xml(introspection, nullptr);
        // GDBus takes plain function pointers, so the lambda captures nothing and gets its object
        // through the user data given at registration.
        static const GDBusInterfaceVTable vtable = {[](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                       const gchar*, GVariant* parameters,
                                                       GDBusMethodInvocation* invocation, gpointer self) {
                                                        auto* viewer = static_cast<FileManagerOnBus*>(self);
                                                        GVariant* uris = g_variant_get_child_value(parameters, 0);
                                                        std::lock_guard lock(viewer->mutex_);
                                                        gsize count = 0;
                                                        // Only the array is newly allocated; the strings
                                                        // still belong to uris. They are therefore copied
                                                        // into shown_ before uris is released, and the array
                                                        // alone is freed.
                                                        const gchar** items = g_variant_get_strv(uris, &count);
                                                        for (gsize i = 0; i < count; ++i) {
                                                            viewer->shown_.emplace_back(items[i]);
                                                        }
                                                        g_free(items);
                                                        g_variant_unref(uris);
                                                        // ShowItems returns no values, but the caller waits
                                                        // for a reply, and this sends the empty one. It also
                                                        // gives up the invocation, which must not be used
                                                        // afterwards.
                                                        g_dbus_method_invocation_return_value(invocation, nullptr);
                                                    },
                                                    nullptr,
                                                    nullptr,
                                                    {}};
        // The object is registered before the name is requested, so whoever finds the name on the
        // bus finds the object too. Calls are dispatched in the main context of the thread that
        // registers it, which therefore has to run its loop.
        g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", nodeInfo_->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        // Nobody else claims names on this private bus, so a reply within five seconds is taken as
        // ownership.
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.FileManager1", 0u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply != nullptr) {
            g_variant_unref(reply);
            owned_ = true;
        }
    }
    // The connection is closed here in the body, before daemon_ is destroyed with the other
    // members. The null checks cover a constructor that returned early.
    ~FileManagerOnBus()
    {
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        if (nodeInfo_ != nullptr) {
            g_dbus_node_info_unref(nodeInfo_);
        }
    }
    bool ready() const { return owned_; }
    const std::string& address() const { return address_; }
    // Returns a copy made under the lock, so the caller can use it while further calls arrive.
    std::vector<std::string> shown() const
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    std::unique_ptr<RunningProcess> daemon_;
    std::string address_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* nodeInfo_ = nullptr;
    bool owned_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> shown_;
};

TEST(FileViewer, AskTheFileManagerOnTheSessionBusToShowTheItem)
{
    // The daemon is an optional tool of the machine; without it the test is skipped rather than
    // failed.
    if (!fs::exists("/usr/bin/dbus-daemon")) {
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
    }
    TemporaryDirectory folder;
    FileManagerOnBus viewer(folder.path());
    ASSERT_TRUE(viewer.ready());
    // The environment belongs to the whole process, so the address is set before the calling
    // thread starts.
    ScopedEnvironment environment("DBUS_SESSION_BUS_ADDRESS", viewer.address());
    OpenedAddresses recorder;

    // The viewer answers from this thread's main context while the call waits on another.
    bool shown = false;
    // On this thread the call would wait for a reply that only this thread's loop can produce. The
    // result is a plain bool because it is read only after the join.
    std::thread caller([&] { shown = showInFileViewer(folder / "Demo (1).app"); });
    runMainLoopUntil([&] { return !viewer.shown().empty(); }, 10s);
    caller.join();
    EXPECT_TRUE(shown);
    // The space and the parentheses in the name check that the address reaches the viewer in its
    // escaped form.
    EXPECT_EQ(viewer.shown(), std::vector<std::string>{URL::fileURL(folder / "Demo (1).app").absoluteString()});
    EXPECT_TRUE(recorder.opened().empty()) << "the folder is not opened besides";
}

class ApplicationLauncherTest : public ::testing::Test {
protected:
    // A bundle whose executable writes its arguments as a JSON array into argv.json.
    fs::path makeRecordingBundle(const std::string& executableBody = "")
    {
        const fs::path bundle = folder / "Recorder.app";
        makeTestBundle(bundle, {{"CFBundleIdentifier", "com.example.recorder"}, {"CFBundleExecutable", "Recorder"}});
        // The default script writes to a ".part" file and renames it, so argv.json is complete as
        // soon as it exists. It does not escape quotes or backslashes, so test arguments must not
        // contain them. For "two words", "" and "--flag" it writes ["two words","","--flag"].
        writeScript(bundle / "Contents/MacOS/Recorder",
                    executableBody.empty()
                        ? "out='" + argv().string() + "'\n" +
                              "{ printf '['; sep=''; for a in \"$@\"; do printf '%s\"%s\"' \"$sep\" \"$a\"; sep=','; "
                              "done; printf ']\\n'; } > \"$out.part\" && mv \"$out.part\" \"$out\""
                        : executableBody);
        return bundle;
    }
    fs::path argv() const { return folder / "argv.json"; }

    TemporaryDirectory folder;
};

TEST_F(ApplicationLauncherTest, StartsTheBundlesExecutableWithExactlyTheArguments)
{
    const fs::path bundle = makeRecordingBundle();
    // The lists cover a single address, no arguments at all, and arguments that a shell would
    // split or drop: one with a space and an empty one.
    const std::vector<std::vector<std::string>> argumentLists = {
        {"rxapplaunch://eyJjbGllbnRfYWN0aW9ucyI6W119"},
        {},
        {"two words", "", "--flag"},
    };
    for (const auto& arguments : argumentLists) {
        // Removes the record of the previous round, which would otherwise end the wait below at
        // once.
        fs::remove(argv());
        EXPECT_EQ(launchApplication(bundle, arguments), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return fs::exists(argv()); }));
        EXPECT_EQ(nlohmann::json::parse(readFile(argv())), nlohmann::json(arguments));
    }
}

TEST_F(ApplicationLauncherTest, ABundleThatCannotStartSaysWhy)
{
    struct Case {
        const char* name;
        // A function, so that each bundle is made only when its row is run.
        std::function<fs::path()> make;
    };
    const Case cases[] = {
        {"no bundle", [&] { return folder / "Missing.app"; }},
        {"no executable named",
         [&] {
             return makeTestBundle(folder / "Unnamed.app", {{"CFBundleIdentifier", "x"}}).bundlePath();
         }},
        {"executable missing",
         [&] {
             return makeTestBundle(folder / "Empty.app", {{"CFBundleExecutable", "Empty"}}).bundlePath();
         }},
        {"executable not executable",
         [&] {
             auto bundle = makeTestBundle(folder / "Plain.app", {{"CFBundleExecutable", "Plain"}});
             // Mode 0644 has no execute bit, so the file is there but may not be run.
             writeFile(bundle.bundlePath() / "Contents/MacOS/Plain", "#!/bin/sh\n", 0644);
             return bundle.bundlePath();
         }},
        {"executable is a folder",
         [&] {
             auto bundle = makeTestBundle(folder / "Folder.app", {{"CFBundleExecutable", "Folder"}});
             // Folders usually carry execute bits too, so a check of the permissions alone would
             // let this one pass.
             fs::create_directories(bundle.bundlePath() / "Contents/MacOS/Folder");
             return bundle.bundlePath();
         }},
    };
    for (const auto& c : cases) {
        auto failure = launchApplication(c.make(), {"argument"});
        ASSERT_TRUE(failure) << c.name;
        EXPECT_NE(failure->code, 0) << c.name;
        EXPECT_NE(failure->description.find("cannot be opened"), std::string::npos) << failure->description;
    }
}

TEST(PrivilegedLauncher, RunsTheToolThroughTheConfiguredLauncher)
{
    TemporaryDirectory folder;
    const fs::path record = folder / "launcher.txt";
    // Records its arguments one to a line, then becomes the tool through exec, so the exit status
    // seen by the caller is the tool's own.
    writeScript(folder / "launcher",
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + "'\nexec \"$@\"");
    ScopedEnvironment environment("PI_PRIVILEGED_LAUNCHER", (folder / "launcher").string());
    EXPECT_EQ(privilegedLauncher(), folder / "launcher");

    // The spaces show that the path travels as one argument: split, it would make several folders
    // and add lines to the record.
    const fs::path made = folder / "made by the tool";
    auto result = runWithAdministratorRights("/bin/mkdir", {made.string()});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0);
    EXPECT_TRUE(fs::is_directory(made));
    // The launcher gets the tool's path first and its arguments after it.
    EXPECT_EQ(readLines(record), (std::vector<std::string>{"/bin/mkdir", made.string()}));
}

TEST(PrivilegedLauncher, IsPkexecUnlessASettingNamesAnAbsoluteProgram)
{
    TemporaryDirectory folder;
    {
        // Removes the variable for this block only, so the default can be seen whatever the
        // surrounding environment sets.
        ScopedEnvironment environment("PI_PRIVILEGED_LAUNCHER", std::nullopt);
        EXPECT_EQ(privilegedLauncher(), "/usr/bin/pkexec");
    }
    ScopedEnvironment environment("PI_PRIVILEGED_LAUNCHER", "launcher-in-the-path");
    // A name without an absolute path is not looked up, nor is pkexec used instead: the empty path
    // means there is no launcher, and the run below gives no result.
    EXPECT_EQ(privilegedLauncher(), fs::path());
    EXPECT_EQ(runWithAdministratorRights("/bin/mkdir", {(folder / "never").string()}), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "never"));
}

TEST(Pause, WaitsAreScaledAndObserved)
{
    std::vector<std::chrono::milliseconds> requested;
    // The observer refers to the local list, so the previous one has to be put back before the
    // test returns.
    auto previous =
        PauseTesting::setObserver([&](std::chrono::milliseconds duration) { requested.push_back(duration); });
    PauseTesting::setScale(0.001);
    EXPECT_EQ(Pause::scaled(1000ms), 1ms);
    const auto start = std::chrono::steady_clock::now();
    Pause::sleepFor(1000ms);
    Pause::sleepFor(100ms);
    // Unscaled, the two waits would take 1100 ms; scaled they ask for about 1.1 ms, so the limit
    // leaves ample room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(requested, (std::vector<std::chrono::milliseconds>{1000ms, 100ms})) << "observed as asked for";

    // Checks that a scale of 1 leaves durations as they are, and also restores the normal waits
    // for later tests.
    PauseTesting::setScale(1);
    EXPECT_EQ(Pause::scaled(1000ms), 1000ms);
    PauseTesting::setObserver(previous);
}

} // namespace
