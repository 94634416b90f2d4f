/*
 * Connects a page's actions to handlers and sends calls to the page as scripts. The shared
 * Container holds one entry per web view, and the message channel exists as long as that entry
 * does: the first action creates both, and withdrawing the last removes both.
 */
#include "ProductInstaller/Gtk/WebContent/WebViewExtensions.h"

#include "ProductInstaller/Gtk/WebContent/BridgeVocabulary.h"
#include "ProductInstaller/Gtk/WebContent/Container.h"

namespace {

void invokePage(BridgeWebView& webView, const std::optional<std::string>& json, EvaluationCompletion completion)
{
    // The JSON text is placed straight into the call as its argument, so a body without JSON gives
    // "VRAppInvoke(null)".
    const std::string script = std::string(BridgeVocabulary::VRAppInvoke) + "(" + json.value_or("null") + ")";
    webView.evaluateJavaScript(script, std::move(completion));
}

void withdrawAll(Container& container, BridgeWebView& webView)
{
    container.remove(webView);
    webView.removeScriptMessageHandler(BridgeVocabulary::VRClientFunction);
}

} // namespace

void registerJavaScript(BridgeWebView& webView, const std::string& name, WeakObject::Block block)
{
    Container& container = Container::shared();
    auto entry = container.objectForWebView(webView);
    if (!entry) {
        entry = container.append(webView);
        // Without an entry there is nowhere to keep the handler, so no channel is added either.
        if (!entry) {
            return;
        }
        webView.addScriptMessageHandler(container, BridgeVocabulary::VRClientFunction);
    }
    entry->setBlock(std::move(block), name);
}

void unregisterJavaScript(BridgeWebView& webView, const std::string& name)
{
    Container& container = Container::shared();
    auto entry = container.objectForWebView(webView);
    if (!entry) {
        return;
    }
    // A null block erases the name. With two actions registered, withdrawing one leaves the
    // channel for the other.
    entry->setBlock(nullptr, name);
    if (entry->countOfBlocks() == 0) {
        withdrawAll(container, webView);
    }
}

void unregisterJavaScript(BridgeWebView& webView)
{
    Container& container = Container::shared();
    // Does nothing for a web view that was never registered, so no channel is removed twice.
    if (container.objectForWebView(webView)) {
        withdrawAll(container, webView);
    }
}

void requestJavaScript(BridgeWebView& webView, const PIRequestBody& body, EvaluationCompletion completion)
{
    invokePage(webView, body.jsonString(), std::move(completion));
}

void responseJavaScript(BridgeWebView& webView, const PIResponseBody& body, EvaluationCompletion completion)
{
    invokePage(webView, body.jsonString(), std::move(completion));
}
