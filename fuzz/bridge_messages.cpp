// Messages a web page posts to the installer ("VRClientFunction"), through the page bridge:
// the registry reads each as a request and hands it to the handler of its action, and the
// handlers answer the page through "VRAppInvoke(...)", as the promotional web view does (an
// echo of the request's parameters, and the browser action with its address check).
//
// Whatever the page posts, nothing crashes; every script the installer runs in the page is
// "VRAppInvoke(" with null or one JSON object and ")", so that no text from the page can
// become script; the answer names the request's action and session and carries its
// parameters; and only web pages are ever handed to the desktop to open.

#include "ProductInstaller/Gtk/WebContent/BridgeVocabulary.h"
#include "ProductInstaller/Gtk/WebContent/BrowserOpener.h"
#include "ProductInstaller/Gtk/WebContent/Container.h"
#include "ProductInstaller/Gtk/WebContent/WebViewExtensions.h"
#include "ProductInstaller/Platform/DesktopTesting.h"
#include "Support/Log.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

class PageView final : public BridgeWebView {
public:
    void addScriptMessageHandler(ScriptMessageReceiver&, const std::string&) override {}
    void removeScriptMessageHandler(const std::string&) override {}
    void evaluateJavaScript(const std::string& script, EvaluationCompletion) override { scripts.push_back(script); }

    std::vector<std::string> scripts;
};

constexpr const char* echoAction = "VR_APP_GET_VERSION";

std::shared_ptr<PageView> preparedPage()
{
    static std::shared_ptr<PageView> page = [] {
        auto view = std::make_shared<PageView>();
        PageView* raw = view.get();
        registerJavaScript(*view, echoAction, [raw](const PIRequestBody& request) {
            PIResponseBody answer(200, request.action, request.sessionID);
            answer.setResult(request.params);
            responseJavaScript(*raw, answer);
        });
        registerJavaScript(*view, BridgeVocabulary::VR_APP_OPEN_BROWSER, [raw](const PIRequestBody& request) {
            const auto text = request.params ? BridgeJson::stringValue(*request.params, "url") : std::nullopt;
            const auto url = text ? URL::fromString(*text) : std::nullopt;
            const bool opened = url && openInBrowser(*url);
            responseJavaScript(*raw, PIResponseBody(opened ? 200 : 500, request.action, request.sessionID));
        });
        DesktopTesting::setOpenURLHandler([](const URL& url) {
            const std::string scheme = url.scheme();
            if (scheme != "http" && scheme != "https" && scheme != "HTTP" && scheme != "HTTPS") {
                fuzzFinding("the desktop was asked to open " + url.absoluteString());
            }
            return std::string();
        });
        SystemLog::setSink([](std::string_view) {});
        return view;
    }();
    return page;
}

std::optional<std::string> textMember(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

void checkAnswer(const std::string& script, const nlohmann::json& request)
{
    const std::string prefix = std::string(BridgeVocabulary::VRAppInvoke) + "(";
    if (!script.starts_with(prefix) || !script.ends_with(")")) {
        fuzzFinding("a script other than the page's function: " + script);
    }
    const std::string argument = script.substr(prefix.size(), script.size() - prefix.size() - 1);
    if (argument == "null") {
        return;
    }
    auto answer = nlohmann::json::parse(argument, nullptr, false);
    if (!answer.is_object()) {
        fuzzFinding("the page's function is called with more than one JSON object: " + script);
    }
    if (textMember(answer, "action") != textMember(request, "action") ||
        textMember(answer, "sesssion_id") != textMember(request, "session_id")) {
        fuzzFinding("the answer names another action or session: " + script);
    }
    auto params = request.find("params");
    auto result = answer.find("result");
    if (textMember(request, "action") == std::optional<std::string>(echoAction) && params != request.end() &&
        params->is_object() && (result == answer.end() || *result != *params)) {
        fuzzFinding("the answer lost the request's parameters: " + script);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto page = preparedPage();
    page->scripts.clear();
    const std::string body(reinterpret_cast<const char*>(data), size);
    Container::shared().didReceiveScriptMessage(*page, ScriptMessage{BridgeVocabulary::VRClientFunction, body});

    const auto request = nlohmann::json::parse(body, nullptr, false);
    const auto action = request.is_object() ? textMember(request, "action") : std::nullopt;
    const bool handled = action && (*action == echoAction || *action == BridgeVocabulary::VR_APP_OPEN_BROWSER);
    if (page->scripts.size() != (handled ? 1u : 0u)) {
        fuzzFinding(std::to_string(page->scripts.size()) + " answers to one message");
    }
    for (const auto& script : page->scripts) {
        checkAnswer(script, request);
    }
    return 0;
}
