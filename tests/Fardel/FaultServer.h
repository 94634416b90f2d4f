#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// An HTTP/1.1 server on 127.0.0.1 whose every answer a test scripts, faults included: cut a
// body after N bytes, close without answering, stall, send a body without a length, throttle
// one connection, hold a body back until the test lets it go. It reads the request head
// exactly as sent ("Range: Bytes=…" included) and records every request.
class FaultServer {
public:
    struct Request {
        std::size_t index = 0;      // 0, 1, 2, … in order of arrival
        std::size_t connection = 0; // which connection carried it
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers; // names lower-cased
        std::optional<std::string> header(const std::string& lowerCaseName) const;
    };

    // Lets bodies wait until the test opens it (or the server stops).
    class Gate {
    public:
        void open();
        bool isOpen();
        // Waits until the gate opens; false when the server stopped first.
        bool wait(const std::atomic<bool>& stopping);

    private:
        std::mutex mutex_;
        std::condition_variable opened_;
        bool open_ = false;
    };

    struct Reply {
        static Reply with(int status, std::string body)
        {
            Reply reply;
            reply.status = status;
            reply.body = std::move(body);
            return reply;
        }

        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // false: no Content-Length, the body ends when the connection closes.
        bool sendContentLength = true;
        // The Content-Length sent instead of the body's size (a short body, say).
        std::optional<std::uint64_t> announcedLength;
        // Close the connection after this many body bytes.
        std::optional<std::size_t> cutAfter;
        // Close without answering at all.
        bool closeWithoutAnswer = false;
        // Wait before the body; and hold it until the gate opens.
        double stallSeconds = 0;
        std::shared_ptr<Gate> gate;
        // After the body: the answer does not end (no close, no next request) until this opens.
        std::shared_ptr<Gate> endGate;
        // Send the body at most this fast.
        std::size_t bytesPerSecond = 0;
    };

    using Handler = std::function<Reply(const Request&)>;

    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    // Replaces the handler for the requests that arrive from now on.
    void setHandler(Handler handler);
    void start();
    void stop();

    std::string url(const std::string& path) const; // "http://127.0.0.1:PORT" + path
    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& method, const std::string& path) const;

private:
    void acceptLoop();
    void serve(int fd, std::size_t connection);
    bool sendAll(int fd, const char* data, std::size_t size, std::size_t bytesPerSecond);
    void pause(double seconds);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<std::thread> connections_;
    std::vector<int> openSockets_;
    std::size_t connectionCount_ = 0;
};

// The same resource as an ordinary static-file server serves it: HEAD, GET, one byte range
// ("bytes=" in any case) with 206 and Content-Range, If-Range against the entity tag (a value
// in quotes) or the Last-Modified date (any other value): the whole body when it differs. Like
// such a server it sends a strong entity tag unless told otherwise (and, as every answer of
// the FaultServer does, the Date).
inline constexpr char servedEntityTag[] = "\"served-1\"";

struct ServedFile {
    std::string content;
    bool acceptRanges = true;  // send "Accept-Ranges: bytes"
    bool honourRanges = true;  // false: every GET gets the whole body with 200
    bool honourIfRange = true; // false: ranges are served whatever If-Range says
    std::optional<std::string> entityTag = servedEntityTag;
    std::optional<std::string> lastModified;
    std::optional<std::string> contentDisposition;
    bool sendContentLength = true;
    int headStatus = 200;

    FaultServer::Reply reply(const FaultServer::Request& request) const;
};

// The byte range a request asks for ("Bytes=a-b" or "bytes=a-"), if any.
struct RequestedRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
};
std::optional<RequestedRange> requestedRange(const FaultServer::Request& request);

// Deterministic content of the given size.
std::string patternedContent(std::size_t size, unsigned seed = 1);
