// services-simulator: the maker's services on 127.0.0.1, for the demo and for people.
//
//   services-simulator [--tls-port N] [--tls-credentials DIR] [--packages DIR] [--set NAME=VALUE]... PORT FOLDER
//   services-simulator --make-tls-credentials DIR
//
// Serves plain HTTP on PORT and the analytics endpoint over TLS on --tls-port (8106 unless
// given; 0 takes a free port, as PORT 0 does), with the certificate of --tls-credentials (a
// folder that --make-tls-credentials wrote) or else with one made for this run. FOLDER
// receives requests.jsonl, reports/, analytics-events.jsonl and the CA certificate ca.pem that
// clients trust. Switches can be set at start with --set and changed while running through
// POST /control/switches. Runs until interrupted (SIGINT or SIGTERM).
//
// --make-tls-credentials makes a certificate authority and a server certificate it signed,
// valid for ten years, writes them into DIR (ca.pem, server-certificate.pem, server-key.pem;
// the authority's key is not kept) and ends: the demo's build step.

#include "demo/services/ServicesSimulator.h"
#include "demo/services/TlsCredentials.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>

namespace {

void printUsage(std::ostream& stream)
{
    stream << "usage: services-simulator [--tls-port N] [--tls-credentials DIR] [--packages DIR] [--set NAME=VALUE]... "
              "PORT FOLDER\n"
              "       services-simulator --make-tls-credentials DIR\n"
              "switches (NAME=VALUE):\n";
    const nlohmann::json defaults = SimulatorSwitches().toJson();
    for (auto entry = defaults.begin(); entry != defaults.end(); ++entry) {
        stream << "  " << entry.key() << " (default " << entry.value().dump() << ")\n";
    }
}

std::optional<int> portNumber(const std::string& text)
{
    try {
        size_t used = 0;
        int port = std::stoi(text, &used);
        if (used == text.size() && port >= 0 && port <= 65535) {
            return port;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

int fail(const std::string& message)
{
    std::cerr << "services-simulator: " << message << "\n";
    return 1;
}

int makeTlsCredentials(const std::filesystem::path& folder)
{
    constexpr long tenYears = 3650;
    std::string failure;
    auto credentials = TlsCredentials::generate(failure, tenYears);
    if (!credentials) {
        return fail("cannot make the TLS certificates: " + failure);
    }
    if (auto written = credentials->write(folder); !written.empty()) {
        return fail(written);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    SimulatorOptions options;
    options.tlsPort = 8106;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            printUsage(std::cout);
            return 0;
        } else if (argument == "--make-tls-credentials" && argc == 3) {
            return makeTlsCredentials(argv[++i]);
        } else if (argument == "--tls-credentials" && hasValue) {
            options.credentialsFolder = std::filesystem::absolute(argv[++i]);
        } else if (argument == "--tls-port" && hasValue) {
            auto port = portNumber(argv[++i]);
            if (!port) {
                return fail("--tls-port takes a port number");
            }
            options.tlsPort = *port;
        } else if (argument == "--packages" && hasValue) {
            options.packagesFolder = argv[++i];
        } else if (argument == "--set" && hasValue) {
            if (auto error = options.switches.applyAssignment(argv[++i]); !error.empty()) {
                return fail(error);
            }
        } else if (argument.starts_with("--")) {
            printUsage(std::cerr);
            return 1;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        printUsage(std::cerr);
        return 1;
    }
    auto port = portNumber(positional[0]);
    if (!port) {
        return fail("PORT is a port number");
    }
    options.port = *port;
    options.folder = std::filesystem::absolute(positional[1]);

    // The signals are taken by this thread alone; the server threads inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    ServicesSimulator simulator(options);
    if (auto error = simulator.start(); !error.empty()) {
        return fail(error);
    }
    std::cout << "services-simulator: serving " << simulator.baseURL() << " and " << simulator.tlsBaseURL() << "\n"
              << "services-simulator: folder " << simulator.folder().string() << ", packages from "
              << simulator.packagesFolder().string() << ", CA certificate " << simulator.caFile().string() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    simulator.stop();
    std::cout << "services-simulator: stopped" << std::endl;
    return 0;
}
