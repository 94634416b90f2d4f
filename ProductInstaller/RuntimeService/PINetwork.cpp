#include "ProductInstaller/RuntimeService/PINetwork.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/RuntimeService/PIRuntimeResponseParser.h"
#include "Support/HttpClient.h"
#include "Support/Log.h"
#include "Support/Utf8.h"

#include <chrono>
#include <mutex>

namespace {

// How a missing value reads in the texts the original platform formatted.
const std::string missing = "(null)";

constexpr std::size_t maximumAnswerBytes = 1 << 20;

// The addresses the service names are fetched or opened in the browser; an address of any
// other scheme (file:, javascript:, a custom handler) is taken as no address.
std::optional<URL> webURL(const std::string& text)
{
    auto url = URL::fromString(text);
    if (url && (url->scheme() == "http" || url->scheme() == "https")) {
        return url;
    }
    return std::nullopt;
}

std::string unixTimeNow()
{
    using namespace std::chrono;
    return std::to_string(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace

struct PINetwork::State {
    explicit State(Environment given) : environment(std::move(given)) {}

    // Everything a request carries, taken when it starts.
    struct Values {
        std::string clientIdentifier;
        std::string vaz;
        std::string productID;
        int hardwareType = 0;
    };

    Values currentValues() const
    {
        Values values;
        values.clientIdentifier = environment.clientIdentifier ? environment.clientIdentifier() : missing;
        values.vaz = vazVersion(environment.bundle).value_or(missing);
        values.productID = productID(environment.bundle).value_or(missing);
        values.hardwareType = environment.hardwareType ? environment.hardwareType() : 0;
        return values;
    }

    // The answer's end: stores the addresses and says which one the handler receives.
    std::optional<URL> readAnswer(const std::map<std::string, std::string>& dictionary, const Values& values,
                                  Wanted wanted)
    {
        const char* packageKey = values.hardwareType == 1 ? "download_url_x64" : "download_url";
        std::optional<URL> package;
        if (auto found = dictionary.find(packageKey); found != dictionary.end()) {
            package = webURL(found->second);
        }
        std::optional<URL> jump;
        auto installURL = dictionary.find("install_url");
        if (installURL != dictionary.end()) {
            jump = webURL(
                installURL->second + "&m_nProductID=" + values.productID + "&client_sign={" + values.clientIdentifier +
                "}&product_version=" + installApplicationVersion(environment.bundle) + "&vaz_version=" + values.vaz +
                "&scene_code=" + launchSceneCode(environment.bundle).value_or(missing) +
                "&installtime=" + unixTimeNow());
        }
        std::lock_guard lock(mutex);
        downloadURL = package;
        if (installURL != dictionary.end()) {
            installJumpURL = jump;
        }
        if (wanted == Wanted::DownloadAddress) {
            return package;
        }
        return installURL != dictionary.end() ? jump : std::nullopt;
    }

    const Environment environment;
    mutable std::mutex mutex;
    std::optional<URL> downloadURL;
    std::optional<URL> installJumpURL;
};

PINetwork::PINetwork(Environment environment) : state_(std::make_shared<State>(std::move(environment)))
{
}

PINetwork::~PINetwork() = default;

void PINetwork::requestProductDownloadAddress(ResultHandler handler)
{
    request(Wanted::DownloadAddress, std::move(handler));
}

void PINetwork::requestInstallJumpAddress(ResultHandler handler)
{
    request(Wanted::InstallJumpAddress, std::move(handler));
}

std::optional<URL> PINetwork::downloadURL() const
{
    std::lock_guard lock(state_->mutex);
    return state_->downloadURL;
}

std::optional<URL> PINetwork::installJumpURL() const
{
    std::lock_guard lock(state_->mutex);
    return state_->installJumpURL;
}

void PINetwork::request(Wanted wanted, ResultHandler handler)
{
    auto serviceBase = serviceBaseURL(state_->environment.bundle);
    if (!serviceBase) {
        // The service is switched off: nothing is asked, and the answer is none, at once.
        SystemLog::write("No runtime service is configured; nothing is asked");
        if (handler) {
            handler(std::nullopt);
        }
        return;
    }
    const State::Values values = state_->currentValues();
    std::string base = serviceBase->absoluteString();
    if (!base.ends_with('/')) {
        base += '/';
    }
    // The values travel as they are, without percent-encoding.
    const std::string address = base + "rest/v2/downloader/runtime/?client_sign=" + values.clientIdentifier +
                                "&vaz=" + values.vaz + "&product_id=" + values.productID +
                                "&platform=" + (values.hardwareType == 1 ? "mac_arm" : "mac_x86");
    SystemLog::write("开始请求产品下载地址：" + address);

    HttpRequest request;
    request.url = address;
    request.extraCAFile = trustedCAFile(state_->environment.bundle);
    // The answer names two addresses in a few hundred bytes; one far longer (which would also
    // go whole into the log) is refused like a transport failure.
    request.maximumBodyBytes = maximumAnswerBytes;
    // The completion keeps the state alive, so that an answer arriving after this object has
    // gone still ends in its handler.
    startHttpRequest(std::move(request),
                     [state = state_, values, wanted, handler = std::move(handler)](HttpResult result) {
                         const std::string* body = result.response ? &result.response->body : nullptr;
                         SystemLog::write("结束请求产品下载地址：" + (body && isValidUtf8(*body) ? *body : missing));
                         if (result.failure) {
                             SystemLog::write("请求产品下载地址错误：" + result.failure->message);
                             if (handler) {
                                 handler(std::nullopt);
                             }
                             return;
                         }
                         auto parsed = PIRuntimeResponseParser::parse(*body);
                         if (!parsed.dictionary) {
                             // An answer that is no XML ends like a transport error.
                             SystemLog::write("请求产品下载地址错误：" + parsed.error);
                             if (handler) {
                                 handler(std::nullopt);
                             }
                             return;
                         }
                         auto answer = state->readAnswer(*parsed.dictionary, values, wanted);
                         if (handler) {
                             handler(std::move(answer));
                         }
                     });
}
