/*
 * Gives the command-line tools their start-up, error lines and a way to run another program. Error
 * texts pass through printError, which keeps each one to a single line.
 */
#include "tools/Common/ToolProcess.h"

#include "Support/ArgumentVector.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace ToolProcess {

void begin()
{
    // Only character handling is set; the environment's locale is the fallback where C.UTF-8 is
    // not installed.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        std::setlocale(LC_CTYPE, "");
    }
    // A repeated start returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) {
        fail("tool", "the cryptography library cannot start");
        std::exit(1);
    }
}

void printError(std::string_view line)
{
    std::string text(line);
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int fail(std::string_view tool, std::string_view message, int status)
{
    std::string line(tool);
    line += ": ";
    line += message;
    printError(line);
    return status;
}

std::filesystem::path executableDirectory()
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return executable.parent_path();
}

int runAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    const ArgumentVector argv(program, arguments);
    pid_t pid = -1;
    // posix_spawn returns its error instead of setting errno, and does not search PATH.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    // A signal handled by this process can interrupt the wait while the child still runs, so the
    // wait is repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string systemError(const std::filesystem::path& path)
{
    return path.string() + ": " + std::strerror(errno);
}

} // namespace ToolProcess
