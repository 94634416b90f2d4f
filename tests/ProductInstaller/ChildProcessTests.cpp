/*
 * Runs real system tools through runProcess and launchDetached and checks what the child receives
 * and what the caller learns. runProcess waits and returns a result that tests false when the tool
 * could not start, and otherwise holds exit status, signal and captured output. launchDetached
 * only says whether the launch worked, so those tests have the child write a temporary file,
 * rename it to a marker and let waitForFile poll for it. Several checks read /proc and therefore
 * need Linux.
 */
#include "ProductInstaller/Platform/ChildProcess.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// A detached child reports through a file that it moves into place when done.
void waitForFile(const std::filesystem::path& file)
{
    // Gives up after 200 waits of 25 ms, about five seconds, and does not report it; the caller's
    // check of the file's contents has to show the failure.
    for (int i = 0; i < 200 && !std::filesystem::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

TEST(ChildProcess, FeedsStandardInputAndReadsStandardOutputTogether)
{
    // Larger than any pipe buffer in both directions: a sequential write-then-read would block.
    std::string input;
    // The numbered lines differ from each other, so a lost, repeated or swapped piece changes the
    // text and not only its length.
    for (int i = 0; input.size() < 4 * 1024 * 1024; ++i) {
        input += "line " + std::to_string(i) + "\n";
    }
    ProcessOptions options;
    options.standardInput = input;
    options.captureStandardOutput = true;
    auto result = runProcess("/bin/cat", {}, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0);
    EXPECT_EQ(result->standardOutput.size(), input.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 4 MiB each.
    EXPECT_TRUE(result->standardOutput == input);
}

TEST(ChildProcess, ArgumentsReachTheToolUnchanged)
{
    ProcessOptions options;
    options.captureStandardOutput = true;
    // The first argument is printf's format, which it reuses for each of the other five. The empty
    // argument therefore shows as "||", and a shell in between would have expanded "$(echo no)"
    // and "*".
    std::vector<std::string> arguments{"%s|", "a b", "it's; rm -rf /", "$(echo no)", "", "*"};
    auto result = runProcess("/usr/bin/printf", arguments, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->standardOutput, "a b|it's; rm -rf /|$(echo no)||*|");
}

TEST(ChildProcess, ReportsExitStatusAndSignal)
{
    auto failed = runProcess("/bin/sh", {"-c", "exit 3"});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->exitStatus, 3);
    EXPECT_FALSE(failed->succeeded());

    // $$ is the shell's own process id, so the tool itself dies by the signal. The exit status is
    // then -1, which no normal exit can give, and the signal number is kept separately.
    auto killed = runProcess("/bin/sh", {"-c", "kill -9 $$"});
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->exitStatus, -1);
    EXPECT_EQ(killed->terminationSignal, 9);
}

TEST(ChildProcess, AToolThatStopsReadingDoesNotHurtTheCaller)
{
    ProcessOptions options;
    // The tool exits without reading, and 8 MiB do not fit into a pipe, so the writer meets a pipe
    // with no reader. That raises SIGPIPE, whose default action would end the calling process.
    options.standardInput = std::string(8 * 1024 * 1024, 'x');
    auto result = runProcess("/bin/true", {}, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0);
}

TEST(ChildProcess, RunsInTheWorkingFolderAsked)
{
    TemporaryDirectory folder;
    ProcessOptions options;
    options.captureStandardOutput = true;
    options.workingDirectory = folder.path();
    auto result = runProcess("/bin/pwd", {}, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->standardOutput, folder.path().string() + "\n");
}

TEST(ChildProcess, BothOutputsCanGoIntoOneFile)
{
    TemporaryDirectory folder;
    writeFile(folder / "out", "");
    ProcessOptions options;
    options.outputFile = folder / "out";
    auto result = runProcess("/bin/sh", {"-c", "echo to-out; echo to-err >&2; echo again"}, options);
    ASSERT_TRUE(result);
    // The lines stay whole and in order only if both outputs share one file position; two separate
    // positions would write over each other.
    EXPECT_EQ(readFile(folder / "out"), "to-out\nto-err\nagain\n");
}

TEST(ChildProcess, OnlyAbsoluteExistingToolsStart)
{
    // A bare name is refused even where a search of PATH would find the tool. A path that does not
    // exist must be reported to the caller by the detached launch as well.
    EXPECT_FALSE(runProcess("true", {}));
    EXPECT_FALSE(runProcess("/no/such/tool", {}));
    EXPECT_FALSE(launchDetached("sh", {}));
    EXPECT_FALSE(launchDetached("/no/such/tool", {}));
}

TEST(ChildProcess, DetachedLaunchRunsInItsOwnSession)
{
    TemporaryDirectory folder;
    // The path is passed after the script and so becomes its $0, which spares quoting it inside
    // the script. The rename makes the marker appear with its contents complete.
    auto marker = folder / "session";
    // The child writes its process id and its session id (fields 1 and 6 of /proc/PID/stat).
    ASSERT_TRUE(launchDetached("/bin/sh",
                               {"-c", "set -- $(cat /proc/$$/stat); echo \"$1 $6\" > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"",
                                marker.string()}));
    waitForFile(marker);
    long pid = 0;
    long session = 0;
    ASSERT_EQ(std::sscanf(readFile(marker).c_str(), "%ld %ld", &pid, &session), 2);
    EXPECT_EQ(session, pid) << "the child leads a session of its own";
    EXPECT_NE(session, static_cast<long>(::getsid(0)));
}

// A descriptor of ours that was opened without close-on-exec (as libraries' sockets may be).
class InheritableDescriptor {
public:
    explicit InheritableDescriptor(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT, 0600))
    {
    }
    ~InheritableDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    // Negative when the file could not be opened; the destructor then has nothing to close.
    int fd_;
};

TEST(ChildProcess, ToolsGetOnlyTheirStandardDescriptors)
{
    TemporaryDirectory folder;
    InheritableDescriptor held(folder / "held");
    // A number below 3 would be among the standard descriptors the probe expects to find, and a
    // failed open would give -1; neither could reveal a leak.
    ASSERT_GE(held.get(), 3);
    // The shell reports which of our descriptors it has: the three standard ones, the held one.
    const std::string probe = "for fd in 0 1 2 " + std::to_string(held.get()) +
                              "; do if [ -e /proc/$$/fd/$fd ]; then printf '%s ' $fd; fi; done";

    ProcessOptions options;
    options.standardInput = "";
    options.captureStandardOutput = true;
    auto result = runProcess("/bin/sh", {"-c", probe}, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->standardOutput, "0 1 2 ");

    auto marker = folder / "detached";
    // The braces group the loop, so that one redirection collects the output of every printf.
    ASSERT_TRUE(
        launchDetached("/bin/sh", {"-c", "{ " + probe + "; } > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"", marker.string()}));
    waitForFile(marker);
    EXPECT_EQ(readFile(marker), "0 1 2 ");
}

// The signal set of one "Sig…:" line of a process's /proc status.
unsigned long long signalSet(const std::string& status, const std::string& name)
{
    // A line reads "SigBlk:", a tab and 16 hexadecimal digits, so the digits start at the name's
    // length plus 2. A missing line gives all bits set, which makes the checks for zero fail
    // instead of pass.
    auto line = status.find(name + ":\t");
    return line == std::string::npos ? ~0ull : std::stoull(status.substr(line + name.size() + 2, 16), nullptr, 16);
}

TEST(ChildProcess, ToolsStartWithNoSignalBlockedAndBrokenPipesFatal)
{
    // A caller on a thread that blocks signals, in a process that ignores SIGPIPE.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigset_t previousMask;
    // Blocked and ignored signals both survive exec, so a tool would inherit this state unless the
    // launch resets it.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousPipe {};
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previousPipe), 0);

    ProcessOptions options;
    options.captureStandardOutput = true;
    auto result = runProcess("/bin/cat", {"/proc/self/status"}, options);
    TemporaryDirectory folder;
    auto marker = folder / "detached";
    const bool launched =
        launchDetached("/bin/sh", {"-c", "cat /proc/self/status > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"", marker.string()});
    if (launched) {
        waitForFile(marker);
    }

    // The caller's state is restored before any check on the results: a failing ASSERT returns at
    // once and would leave the altered signals to the tests that follow.
    sigaction(SIGPIPE, &previousPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    ASSERT_TRUE(result);
    ASSERT_TRUE(launched);
    // Signal n has bit n - 1 in these sets: SIGPIPE is 13 on Linux, which gives 0x1000.
    const unsigned long long pipeBit = 1ull << (SIGPIPE - 1);
    for (const std::string& status : {result->standardOutput, readFile(marker)}) {
        EXPECT_EQ(signalSet(status, "SigBlk"), 0u) << status;
        // Only the SIGPIPE bit is checked, so other signals ignored by whatever started the tests
        // do not matter here.
        EXPECT_EQ(signalSet(status, "SigIgn") & pipeBit, 0u) << status;
    }
}

} // namespace
