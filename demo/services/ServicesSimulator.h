#pragma once

#include "demo/services/SimulatorSwitches.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct SimulatorOptions {
    // Where the simulator keeps what it writes: the request log, the report bodies, the
    // analytics events and the TLS certificates. Made when missing.
    std::filesystem::path folder;
    // Where the package files lie; empty means `folder`/packages (made when missing).
    std::filesystem::path packagesFolder;
    // A folder of TLS credentials to serve with (ca.pem, server-certificate.pem,
    // server-key.pem, see TlsCredentials); empty means new ones made for this run.
    std::filesystem::path credentialsFolder;
    int port = 0;    // plain HTTP; 0 takes a free port
    int tlsPort = 0; // the analytics endpoint over TLS; 0 takes a free port
    SimulatorSwitches switches;
};

// The maker's services on 127.0.0.1, for the demo and the tests.
//
// Plain HTTP on `port()`:
//   GET  rest/v2/downloader/runtime/          the runtime service (XML answer naming the packages here)
//   GET  packages/NAME, packages/arm/NAME     package files from the packages folder, with byte ranges
//   POST rest/v2/downloader/track             the install report (each body stored in reports/)
//   POST project/314/interface/api/50381      the start-up side request
//   GET  collect                              Google Analytics hits
//   GET  pages/banner                         the promotional page, which speaks the installer's page bridge
//   GET  pages/NAME, go.php                   small HTML pages (post-install page, page addresses)
//   GET  control/switches                     the current switches as JSON
//   POST control/switches                     changes switches (a JSON object of the ones to change)
//   POST control/reset                        back to the switches the simulator started with
// TLS on `tlsPort()`:
//   POST sa?project=UA_Vaz_Web                analytics batches (events appended to analytics-events.jsonl)
//
// Every request is appended as one JSON line to requests.jsonl: time, server ("http" or
// "tls"), method, path, query (as sent), headers, body_size, status, and what the simulator
// did with it ("stored", "events", "body_sent", "cut", "error"). The line is written before
// the answer is complete, so a client that has its answer finds its line.
class ServicesSimulator {
public:
    explicit ServicesSimulator(SimulatorOptions options);
    ~ServicesSimulator();
    ServicesSimulator(const ServicesSimulator&) = delete;
    ServicesSimulator& operator=(const ServicesSimulator&) = delete;

    // Prepares the folder, makes (or reads) the certificates and writes the authority's and
    // the server's into the folder, listens on both ports and serves on threads of its own.
    // Returns an empty text, or what went wrong.
    std::string start();
    // Stops serving; requests in progress are cut. Also done by the destructor.
    void stop();

    int port() const;
    int tlsPort() const;
    std::string baseURL() const;    // "http://127.0.0.1:PORT/"
    std::string tlsBaseURL() const; // "https://127.0.0.1:TLSPORT/"

    const std::filesystem::path& folder() const;
    std::filesystem::path packagesFolder() const;
    std::filesystem::path caFile() const;                // folder/ca.pem
    std::filesystem::path serverCertificateFile() const; // folder/server-certificate.pem
    std::filesystem::path requestLogFile() const;        // folder/requests.jsonl
    std::filesystem::path reportsFolder() const;         // folder/reports
    std::filesystem::path analyticsEventsFile() const;   // folder/analytics-events.jsonl

    SimulatorSwitches switches() const;
    void setSwitches(const SimulatorSwitches& switches);

    // The request log entries of this run, in the order the answers completed.
    std::vector<nlohmann::json> requests() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
