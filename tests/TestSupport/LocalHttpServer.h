#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An in-process HTTP server on 127.0.0.1 with a free port, for tests. Register handlers on
// `server()` before `start()`; every request that arrives is recorded.
class LocalHttpServer {
public:
    struct Received {
        std::string method;
        std::string path;
        std::string query; // as received, without "?"
        std::multimap<std::string, std::string> headers;
        std::string body;
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& server() { return server_; }
    void start();
    void stop();

    int port() const { return port_; }
    std::string baseURL() const; // "http://127.0.0.1:PORT/"

    std::vector<Received> received() const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};
