#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class BridgeWebView;

// A message a page posted to a named script message channel
// (`window.webkit.messageHandlers.<name>.postMessage(body)`).
struct ScriptMessage {
    std::string name;
    // The posted value when it is a text; none for any other value.
    std::optional<std::string> body;
};

// Receives the messages of the channels it was added for.
class ScriptMessageReceiver {
public:
    virtual ~ScriptMessageReceiver() = default;
    virtual void didReceiveScriptMessage(BridgeWebView& webView, const ScriptMessage& message) = 0;
};

// How the page reported a script the installer ran in it.
struct ScriptError {
    std::string description;
};
// The script's value as JSON (none for undefined or a value JSON cannot hold), or the error.
using EvaluationCompletion =
    std::function<void(const std::optional<nlohmann::json>& result, const std::optional<ScriptError>& error)>;

// What the page bridge needs of a platform web view: named message channels and script
// evaluation in its page. Web views are always owned through a shared pointer (the bridge keeps
// only weak references to them); a web view that goes leaves the bridge's registry at once.
class BridgeWebView : public std::enable_shared_from_this<BridgeWebView> {
public:
    virtual ~BridgeWebView();
    BridgeWebView(const BridgeWebView&) = delete;
    BridgeWebView& operator=(const BridgeWebView&) = delete;

    // Makes the channel of that name reach the receiver, which must outlive the channel.
    virtual void addScriptMessageHandler(ScriptMessageReceiver& receiver, const std::string& name) = 0;
    virtual void removeScriptMessageHandler(const std::string& name) = 0;
    // Runs the script in the page; the completion (which may be empty) is called on the main
    // thread when the page has reported back.
    virtual void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) = 0;

protected:
    BridgeWebView() = default;
};
