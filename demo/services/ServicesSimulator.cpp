/*
 * Runs two local servers, a plain one for the service, package, page and control addresses and a
 * TLS one for analytics, and logs the requests. A handler reads the switches to choose its answer
 * and may leave notes under the request's address; the post-routing hook turns these into a log
 * line, at once or, for a package body, when the body ends. Switches and notes have a mutex each,
 * since handlers run on many worker threads. start() must succeed before anything is answered, and
 * stop() ends both servers. The public class passes calls on to Impl and names the files.
 */
#include "demo/services/ServicesSimulator.h"

#include "Support/AtomicFile.h"
#include "Support/PercentEncoding.h"
#include "demo/common/XmlText.h"
#include "demo/services/AnalyticsBatch.h"
#include "demo/services/PackageResponder.h"
#include "demo/services/PromotionPage.h"
#include "demo/services/RequestLog.h"
#include "demo/services/RuntimeAnswer.h"
#include "demo/services/StoredBodies.h"
#include "demo/services/TlsCredentials.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <thread>
#include <unordered_map>

namespace {

// Worker threads of the plain HTTP server. A download opens several connections at once and
// keeps them alive, so the library's default of a handful would make requests wait for each
// other. The analytics endpoint sees one batch at a time.
constexpr size_t serviceThreads = 48;
constexpr size_t analyticsThreads = 4;

// Headers that the server library adds to a request for its own bookkeeping.
bool isBookkeepingHeader(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

std::string timestampNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // For 1700000000123 milliseconds since the epoch this leaves 123, the part that `seconds` has
    // dropped.
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(milliseconds));
    return text;
}

std::string queryOf(const httplib::Request& request)
{
    // The target is the address as it was sent, so the query stays percent-encoded in the log and
    // on the pages.
    auto question = request.target.find('?');
    return question == std::string::npos ? std::string() : request.target.substr(question + 1);
}

std::string escapeHtml(const std::string& text)
{
    return escapeXmlText(text);
}

void jsonAnswer(httplib::Response& response, int status, const nlohmann::json& body)
{
    response.status = status;
    response.set_content(body.dump() + "\n", "application/json");
}

// A transparent 1×1 GIF, what Google Analytics answers a hit with.
const std::string& transparentGif()
{
    // The length is given because the data holds zero bytes, at the first of which a plain C
    // string would end.
    static const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00"
                                 "\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                 43);
    return gif;
}

// Package files: "/packages/NAME" and "/packages/arm/NAME" (the address of Arm machines).
const char* const packagePattern = R"(/packages/(arm/)?([^/]+))";

} // namespace

class ServicesSimulator::Impl {
public:
    // options_ is declared before the switch members and so is filled first; the argument has been
    // moved from by then, hence the copies come from options_.
    explicit Impl(SimulatorOptions options)
        : options_(std::move(options)), initialSwitches_(options_.switches), switches_(options_.switches)
    {
        if (options_.packagesFolder.empty()) {
            options_.packagesFolder = options_.folder / "packages";
        }
    }

    // A std::thread that is still joinable ends the program when destroyed, so the servers are
    // stopped first.
    ~Impl() { stop(); }

    std::string start();
    void stop();

    SimulatorSwitches switches() const
    {
        std::lock_guard lock(switchesMutex_);
        return switches_;
    }

    void setSwitches(const SimulatorSwitches& switches)
    {
        std::lock_guard lock(switchesMutex_);
        switches_ = switches;
    }

    // There is no log before the first start(); after stop() it stays readable.
    std::vector<nlohmann::json> requests() const { return log_ ? log_->entries() : std::vector<nlohmann::json>(); }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string tlsBaseURL() const { return "https://127.0.0.1:" + std::to_string(tlsPort_) + "/"; }

    SimulatorOptions options_;
    // 0 until start() has bound the ports.
    int port_ = 0;
    int tlsPort_ = 0;

private:
    // What a handler adds to the log entry of its request.
    struct Notes {
        nlohmann::json fields = nlohmann::json::object();
        // Set for package requests only, and null for a name that was refused.
        std::shared_ptr<PackageTransfer> transfer;
    };

    void prepareServer(httplib::Server& server, const char* name, size_t threads);
    void addServiceRoutes(httplib::Server& server);
    void addAnalyticsRoutes(httplib::Server& server);

    void answerRuntime(const httplib::Request& request, httplib::Response& response);
    void answerPackage(const httplib::Request& request, httplib::Response& response, const std::string& name);
    void answerReport(const httplib::Request& request, httplib::Response& response);
    void answerAnalytics(const httplib::Request& request, httplib::Response& response);
    void answerControl(const httplib::Request& request, httplib::Response& response);

    long long takeCut(std::uint64_t bodyLength);
    PackageResponseSettings::Stall takeStall(std::uint64_t bodyLength);
    std::uint64_t takeShortening(std::uint64_t rangeLength);
    bool sleepUnlessStopping(std::chrono::milliseconds duration) const;

    Notes& notesFor(const httplib::Request& request);
    // Writes the request's log line as its answer is about to go out; for a package body,
    // once the body's end (or cut) is reached, still before its last bytes go out.
    void logAnswer(const char* server, const httplib::Request& request, const httplib::Response& response);
    // After the answer: the line of a transfer that ended without reaching its end.
    void logUnfinishedTransfer(const httplib::Request& request);

    // What "/control/reset" goes back to; setSwitches() does not change it.
    const SimulatorSwitches initialSwitches_;
    mutable std::mutex switchesMutex_;
    SimulatorSwitches switches_;

    std::atomic<bool> stopping_{false};
    std::unique_ptr<TlsCredentials> credentials_;
    std::unique_ptr<RequestLog> log_;
    std::unique_ptr<NumberedFileStore> reports_;
    std::unique_ptr<JsonLinesFile> events_;

    std::mutex notesMutex_;
    // Keyed by the request's address, which no other request shares while it is being handled.
    std::unordered_map<const httplib::Request*, Notes> notes_;
    std::unordered_map<const httplib::Request*, std::shared_ptr<PackageTransfer>> unfinished_;

    // Not null means started; start() and stop() go by this.
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<httplib::SSLServer> tls_;
    std::thread httpThread_;
    std::thread tlsThread_;
};

// Returns an empty text on success, or else what went wrong. Files come first, then the ports, and
// the threads last, so the steps that can fail have no thread to end.
std::string ServicesSimulator::Impl::start()
{
    if (http_) {
        return "the simulator is running already";
    }
    std::error_code error;
    // Also makes the parent folder, where the certificates and logs go below.
    std::filesystem::create_directories(options_.folder / "reports", error);
    if (error) {
        return "cannot make the folder " + options_.folder.string() + ": " + error.message();
    }
    // Only the default folder is made here; a folder chosen by the caller has to exist.
    if (options_.packagesFolder == options_.folder / "packages") {
        std::filesystem::create_directories(options_.packagesFolder, error);
    }
    if (!std::filesystem::is_directory(options_.packagesFolder, error)) {
        return "no packages folder at " + options_.packagesFolder.string();
    }

    std::string failure;
    if (options_.credentialsFolder.empty()) {
        credentials_ = TlsCredentials::generate(failure);
        if (!credentials_) {
            return "cannot make the TLS certificates: " + failure;
        }
    } else {
        credentials_ = TlsCredentials::read(options_.credentialsFolder, failure);
        if (!credentials_) {
            return "cannot read the TLS credentials: " + failure;
        }
    }
    if (auto written = writeFileAtomically(options_.folder / "ca.pem", credentials_->caPem()); !written.empty()) {
        return "cannot write the CA certificate: " + written;
    }
    if (auto written =
            writeFileAtomically(options_.folder / "server-certificate.pem", credentials_->serverCertificatePem());
        !written.empty()) {
        return "cannot write the server certificate: " + written;
    }

    // A second start() appends to the same file but begins with an empty list in memory.
    log_ = std::make_unique<RequestLog>(options_.folder / "requests.jsonl");
    if (!log_->isOpen()) {
        return "cannot open the request log " + log_->file().string();
    }
    reports_ = std::make_unique<NumberedFileStore>(options_.folder / "reports", ".xml");
    events_ = std::make_unique<JsonLinesFile>(options_.folder / "analytics-events.jsonl");

    // An earlier stop() has left this set, and waiting handlers would give up at once.
    stopping_ = false;
    http_ = std::make_unique<httplib::Server>();
    tls_ = std::make_unique<httplib::SSLServer>(credentials_->serverCertificate(), credentials_->serverKey());
    if (!tls_->is_valid()) {
        // Otherwise the next start() would take the servers for running ones.
        http_.reset();
        tls_.reset();
        return "cannot set up TLS";
    }
    prepareServer(*http_, "http", serviceThreads);
    prepareServer(*tls_, "tls", analyticsThreads);
    addServiceRoutes(*http_);
    addAnalyticsRoutes(*tls_);

    // Gives the port that was bound, or -1. A request for port 0 lets the system choose one.
    auto bind = [](httplib::Server& server, int requested) {
        if (requested == 0) {
            return server.bind_to_any_port("127.0.0.1");
        }
        return server.bind_to_port("127.0.0.1", requested) ? requested : -1;
    };
    // Both ports are bound on this thread, so a port in use is reported to the caller and the
    // addresses are known before a request can arrive.
    port_ = bind(*http_, options_.port);
    tlsPort_ = port_ > 0 ? bind(*tls_, options_.tlsPort) : -1;
    if (port_ <= 0 || tlsPort_ <= 0) {
        const std::string message = port_ <= 0 ? "cannot listen on 127.0.0.1:" + std::to_string(options_.port)
                                               : "cannot listen on 127.0.0.1:" + std::to_string(options_.tlsPort);
        http_.reset();
        tls_.reset();
        port_ = tlsPort_ = 0;
        return message;
    }
    httpThread_ = std::thread([this] { http_->listen_after_bind(); });
    tlsThread_ = std::thread([this] { tls_->listen_after_bind(); });
    // A server that is not running yet would ignore stop(), and joining its thread would then wait
    // without end.
    while (!http_->is_running() || !tls_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

void ServicesSimulator::Impl::stop()
{
    // Nothing to do when not started, so the destructor may follow an explicit call.
    if (!http_) {
        return;
    }
    // Set first, so that handlers in a delay, a pause or a paced body give up within about 20 ms
    // and the joins below do not wait for them to run their course.
    stopping_ = true;
    http_->stop();
    tls_->stop();
    if (httpThread_.joinable()) {
        httpThread_.join();
    }
    if (tlsThread_.joinable()) {
        tlsThread_.join();
    }
    // Only after the joins, as the threads use these objects; with them gone, start() can run
    // again.
    http_.reset();
    tls_.reset();
}

// Installs what both servers share. For a routed request the hooks run in this order: pre-routing,
// the handler, the error handler for a status of 400 or more, post-routing just before the answer
// is written, and the logger after it.
void ServicesSimulator::Impl::prepareServer(httplib::Server& server, const char* name, size_t threads)
{
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // The library's default also sets SO_REUSEPORT, which would let a second simulator share
    // the port with a running one instead of failing to start.
    server.set_socket_options([](socket_t socket) {
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    // Every write goes out at once, as a real server's answers do: with Nagle's algorithm a
    // paced answer's next small write would wait for the client's delayed acknowledgement of
    // the one before (up to 40 ms), and the pace would slip for no reason of the link's.
    server.set_tcp_nodelay(true);
    // Short, so that stopping does not wait long for idle connections; clients reconnect.
    server.set_keep_alive_timeout(1);
    // 256 MiB; the library refuses a longer body with 413.
    server.set_payload_max_length(256 * 1024 * 1024);
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        // Nothing left from an earlier request that lived at the same address.
        std::lock_guard lock(notesMutex_);
        notes_.erase(&request);
        unfinished_.erase(&request);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([this](const httplib::Request& request, httplib::Response& response) {
            // The server library refuses a Range header whose unit is not written "bytes" in
            // lower case ("Bytes=0-99", which the download library sends) with 416 before any
            // handler runs. Package requests are answered here then, by the same handler.
            static const std::regex packagePath(packagePattern);
            std::smatch match;
            // No matches means that no route was chosen and the 416 is the library's own; a 416
            // that respondWithPackage gave to a routed request has matches and is left as it is.
            if (response.status == 416 && request.matches.empty() &&
                (request.method == "GET" || request.method == "HEAD") &&
                std::regex_match(request.path, match, packagePath)) {
                // Group 1 is the optional "arm/", group 2 the file name.
                answerPackage(request, response, match[2].str());
                return httplib::Server::HandlerResponse::Handled;
            }
            // Covers addresses without a route; answers that have a body already keep it.
            if (response.body.empty() && response.status == 404) {
                response.set_content("Not Found\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }));
    server.set_post_routing_handler([this, name](const httplib::Request& request, httplib::Response& response) {
        logAnswer(name, request, response);
    });
    server.set_logger(
        [this](const httplib::Request& request, const httplib::Response&) { logUnfinishedTransfer(request); });
}

void ServicesSimulator::Impl::addServiceRoutes(httplib::Server& server)
{
    server.Get("/rest/v2/downloader/runtime/", [this](const httplib::Request& request, httplib::Response& response) {
        answerRuntime(request, response);
    });
    // The library sends HEAD requests to Get routes too. Both address forms read the same file, as
    // only group 2 is used.
    server.Get(packagePattern, [this](const httplib::Request& request, httplib::Response& response) {
        answerPackage(request, response, request.matches[2].str());
    });
    server.Post("/rest/v2/downloader/track", [this](const httplib::Request& request, httplib::Response& response) {
        answerReport(request, response);
    });
    server.Post("/project/314/interface/api/50381", [](const httplib::Request&, httplib::Response& response) {
        jsonAnswer(response, 200, {{"errcode", 0}, {"errmsg", "success"}});
    });
    auto collect = [](const httplib::Request&, httplib::Response& response) {
        response.set_content(transparentGif(), "image/gif");
    };
    server.Get("/collect", collect);
    server.Post("/collect", collect);
    // The name and query come from the request, so they are escaped before they go into the HTML.
    auto page = [](const std::string& name, const std::string& query) {
        std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Demo " + escapeHtml(name) +
                           "</title></head>\n<body><h1>Demo " + escapeHtml(name) + "</h1>\n";
        if (!query.empty()) {
            html += "<p>" + escapeHtml(query) + "</p>\n";
        }
        return html + "</body></html>\n";
    };
    // The promotional page (the demo bundle's banner address) before the other pages.
    server.Get("/pages/banner", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(promotionPageHtml(), "text/html; charset=utf-8");
    });
    server.Get(R"(/pages/([^/]+))", [page](const httplib::Request& request, httplib::Response& response) {
        response.set_content(page(request.matches[1].str(), queryOf(request)), "text/html; charset=utf-8");
    });
    server.Get("/go.php", [page](const httplib::Request& request, httplib::Response& response) {
        response.set_content(page("installed", queryOf(request)), "text/html; charset=utf-8");
    });
    // One handler serves the three control routes and tells them apart by path and method.
    server.Get("/control/switches", [this](const httplib::Request& request, httplib::Response& response) {
        answerControl(request, response);
    });
    server.Post("/control/switches", [this](const httplib::Request& request, httplib::Response& response) {
        answerControl(request, response);
    });
    server.Post("/control/reset", [this](const httplib::Request& request, httplib::Response& response) {
        answerControl(request, response);
    });
}

void ServicesSimulator::Impl::addAnalyticsRoutes(httplib::Server& server)
{
    server.Post("/sa", [this](const httplib::Request& request, httplib::Response& response) {
        answerAnalytics(request, response);
    });
}

// The switches are applied in this order: delay, a body of their own with the chosen status, an
// error status, and last the regular XML.
void ServicesSimulator::Impl::answerRuntime(const httplib::Request& request, httplib::Response& response)
{
    // A copy taken once, so changes made during the delay do not reach this answer.
    const SimulatorSwitches current = switches();
    if (current.runtimeDelayMs > 0 && !sleepUnlessStopping(std::chrono::milliseconds(current.runtimeDelayMs))) {
        response.status = 503;
        return;
    }
    response.status = current.runtimeStatus;
    if (!current.runtimeBody.empty()) {
        response.set_content(current.runtimeBody, "application/xml");
        return;
    }
    if (current.runtimeStatus != 200) {
        response.set_content("runtime service error " + std::to_string(current.runtimeStatus) + "\n", "text/plain");
        return;
    }
    const std::string package = percentEncode(current.runtimePackage, AllowedCharacters::Unreserved);
    RuntimeAnswer answer;
    answer.productID = request.get_param_value("product_id");
    answer.indented = current.runtimeIndented;
    if (!current.runtimeWithoutPackage) {
        answer.downloadURL = baseURL() + "packages/" + package;
        answer.armDownloadURL = baseURL() + "packages/arm/" + package;
    }
    if (!current.runtimeWithoutInstallURL) {
        // The page address carries a query of its own; the installer appends its parameters.
        answer.installURL = baseURL() + "pages/installed?source=runtime&page=welcome";
    }
    response.set_content(runtimeAnswerXml(answer), "application/xml");
}

void ServicesSimulator::Impl::answerPackage(const httplib::Request& request, httplib::Response& response,
                                            const std::string& name)
{
    // respondWithPackage does this as well, but the 404 below returns before it, and the library
    // would apply the ranges to that text.
    const_cast<httplib::Request&>(request).ranges.clear();
    // The name is about to be joined to the packages folder, so this check has to come first.
    if (!isPackageFileName(name)) {
        response.status = 404;
        response.set_content("Not Found\n", "text/plain");
        return;
    }
    // The plain settings are fixed by this copy, whereas the three functions read and count down
    // the live switches when respondWithPackage calls them.
    const SimulatorSwitches current = switches();
    PackageResponseSettings settings;
    settings.ranges = current.packageRanges;
    settings.rateLimit = current.packageRateLimit;
    settings.refuseHead = current.packageRefuseHead;
    settings.notFound = current.packageNotFound;
    settings.disposition = current.packageDisposition;
    settings.takeCut = [this](std::uint64_t bodyLength) { return takeCut(bodyLength); };
    settings.takeStall = [this](std::uint64_t bodyLength) { return takeStall(bodyLength); };
    settings.takeShortening = [this](std::uint64_t rangeLength) { return takeShortening(rangeLength); };
    auto transfer = std::make_shared<PackageTransfer>();
    // Has to be noted before the handler returns, as logAnswer looks for it then and sets the
    // completion on it.
    notesFor(request).transfer = transfer;
    respondWithPackage(request, response, options_.packagesFolder / name, settings, transfer, stopping_);
}

void ServicesSimulator::Impl::answerReport(const httplib::Request& request, httplib::Response& response)
{
    const std::string stored = reports_->store(request.body);
    if (stored.empty()) {
        notesFor(request).fields["error"] = "the report could not be stored";
        jsonAnswer(response, 500, {{"code", 1}, {"message", "not stored"}});
        return;
    }
    notesFor(request).fields["stored"] = "reports/" + stored;
    jsonAnswer(response, 200, {{"code", 0}, {"message", "success"}});
}

void ServicesSimulator::Impl::answerAnalytics(const httplib::Request& request, httplib::Response& response)
{
    // A status set by the switches is answered before the body is decoded, so a refused batch
    // leaves no events in the file.
    const int status = switches().analyticsStatus;
    if (status != 200) {
        jsonAnswer(response, status, {{"code", status}, {"message", "refused by switch"}});
        return;
    }
    AnalyticsBatch batch = decodeAnalyticsBatch(request.body);
    if (!batch.error.empty()) {
        notesFor(request).fields["error"] = batch.error;
        jsonAnswer(response, 400, {{"code", 400}, {"message", batch.error}});
        return;
    }
    if (!events_->append(batch.events)) {
        notesFor(request).fields["error"] = "the events could not be stored";
        jsonAnswer(response, 500, {{"code", 500}, {"message", "not stored"}});
        return;
    }
    notesFor(request).fields["events"] = batch.events.size();
    jsonAnswer(response, 200, {{"code", 0}, {"message", "success"}});
}

void ServicesSimulator::Impl::answerControl(const httplib::Request& request, httplib::Response& response)
{
    // Held to the end, so the switches in the answer are those that this change left. switches()
    // must not be called here: it would lock the same mutex again.
    std::lock_guard lock(switchesMutex_);
    if (request.path == "/control/reset") {
        switches_ = initialSwitches_;
    } else if (request.method == "POST") {
        // With exceptions turned off, bad JSON gives a discarded value instead of throwing.
        auto changes = nlohmann::json::parse(request.body, nullptr, false);
        std::string error = changes.is_discarded() ? "the body is not JSON" : switches_.apply(changes);
        if (!error.empty()) {
            notesFor(request).fields["error"] = error;
            jsonAnswer(response, 400, {{"error", error}});
            return;
        }
    }
    // GET comes straight here and changes nothing.
    jsonAnswer(response, 200, switches_.toJson());
}

namespace {

// Counts one more response that takes a fault limited to `count` responses (0: no limit);
// true when that was the last one.
bool usedUp(long long& count)
{
    // A count of 2 becomes 1 (false), then 0 (true); a count of 0 is left alone. As 0 means no
    // limit, a caller that gets true has to turn the fault itself off, or it would go on without
    // end.
    return count > 0 && --count == 0;
}

} // namespace

// Decides and counts under one lock, so that parallel responses cannot both take the last cut.
long long ServicesSimulator::Impl::takeCut(std::uint64_t bodyLength)
{
    std::lock_guard lock(switchesMutex_);
    const long long cutAfter = switches_.packageCutAfter;
    // With a cut after 1000 bytes, a body of 1000 goes out whole and uses up no count, while one
    // of 1001 is cut.
    if (cutAfter < 0 || static_cast<std::uint64_t>(cutAfter) >= bodyLength) {
        // A body no longer than the cut goes out whole: it is no cut response.
        return -1;
    }
    if (usedUp(switches_.packageCutCount)) {
        // That was the last response to cut.
        switches_.packageCutAfter = -1;
    }
    return cutAfter;
}

PackageResponseSettings::Stall ServicesSimulator::Impl::takeStall(std::uint64_t bodyLength)
{
    std::lock_guard lock(switchesMutex_);
    const long long after = switches_.packageStallAfter;
    // As with cuts, a body that ends at or before the pause does not count, nor does a pause of no
    // length.
    if (after < 0 || static_cast<std::uint64_t>(after) >= bodyLength || switches_.packageStallMs == 0) {
        return {};
    }
    const PackageResponseSettings::Stall stall{after, std::chrono::milliseconds(switches_.packageStallMs)};
    if (usedUp(switches_.packageStallCount)) {
        switches_.packageStallAfter = -1;
    }
    return stall;
}

std::uint64_t ServicesSimulator::Impl::takeShortening(std::uint64_t rangeLength)
{
    std::lock_guard lock(switchesMutex_);
    const long long by = switches_.packageShortBy;
    // One byte cannot be shortened, so such a range uses up no count.
    if (by <= 0 || rangeLength < 2) {
        return 0;
    }
    if (usedUp(switches_.packageShortCount)) {
        switches_.packageShortBy = 0;
    }
    return static_cast<std::uint64_t>(by);
}

// The steps of at most 20 ms bound how long stop() waits for a delayed answer; true means the
// whole time has passed.
bool ServicesSimulator::Impl::sleepUnlessStopping(std::chrono::milliseconds duration) const
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        if (stopping_) {
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - std::chrono::steady_clock::now(),
                                                          std::chrono::milliseconds(20)));
    }
    return !stopping_;
}

ServicesSimulator::Impl::Notes& ServicesSimulator::Impl::notesFor(const httplib::Request& request)
{
    std::lock_guard lock(notesMutex_);
    // Makes an empty entry on first use. The reference is used after the lock is gone, which works
    // because an unordered_map does not move its elements when others come and go, and only this
    // request's own hooks erase this one.
    return notes_[&request];
}

void ServicesSimulator::Impl::logAnswer(const char* server, const httplib::Request& request,
                                        const httplib::Response& response)
{
    Notes notes;
    {
        // Taken out under the lock, so the entry is gone when the next request uses the same
        // address.
        std::lock_guard lock(notesMutex_);
        if (auto found = notes_.find(&request); found != notes_.end()) {
            notes = std::move(found->second);
            notes_.erase(found);
        }
    }
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    for (const auto& [name, value] : request.headers) {
        if (isBookkeepingHeader(name)) {
            continue;
        }
        if (headers.contains(name)) {
            // A header sent twice, with values a and b, is logged as "a, b".
            headers[name] = headers[name].get<std::string>() + ", " + value;
        } else {
            headers[name] = value;
        }
    }
    nlohmann::ordered_json entry = {
        {"time", timestampNow()},           {"server", server},
        {"method", request.method},         {"path", request.path},
        {"query", queryOf(request)},        {"headers", headers},
        {"body_size", request.body.size()}, {"status", response.status},
    };
    for (const auto& [name, value] : notes.fields.items()) {
        entry[name] = value;
    }
    if (!notes.transfer) {
        log_->append(entry);
        return;
    }
    // No body will follow, as for HEAD, an error or an empty file, so the completion would not be
    // called.
    if (!notes.transfer->streams()) {
        entry["body_sent"] = 0;
        log_->append(entry);
        return;
    }
    // The entry is captured by copy because this function has returned when the body ends; its
    // time is therefore that of the answer's start.
    notes.transfer->setCompletion([this, entry](std::uint64_t bodySent, bool cut) mutable {
        entry["body_sent"] = bodySent;
        if (cut) {
            entry["cut"] = true;
        }
        log_->append(entry);
    });
    std::lock_guard lock(notesMutex_);
    // Kept so that logUnfinishedTransfer can finish the line if the callback does not reach an
    // end.
    unfinished_[&request] = notes.transfer;
}

void ServicesSimulator::Impl::logUnfinishedTransfer(const httplib::Request& request)
{
    std::shared_ptr<PackageTransfer> transfer;
    {
        std::lock_guard lock(notesMutex_);
        if (auto found = unfinished_.find(&request); found != unfinished_.end()) {
            transfer = std::move(found->second);
            unfinished_.erase(found);
        }
    }
    if (transfer) {
        // Does nothing when the callback has reported already. The lock is released by now, so
        // writing the log does not hold up other requests' notes.
        transfer->complete(transfer->bodySent(), false);
    }
}

// Only stores the options; nothing runs or is written until start().
ServicesSimulator::ServicesSimulator(SimulatorOptions options) : impl_(std::make_unique<Impl>(std::move(options)))
{
}
// Defined here, where Impl is a complete type, as unique_ptr needs that to delete one; this also
// stops running servers.
ServicesSimulator::~ServicesSimulator() = default;

std::string ServicesSimulator::start()
{
    return impl_->start();
}
void ServicesSimulator::stop()
{
    impl_->stop();
}
int ServicesSimulator::port() const
{
    return impl_->port_;
}
int ServicesSimulator::tlsPort() const
{
    return impl_->tlsPort_;
}
std::string ServicesSimulator::baseURL() const
{
    return impl_->baseURL();
}
std::string ServicesSimulator::tlsBaseURL() const
{
    return impl_->tlsBaseURL();
}
const std::filesystem::path& ServicesSimulator::folder() const
{
    return impl_->options_.folder;
}
// Already holds the default when the options named no folder.
std::filesystem::path ServicesSimulator::packagesFolder() const
{
    return impl_->options_.packagesFolder;
}
// The names here and below repeat those that start() uses, and the two must stay the same.
std::filesystem::path ServicesSimulator::caFile() const
{
    return folder() / "ca.pem";
}
std::filesystem::path ServicesSimulator::serverCertificateFile() const
{
    return folder() / "server-certificate.pem";
}
std::filesystem::path ServicesSimulator::requestLogFile() const
{
    return folder() / "requests.jsonl";
}
std::filesystem::path ServicesSimulator::reportsFolder() const
{
    return folder() / "reports";
}
std::filesystem::path ServicesSimulator::analyticsEventsFile() const
{
    return folder() / "analytics-events.jsonl";
}
SimulatorSwitches ServicesSimulator::switches() const
{
    return impl_->switches();
}
// Affects answers that have not yet taken their copy; the body faults are read anew for each body.
void ServicesSimulator::setSwitches(const SimulatorSwitches& switches)
{
    impl_->setSwitches(switches);
}
std::vector<nlohmann::json> ServicesSimulator::requests() const
{
    return impl_->requests();
}
