/*
 * Runs the simulator as a separate program and checks its command line, its exit statuses and the
 * services it offers. Tests that need it to keep running start it through RunningSimulator, read
 * the addresses from its first line of output, send requests, and then end it with SIGTERM. Tests
 * that expect it to exit by itself use runProcess and look at the status. Ports are given as 0
 * where the system may choose, which keeps tests from clashing.
 */
#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/ArgumentVector.h"
#include "Support/HttpClient.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const std::filesystem::path simulatorProgram = PI_DEMO_DIR "/services-simulator";

// The simulator program running in the background, its standard output read line by line.
class RunningSimulator {
public:
    // Joins the child's standard output to a pipe whose other end is read here. A failed pipe or
    // spawn is not reported; it shows as an empty first line.
    explicit RunningSimulator(const std::vector<std::string>& arguments)
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        // The child has no use for the reading end.
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        const ArgumentVector argv(simulatorProgram, arguments);
        if (posix_spawn(&pid_, simulatorProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            // The pid is unspecified after a failed spawn, so it is put back to the value that
            // means no child.
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        // This process has just closed its copy of the writing end. If it kept one, reading would
        // never come to an end after the child exits.
        output_ = ::fdopen(pipeEnds[0], "r");
    }

    ~RunningSimulator()
    {
        // Reached with a live child when a failed assertion left the test before terminate. The
        // check matters because kill with a pid of -1 addresses every process it may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            stop();
        }
        if (output_) {
            std::fclose(output_);
        }
    }

    // The next line of standard output; empty at its end.
    std::string line()
    {
        // The line keeps its newline, and one of more than 4095 characters comes in several
        // pieces.
        char buffer[4096];
        if (!output_ || !std::fgets(buffer, sizeof buffer, output_)) {
            return {};
        }
        return buffer;
    }

    // Sends SIGTERM and returns the exit status.
    int terminate()
    {
        ::kill(pid_, SIGTERM);
        return stop();
    }

private:
    // Waits for the child to end and reaps it. The result is -1 if a signal ended it, so a 0 from
    // terminate shows that the program handled SIGTERM and exited by itself.
    int stop()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // -1 before a successful start and again once the child is reaped, so it is not signalled or
    // waited for twice.
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

HttpResult get(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    return performHttpRequest(request);
}

TEST(SimulatorProgram, ServesUntilTerminatedWithTheSwitchesOfItsCommandLine)
{
    TemporaryDirectory folder;
    writeFile(folder / "packages" / "Demo.dmg", "image");
    RunningSimulator program({"--tls-port", "0", "--packages", (folder / "packages").string(), "--set",
                              "runtime_package=Demo.dmg", "--set", "runtime_indented=true", "0",
                              (folder / "services").string()});
    // Blocks until the program prints its addresses, the only place to learn the ports chosen for
    // the two zeros.
    const std::string first = program.line();
    // Holds iterators into the line, which is why the line is kept in a variable of its own.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(first, match,
                                  std::regex(R"(http://127\.0\.0\.1:([0-9]+)/ and https://127\.0\.0\.1:([0-9]+)/)")))
        << first;
    const std::string base = "http://127.0.0.1:" + match[1].str() + "/";
    const std::string tlsBase = "https://127.0.0.1:" + match[2].str() + "/";

    auto runtime = get(base + "rest/v2/downloader/runtime/?client_sign=A&vaz=1&product_id=1&platform=mac_x86");
    ASSERT_TRUE(runtime.response);
    // The line break and four spaces come from runtime_indented, the file name from
    // runtime_package, so both settings are seen to take effect.
    EXPECT_NE(runtime.response->body.find("\n    <download_url>" + base + "packages/Demo.dmg</download_url>"),
              std::string::npos)
        << runtime.response->body;
    auto package = get(base + "packages/Demo.dmg");
    ASSERT_TRUE(package.response);
    EXPECT_EQ(package.response->body, "image");

    HttpRequest analytics;
    analytics.method = "POST";
    analytics.url = tlsBase + "sa?project=UA_Vaz_Web";
    // A form without data_list is refused, and the 400 is enough to show that the TLS endpoint was
    // reached and its certificate accepted.
    analytics.body = "gzip=0";
    analytics.extraCAFile = folder / "services" / "ca.pem";
    auto refused = performHttpRequest(analytics);
    ASSERT_TRUE(refused.response) << refused.failure->message;
    EXPECT_EQ(refused.response->statusCode, 400);

    EXPECT_EQ(program.terminate(), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "services" / "requests.jsonl"));
}

TEST(SimulatorProgram, ServesTlsWithTheCredentialsMadeBeforehand)
{
    TemporaryDirectory folder;
    const auto credentials = folder / "tls";
    auto made = runProcess(simulatorProgram, {"--make-tls-credentials", credentials.string()});
    ASSERT_TRUE(made);
    ASSERT_EQ(made->exitStatus, 0);
    struct stat key {};
    ASSERT_EQ(::stat((credentials / "server-key.pem").c_str(), &key), 0);
    // The mask drops the file type bits and leaves only the permissions.
    EXPECT_EQ(key.st_mode & 0777, 0600u) << "the server key is its owner's alone";

    RunningSimulator program(
        {"--tls-port", "0", "--tls-credentials", credentials.string(), "0", (folder / "services").string()});
    const std::string first = program.line();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(first, match, std::regex(R"(https://127\.0\.0\.1:([0-9]+)/)"))) << first;
    // The simulator's own folder has to offer the same authority, since clients look for it there.
    EXPECT_EQ(readFile(folder / "services/ca.pem"), readFile(credentials / "ca.pem"));

    // A client that trusts the authority made beforehand reaches the endpoint; one that trusts
    // another authority does not.
    HttpRequest analytics;
    analytics.method = "POST";
    analytics.url = "https://127.0.0.1:" + match[1].str() + "/sa?project=UA_Vaz_Web";
    analytics.body = "gzip=0";
    analytics.extraCAFile = credentials / "ca.pem";
    auto trusted = performHttpRequest(analytics);
    ASSERT_TRUE(trusted.response) << trusted.failure->message;
    EXPECT_EQ(trusted.response->statusCode, 400);

    ASSERT_EQ(runProcess(simulatorProgram, {"--make-tls-credentials", (folder / "other").string()})->exitStatus, 0);
    // Nothing but the trusted authority changes from the request that worked, so the failure must
    // come from the certificate.
    analytics.extraCAFile = folder / "other/ca.pem";
    EXPECT_FALSE(performHttpRequest(analytics).response) << "a certificate of another authority";
    EXPECT_EQ(program.terminate(), 0);
}

TEST(SimulatorProgram, RefusesABadCommandLine)
{
    TemporaryDirectory folder;
    const std::string services = (folder / "services").string();
    // Each row breaks one thing: missing or extra arguments, a port that is no number or above
    // 65535, an unknown switch or a value of the wrong type, an unknown option, a missing folder,
    // or an option without its value.
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"0"},
        {"port", services},
        {"70000", services},
        {"--set", "no_such_switch=1", "0", services},
        {"--set", "runtime_status=abc", "0", services},
        {"--tls-port", "x", "0", services},
        {"--unknown", "0", services},
        {"0", services, "extra"},
        {"--packages", (folder / "missing").string(), "0", services},
        {"--tls-credentials", (folder / "missing").string(), "0", services},
        {"--make-tls-credentials"},
    };
    for (const auto& arguments : commandLines) {
        ProcessOptions options;
        options.captureStandardOutput = true;
        options.discardStandardError = true;
        auto result = runProcess(simulatorProgram, arguments, options);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 1) << ::testing::PrintToString(arguments);
    }
}

TEST(SimulatorProgram, FailsWhenItsPortIsTaken)
{
    TemporaryDirectory folder;
    SimulatorOptions options;
    options.folder = folder / "first";
    ServicesSimulator running(options);
    ASSERT_EQ(running.start(), "");
    // Each row takes one port of the running simulator and leaves the other to the system, so only
    // the taken one can make the start fail. The second folder keeps the two from sharing files.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--tls-port", "0", std::to_string(running.port()),
                                                (folder / "second").string()},
                                               {"--tls-port", std::to_string(running.tlsPort()), "0",
                                                (folder / "second").string()}}) {
        ProcessOptions quiet;
        quiet.discardStandardError = true;
        auto result = runProcess(simulatorProgram, arguments, quiet);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 1);
    }
}

TEST(SimulatorProgram, PrintsItsSwitchesOnRequest)
{
    ProcessOptions options;
    options.captureStandardOutput = true;
    auto result = runProcess(simulatorProgram, {"--help"}, options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0);
    // The names come from the switches themselves, so a switch that is added without a help line
    // fails here.
    const nlohmann::json switches = SimulatorSwitches().toJson();
    for (auto entry = switches.begin(); entry != switches.end(); ++entry) {
        // The spaces around the name keep it from matching inside a longer one.
        EXPECT_NE(result->standardOutput.find("  " + entry.key() + " "), std::string::npos) << entry.key();
    }
}

} // namespace
