/*
 * Gives a workflow test a private world: an installer root inside one folder, a simulated service
 * with the demo packages, and installer bundles configured to talk to it. The environment has to
 * be redirected before an installer or product starts, because they find their folders through it.
 * Of the two waits, waitUntil only sleeps and looks again, while runMainLoopUntil also runs GLib's
 * main loop, which conditions that depend on its events need. RunningProcess and UnwritableFolder
 * hold something outside the test, a child process and a folder's protection, and give it back in
 * their destructors.
 */
#include "tests/Workflow/WorkflowTestSupport.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "Support/ArgumentVector.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <glib.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// Creates the folders first, then points the variables at them. The display variables and the
// launcher are unset, so that nothing from the developer's own session reaches the test.
void isolateInstallerRoot(const std::filesystem::path& folder, ScopedEnvironment& environment)
{
    for (const char* sub : {"opt", "usr/local/share", "home/Applications", "home/.config", "home/.local/share",
                            "home/.local/state", "tmp", "run"}) {
        std::filesystem::create_directories(folder / sub);
    }
    environment.set("PI_SYSTEM_APPLICATIONS_DIR", (folder / "opt").string());
    environment.set("PI_SYSTEM_DATA_DIR", (folder / "usr/local/share").string());
    environment.set("HOME", (folder / "home").string());
    environment.set("XDG_CONFIG_HOME", (folder / "home/.config").string());
    environment.set("XDG_DATA_HOME", (folder / "home/.local/share").string());
    environment.set("XDG_STATE_HOME", (folder / "home/.local/state").string());
    environment.set("XDG_RUNTIME_DIR", (folder / "run").string());
    environment.set("TMPDIR", (folder / "tmp").string());
    // The file is only named here, not created, so that finding it later shows that the product
    // ran.
    environment.set("DEMO_ARGV_FILE", (folder / "argv.json").string());
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    environment.unset("PI_PRIVILEGED_LAUNCHER");
}

// Goes by the effective user of the test process itself and names the same two folders that
// isolateInstallerRoot() creates.
std::filesystem::path defaultApplicationsFolder(const std::filesystem::path& folder)
{
    return ::geteuid() == 0 ? folder / "opt" : folder / "home/Applications";
}

void useTheBundlesOwnTools(ScopedEnvironment& environment)
{
    environment.unset("PI_TOOLS_DIR");
    environment.unset("PI_SPCTL_TRUST_FILE");
}

// The packages are copied so that a test can add its own without touching the shared demo folder.
// copy_file throws if the target exists, so call this once for each folder.
std::unique_ptr<ServicesSimulator> makeSimulatorWithDemoPackages(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "packages");
    for (const char* package : {"Demo.zip", "Demo.dmg", "Demo.pkg"}) {
        std::filesystem::copy_file(std::filesystem::path(PI_DEMO_DIR "/packages") / package,
                                   folder / "packages" / package);
    }
    SimulatorOptions options;
    options.folder = folder / "services";
    options.packagesFolder = folder / "packages";
    return std::make_unique<ServicesSimulator>(options);
}

// The condition is checked before the clock, so one that already holds succeeds even with a limit
// of zero.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool runMainLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    g_main_context_acquire(nullptr);
    // GLib counts in microseconds: a limit of 2000 ms becomes 2,000,000.
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(limit.count()) * 1000;
    // A timer that wakes the loop now and then, so that the deadline is seen even when
    // nothing else happens.
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = condition();
    while (!held && g_get_monotonic_time() < deadline) {
        // TRUE lets the call sleep until some source is ready, which the 20 ms timer guarantees.
        g_main_context_iteration(nullptr, TRUE);
        held = condition();
    }
    // The timer's callback always asks to go on, so it would keep firing in later loops if it were
    // not removed here.
    g_source_remove(tick);
    g_main_context_release(nullptr);
    return held;
}

// Without an output file, standard output is dropped and standard error stays the test's own; with
// one, both are appended to it.
RunningProcess::RunningProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                               const std::filesystem::path& output)
{
    const ArgumentVector argv(executable, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        // posix_spawn leaves the pid undefined when it fails. The fixed value marks that there is
        // no child and lets the file actions be freed before the exception is thrown.
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + executable.string());
    }
}

RunningProcess::~RunningProcess()
{
    stop();
}

void RunningProcess::signal(int number)
{
    // The check matters: kill() with -1 would signal every process this user may signal.
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

// Gives the exit code, or -1 if a signal ended the child. A child that outlasts the limit is
// killed, and the result is empty, as it is when there is no child left to wait for.
std::optional<int> RunningProcess::waitForExit(std::chrono::milliseconds limit)
{
    if (pid_ <= 0) {
        return std::nullopt;
    }
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) {
        stop();
        return std::nullopt;
    }
    // The successful waitpid has collected the child, and the system may reuse its number, so it
    // is forgotten at once.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunningProcess::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

namespace {

bool setImmutable(const std::filesystem::path& folder, bool immutable)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The flags are read first and one bit changed, so that the folder's other attributes survive.
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Quotes a path for the shell. A quote inside closes the text, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string quoted(const std::filesystem::path& path)
{
    std::string text = "'";
    for (char c : path.string()) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

} // namespace

// Root ignores permission bits, so for root the immutable flag is used instead. Setting it can
// fail without an error here; callers ask holds() to find out.
UnwritableFolder::UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder))
{
    std::filesystem::create_directories(folder_);
    if (::geteuid() == 0) {
        immutable_ = setImmutable(folder_, true);
    } else {
        ::chmod(folder_.c_str(), 0555);
    }
}

UnwritableFolder::~UnwritableFolder()
{
    if (immutable_) {
        setImmutable(folder_, false);
    } else {
        ::chmod(folder_.c_str(), 0755);
    }
}

bool UnwritableFolder::holds() const
{
    return ::access(folder_.c_str(), W_OK) != 0;
}

// Has to undo whichever protection the constructor used. For the permission bits, u+w turns 0555
// into 0755, and restoreCommand() turns it back.
std::string UnwritableFolder::liftCommand() const
{
    return immutable_ ? "chattr -i " + quoted(folder_) : "chmod u+w " + quoted(folder_);
}

std::string UnwritableFolder::restoreCommand() const
{
    return immutable_ ? "chattr +i " + quoted(folder_) : "chmod u-w " + quoted(folder_);
}

void copyInstallerForSimulator(const std::filesystem::path& bundle, const ServicesSimulator& simulator,
                               const PlistDictionary& settings)
{
    copyTree(PI_BUILD_DIR "/ProductInstaller.app", bundle);
    trustTheDemoKey(bundle);
    auto plist = readPropertyListDictionary(bundle / "Contents/Info.plist");
    if (!plist) {
        throw std::runtime_error("the copy at " + bundle.string() + " has no readable Info.plist");
    }
    // Paths are appended directly, so the base address has to end with a slash.
    const std::string base = simulator.baseURL();
    PlistDictionary configuration = {
        {"CFBundleName", "Demo Installer"},
        {"PID", "1001"},
        {"GATrackerID", "UA-0000-1"},
        {"InstallApplicationID", "com.folvane.demo"},
        {"InstallApplicationName", "Demo"},
        {"InstallApplicationVersion", "1.0.0"},
        {"LaunchSceneCode", "home"},
        {"AllowedDownloadImmediatelyWhenApplicationLaunch", false},
        {"DownloadApplicationPackageURL", base + "packages/Demo.zip"},
        {"ServiceBaseURL", base},
        {"SideReportBaseURL", base},
        {"RedirectBaseURL", base},
        {"GoogleAnalyticsBaseURL", base},
        {"AnalyticsServerHost", "127.0.0.1:" + std::to_string(simulator.tlsPort())},
        {"TrustedCAFile", simulator.caFile().string()},
    };
    // The caller's settings go in after the defaults and so replace them. Keys of the bundle's own
    // Info.plist that neither names stay as they are.
    for (const auto& [key, value] : settings) {
        configuration[key] = value;
    }
    for (const auto& [key, value] : configuration) {
        (*plist)[key] = value;
    }
    const std::string problem = writePropertyListAtomically(bundle / "Contents/Info.plist", PlistValue(*plist));
    if (!problem.empty()) {
        throw std::runtime_error("cannot configure " + bundle.string() + ": " + problem);
    }
}

void trustTheDemoKey(const std::filesystem::path& bundle)
{
    std::filesystem::copy_file(PI_DEMO_DIR "/ProductInstaller.app/Contents/Resources/spctl-trust.plist",
                               bundle / "Contents/Resources/spctl-trust.plist",
                               std::filesystem::copy_options::overwrite_existing);
}

// Throws on failure, so that a test does not go on with half a bundle.
void copyTree(const std::filesystem::path& source, const std::filesystem::path& target)
{
    std::filesystem::create_directories(target.parent_path());
    const std::error_code error = copyItem(source, target);
    if (error) {
        throw std::runtime_error("cannot copy " + source.string() + " to " + target.string() + ": " + error.message());
    }
}

// For "Demo" this finds "Demo" and "Demo (1)" but not "Demo.zip". A temporary folder that cannot
// be read gives an empty list.
std::vector<std::string> unpackedFoldersLeft(const std::filesystem::path& temporaryFolder,
                                             const std::string& packageStem)
{
    std::vector<std::string> left;
    std::error_code error;
    for (std::filesystem::directory_iterator it(temporaryFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const bool unpacked =
            name == packageStem || name.starts_with(packageStem + " (") || name.starts_with("PKGExtract_");
        if (unpacked && it->is_directory()) {
            left.push_back(name);
        }
    }
    return left;
}

void writeScript(const std::filesystem::path& path, const std::string& body)
{
    writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
}

// A file that does not exist reads as no lines, just like an empty one.
std::vector<std::string> readLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}
