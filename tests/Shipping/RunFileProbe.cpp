// The installer of a bundle that the tests pack into a .run file: it records what it was started
// with into files named RUN_PROBE_RECORD.<what> (its arguments and its environment, each entry
// ended by a NUL byte; its folder; its process number; its executable) and then does what
// RUN_PROBE_DO says:
//   exit:N          ends with status N
//   wait            writes RUN_PROBE_RECORD.waiting and waits for SIGINT, SIGTERM or SIGHUP,
//                   records it in RUN_PROBE_RECORD.signal and ends with status 9
//   leave-running   starts a copy of itself that runs until RUN_PROBE_RECORD.release exists,
//                   and ends with status 0

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern char** environ;

namespace {

std::string record(const char* what)
{
    return std::string(std::getenv("RUN_PROBE_RECORD")) + "." + what;
}

void write(const char* what, const std::string& text)
{
    std::ofstream(record(what), std::ios::binary) << text;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("RUN_PROBE_RECORD") == nullptr) {
        return 2;
    }
    const std::string action = std::getenv("RUN_PROBE_DO") != nullptr ? std::getenv("RUN_PROBE_DO") : "";
    const std::string self = [] {
        char path[4096] = {};
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
        return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
    }();
    if (action == "linger") {
        while (::access(record("release").c_str(), F_OK) != 0) {
            ::usleep(20 * 1000);
        }
        return 0;
    }

    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        arguments += std::string(argv[i]) + '\0';
    }
    write("arguments", arguments);
    std::string environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment += std::string(*entry) + '\0';
    }
    write("environment", environment);
    char folder[4096] = {};
    write("folder", ::getcwd(folder, sizeof folder) != nullptr ? folder : "");
    write("pid", std::to_string(::getpid()));
    write("executable", self);

    if (action.starts_with("exit:")) {
        return std::atoi(action.c_str() + 5);
    }
    if (action == "wait") {
        sigset_t signals;
        sigemptyset(&signals);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&signals, signal);
        }
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        write("waiting", "");
        int received = 0;
        sigwait(&signals, &received);
        write("signal", std::to_string(received));
        return 9;
    }
    if (action == "leave-running") {
        if (::fork() == 0) {
            ::setenv("RUN_PROBE_DO", "linger", 1);
            ::execl(self.c_str(), self.c_str(), nullptr);
            ::_exit(127);
        }
        return 0;
    }
    return 1;
}
