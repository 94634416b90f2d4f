/*
 * Answers HTTP requests on the loopback address with replies that a test's handler makes up,
 * including stalled, throttled, cut and missing ones. An accepting thread starts one thread per
 * connection, which parses each request, records it, calls the handler and sends the reply as its
 * fields direct. The request log, the handler and the open sockets are shared under one mutex, and
 * a stopping flag ends every wait within a short time. Set the handler before starting, since
 * requests without one get a 404, and ask for an address only after starting. The helpers at the
 * end parse Range headers, serve a file with range and validator rules, and generate repeatable
 * content.
 */
#include "tests/Fardel/FaultServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string httpDate(std::time_t when)
{
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

std::string lowerCased(std::string text)
{
    // Goes through unsigned char because tolower is undefined for negative values, which a plain
    // char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    // Text of nothing but whitespace gives an empty string. Otherwise " a b " has its first kept
    // character at 1 and its last at 3, so 3 - 1 + 1 = 3 characters remain.
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// The name must be given in lower case, because serve() stores the names that way and the lookup
// is exact.
std::optional<std::string> FaultServer::Request::header(const std::string& lowerCaseName) const
{
    auto found = headers.find(lowerCaseName);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A gate never closes again, so anyone who comes to wait later passes straight through.
void FaultServer::Gate::open()
{
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

bool FaultServer::Gate::isOpen()
{
    std::lock_guard lock(mutex_);
    return open_;
}

// Returns true once the gate is open and false if the server stops first. Stopping does not notify
// this condition variable, so the wait wakes every 20 ms to look at the flag.
bool FaultServer::Gate::wait(const std::atomic<bool>& stopping)
{
    std::unique_lock lock(mutex_);
    while (!open_) {
        if (stopping) {
            return false;
        }
        opened_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

FaultServer::FaultServer() = default;

FaultServer::~FaultServer()
{
    stop();
}

void FaultServer::setHandler(Handler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Port 0 lets the system pick a free port, which getsockname then reads back for url(). Tests
// running at the same time therefore do not collide.
void FaultServer::start()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Does nothing if the server never started or has already stopped. The accepting thread is joined
// first, so that no connection can be added while the others are being ended.
void FaultServer::stop()
{
    if (!acceptor_.joinable()) {
        return;
    }
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // Shutting a socket down wakes a thread blocked in recv or send. Closing is left to
        // serve(), which owns the descriptor.
        for (int fd : openSockets_) {
            ::shutdown(fd, SHUT_RDWR);
        }
        threads.swap(connections_);
    }
    // Joined without the lock: each serve() takes the mutex at its end to remove its socket, and
    // would otherwise wait forever.
    for (auto& thread : threads) {
        thread.join();
    }
}

std::string FaultServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy, because connection threads may append to the log at any moment.
std::vector<FaultServer::Request> FaultServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FaultServer::Request> FaultServer::requests(const std::string& method, const std::string& path) const
{
    std::vector<Request> matching;
    // requests() takes the mutex itself, so this method must not hold it around the call.
    for (auto& request : requests()) {
        if (request.method == method && request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

void FaultServer::acceptLoop()
{
    for (;;) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms limit lets the loop notice the stopping flag even when nobody connects.
        int ready = ::poll(&waiting, 1, 50);
        if (stopping_) {
            return;
        }
        if (ready <= 0) {
            continue;
        }
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Socket and thread are registered under one lock, so stop() finds either both or neither.
        std::lock_guard lock(mutex_);
        openSockets_.push_back(fd);
        std::size_t connection = connectionCount_++;
        connections_.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void FaultServer::pause(double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool FaultServer::sendAll(int fd, const char* data, std::size_t size, std::size_t bytesPerSecond)
{
    // A throttled body goes out in about 50 pieces a second: at 1,000,000 bytes per second that is
    // 20,000 bytes and then a pause of 0.02 s. Rates below 50 still send one byte at a time.
    const std::size_t piece = bytesPerSecond > 0 ? std::max<std::size_t>(bytesPerSecond / 50, 1) : 64 * 1024;
    std::size_t done = 0;
    while (done < size) {
        if (stopping_) {
            return false;
        }
        std::size_t count = std::min(piece, size - done);
        // Without MSG_NOSIGNAL, a client that is killed in mid-transfer could end the test process
        // with SIGPIPE.
        ssize_t n = ::send(fd, data + done, count, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
        if (bytesPerSecond > 0) {
            pause(static_cast<double>(n) / static_cast<double>(bytesPerSecond));
        }
    }
    return true;
}

// Handles the requests of one connection in turn until the client leaves, the server stops or a
// reply calls for closing. Leaving the loop by any path leads to the cleanup at the end.
void FaultServer::serve(int fd, std::size_t connection)
{
    // Lives across requests, because one recv may bring the start of the next. Request bodies are
    // not read, so only requests without one can be served.
    std::string buffer;
    char chunk[8192];
    bool keepOpen = true;
    while (keepOpen && !stopping_) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                keepOpen = false;
                break;
            }
            buffer.append(chunk, static_cast<size_t>(n));
        }
        if (!keepOpen) {
            break;
        }
        std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);

        Request request;
        request.connection = connection;
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t firstSpace = requestLine.find(' ');
        size_t secondSpace = requestLine.find(' ', firstSpace + 1);
        request.method = requestLine.substr(0, firstSpace);
        std::string target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        // The query is dropped, so a test finds the request by its bare path.
        request.path = target.substr(0, target.find('?'));
        size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (position < head.size()) {
            size_t next = head.find("\r\n", position);
            if (next == std::string::npos) {
                next = head.size();
            }
            std::string line = head.substr(position, next - position);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                // A header sent twice keeps its later value.
                request.headers[lowerCased(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
            }
            position = next + 2;
        }
        {
            // Recorded before the handler runs, so a test can see a request whose reply is still
            // held at a gate.
            std::lock_guard lock(mutex_);
            request.index = requests_.size();
            requests_.push_back(request);
        }

        // Called on a copy and outside the lock, so a slow handler does not hold up other
        // connections and may itself ask for the requests.
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        Reply reply = handler ? handler(request) : Reply::with(404, "not found");
        if (reply.closeWithoutAnswer) {
            break;
        }
        std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        bool dated = false;
        for (const auto& [name, value] : reply.headers) {
            text += name + ": " + value + "\r\n";
            dated = dated || lowerCased(name) == "date";
        }
        if (!dated) {
            text += "Date: " + httpDate(std::time(nullptr)) + "\r\n"; // as every server sends it
        }
        bool closeAfterwards = false;
        for (const auto& [name, value] : reply.headers) {
            closeAfterwards = closeAfterwards || (lowerCased(name) == "connection" && lowerCased(value) == "close");
        }
        const bool delimitedByClose = !reply.sendContentLength;
        if (!delimitedByClose) {
            // The announced length may deliberately differ from the body's, which makes the client
            // see a short or overlong answer.
            text += "Content-Length: " + std::to_string(reply.announcedLength.value_or(reply.body.size())) + "\r\n";
        } else {
            text += "Connection: close\r\n";
        }
        text += "\r\n";
        if (!sendAll(fd, text.data(), text.size(), 0)) {
            break;
        }
        // A HEAD reply ends with its headers, so stalls, gates and cuts do not apply to it.
        if (request.method == "HEAD") {
            if (delimitedByClose || closeAfterwards) {
                break;
            }
            continue;
        }
        if (reply.stallSeconds > 0) {
            pause(reply.stallSeconds);
        }
        if (reply.gate && !reply.gate->wait(stopping_)) {
            break;
        }
        std::size_t bodySize = reply.body.size();
        bool cut = false;
        // The Content-Length already sent still names the full size, so a cut body followed by the
        // close looks like a lost connection.
        if (reply.cutAfter && *reply.cutAfter < bodySize) {
            bodySize = *reply.cutAfter;
            cut = true;
        }
        if (!sendAll(fd, reply.body.data(), bodySize, reply.bytesPerSecond)) {
            break;
        }
        if (reply.endGate && !reply.endGate->wait(stopping_)) {
            break;
        }
        // After a body that does not match its announced length, the client could not tell where
        // the next reply begins, so the connection cannot be reused.
        if (cut || delimitedByClose || closeAfterwards ||
            (reply.announcedLength && *reply.announcedLength != reply.body.size())) {
            break;
        }
    }
    {
        // Removed before the close below. The system may reuse the number at once, and stop()
        // would then shut down a stranger's socket.
        std::lock_guard lock(mutex_);
        std::erase(openSockets_, fd);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// "bytes=100-" gives first 100 and no last. A suffix range such as "bytes=-500" yields nothing, so
// the caller treats it as a request without a range.
std::optional<RequestedRange> requestedRange(const FaultServer::Request& request)
{
    auto header = request.header("range");
    if (!header) {
        return std::nullopt;
    }
    std::string text = lowerCased(*header);
    if (!text.starts_with("bytes=")) {
        return std::nullopt;
    }
    text.erase(0, 6);
    size_t dash = text.find('-');
    if (dash == std::string::npos || dash == 0) {
        return std::nullopt;
    }
    RequestedRange range;
    range.first = std::stoull(text.substr(0, dash));
    if (dash + 1 < text.size()) {
        range.last = std::stoull(text.substr(dash + 1));
    }
    return range;
}

// HEAD gets headers only, a GET without a usable range the whole content, and any other a 206 or
// 416.
FaultServer::Reply ServedFile::reply(const FaultServer::Request& request) const
{
    FaultServer::Reply reply;
    reply.sendContentLength = sendContentLength;
    if (acceptRanges) {
        reply.headers.emplace_back("Accept-Ranges", "bytes");
    }
    if (entityTag) {
        reply.headers.emplace_back("ETag", *entityTag);
    }
    if (lastModified) {
        reply.headers.emplace_back("Last-Modified", *lastModified);
    }
    if (contentDisposition) {
        reply.headers.emplace_back("Content-Disposition", *contentDisposition);
    }
    if (request.method == "HEAD") {
        reply.status = headStatus;
        if (headStatus == 200) {
            reply.announcedLength = content.size();
        } else {
            reply.announcedLength = 0;
        }
        return reply;
    }
    auto range = honourRanges ? requestedRange(request) : std::nullopt;
    if (auto condition = request.header("if-range"); range && condition && honourIfRange) {
        // A value starting with a quote is compared with the entity tag, anything else with the
        // modification date, both as exact text. A validator the file does not have counts as
        // changed.
        const auto& current = condition->starts_with("\"") ? entityTag : lastModified;
        if (!current || *condition != *current) {
            range.reset(); // the entity changed: the whole body
        }
    }
    if (!range) {
        reply.body = content;
        return reply;
    }
    std::uint64_t size = content.size();
    // An end beyond the content is clamped: 90-200 of 100 bytes becomes 90-99, ten bytes. For
    // empty content size - 1 wraps around, but first >= size then always holds and the answer is
    // 416.
    std::uint64_t last = std::min<std::uint64_t>(range->last.value_or(size - 1), size - 1);
    if (range->first >= size || last < range->first) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return reply;
    }
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(last) +
                                                    "/" + std::to_string(size));
    reply.body = content.substr(range->first, last - range->first + 1);
    return reply;
}

// A xorshift generator: the same seed always gives the same bytes, so tests can compare digests,
// and the content does not repeat from slice to slice, so misplaced ranges show up.
std::string patternedContent(std::size_t size, unsigned seed)
{
    std::string content(size, '\0');
    std::uint32_t state = 2463534242u ^ seed;
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        content[i] = static_cast<char>(state & 0xFF);
    }
    return content;
}
