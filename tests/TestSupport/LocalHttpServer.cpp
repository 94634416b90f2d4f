/*
 * Runs an httplib server on a thread of its own and copies each request into a list that tests
 * read through received(). The list is locked, as httplib's threads fill it while the test's
 * thread reads.
 */
#include "tests/TestSupport/LocalHttpServer.h"

#include <chrono>
#include <stdexcept>

LocalHttpServer::LocalHttpServer()
{
    // Recorded after the handler and before the answer is written, so that a client holding
    // its answer always finds its request recorded.
    server_.set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        Received entry{request.method, request.path, {}, {}, request.body};
        // httplib's path lacks the query, so it is cut from the raw target: "/a?x=1" gives "x=1".
        auto question = request.target.find('?');
        if (question != std::string::npos) {
            entry.query = request.target.substr(question + 1);
        }
        for (const auto& [name, value] : request.headers) {
            entry.headers.emplace(name, value);
        }
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(entry));
    });
}

LocalHttpServer::~LocalHttpServer()
{
    stop();
}

void LocalHttpServer::start()
{
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("cannot bind a test server on 127.0.0.1");
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Returning only once the server runs lets a stop() right after start() take effect, so that
    // its join ends.
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LocalHttpServer::stop()
{
    // Makes a second stop, or one without a start, do nothing.
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string LocalHttpServer::baseURL() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<LocalHttpServer::Received> LocalHttpServer::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}
