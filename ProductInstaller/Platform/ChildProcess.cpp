#include "ProductInstaller/Platform/ChildProcess.h"

#include "Support/ArgumentVector.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
    bool open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

// A tool gets its three standard descriptors and nothing else of ours: a descriptor that a
// library opened without close-on-exec (a kept-alive socket, say) must not live on in a
// tool, least of all in one that outlives the installer.
void closeInheritedDescriptors(posix_spawn_file_actions_t& actions)
{
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

// A tool starts with the signal state of a fresh process, whatever the calling thread blocks
// and whatever this process ignores: no signal blocked (so it can be interrupted and
// stopped), and a write to a closed pipe ends it (as a pipeline's writer expects).
void resetSignals(posix_spawnattr_t& attributes, short flags)
{
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

int waitForExit(pid_t pid, int* signal)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status) && signal) {
        *signal = WTERMSIG(status);
    }
    return -1;
}

// Feeds standard input and drains standard output at the same time, so that a child that
// writes much before it reads never blocks either side.
void exchange(FileDescriptor& inputPipe, const std::string* input, FileDescriptor& outputPipe, std::string* output)
{
    size_t written = 0;
    char buffer[65536];
    for (;;) {
        const int inputFd = inputPipe.get();
        const int outputFd = outputPipe.get();
        if (inputFd < 0 && outputFd < 0) {
            return;
        }
        pollfd fds[2];
        nfds_t count = 0;
        int inputSlot = -1;
        int outputSlot = -1;
        if (inputFd >= 0) {
            inputSlot = static_cast<int>(count);
            fds[count++] = pollfd{inputFd, POLLOUT, 0};
        }
        if (outputFd >= 0) {
            outputSlot = static_cast<int>(count);
            fds[count++] = pollfd{outputFd, POLLIN, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (inputSlot >= 0 && fds[inputSlot].revents != 0) {
            ssize_t n = 0;
            if (written < input->size()) {
                n = ::write(inputFd, input->data() + written, input->size() - written);
            }
            if (n > 0) {
                written += static_cast<size_t>(n);
            }
            if (written >= input->size() || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                inputPipe.reset();
            }
        }
        if (outputSlot >= 0 && fds[outputSlot].revents != 0) {
            ssize_t n = ::read(outputFd, buffer, sizeof buffer);
            if (n > 0) {
                output->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                outputPipe.reset();
            }
        }
    }
}

} // namespace

std::optional<ProcessResult> runProcess(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                                        const ProcessOptions& options)
{
    if (!tool.is_absolute()) {
        return std::nullopt;
    }
    Pipe input;
    Pipe output;
    const bool capture = options.captureStandardOutput && !options.outputFile;
    if ((options.standardInput && !input.open()) || (capture && !output.open())) {
        return std::nullopt;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.standardInput) {
        posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
    }
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
    }
    if (options.outputFile) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile->c_str(), O_WRONLY | O_APPEND, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (options.discardStandardError) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (options.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
    }
    closeInheritedDescriptors(actions);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    resetSignals(attributes, 0);

    const ArgumentVector argv(tool, arguments);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, tool.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::nullopt;
    }
    input.read.reset();
    output.write.reset();
    // Our ends never block, so that one full pipe cannot stall the other.
    for (int fd : {input.write.get(), output.read.get()}) {
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }

    ProcessResult result;
    // A child that stops reading must not end us with SIGPIPE; writes then fail with EPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    exchange(input.write, options.standardInput ? &*options.standardInput : nullptr, output.read,
             &result.standardOutput);
    // Our ends are closed before the wait even when the exchange stopped early (poll failed),
    // so that a child writing into a full pipe is not waited for forever.
    input.write.reset();
    output.read.reset();
    result.exitStatus = waitForExit(pid, &result.terminationSignal);
    // Drop a SIGPIPE that a failed write raised while it was blocked, then restore the mask.
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

bool launchDetached(const std::filesystem::path& tool, const std::vector<std::string>& arguments)
{
    if (!tool.is_absolute()) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    closeInheritedDescriptors(actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    resetSignals(attributes, POSIX_SPAWN_SETSID);
    const ArgumentVector argv(tool, arguments);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, tool.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    std::thread([pid] { waitForExit(pid, nullptr); }).detach();
    return true;
}
