/*
 * Routes page messages to the handlers of the web view that posted them. append gives a web view
 * its entry in the registry; a posted text is then parsed, read as a PIRequestBody and matched by
 * its action against that entry. The registry does not keep web views alive: their destructor
 * calls remove.
 */
#include "ProductInstaller/Gtk/WebContent/Container.h"

#include "ProductInstaller/Gtk/WebContent/BridgeVocabulary.h"
#include "Support/Log.h"

#include <algorithm>

Container& Container::shared()
{
    // Made once, on first use, and never destroyed: web views may go at any time up to the
    // end of the process and still leave the registry.
    static Container* const instance = new Container();
    return *instance;
}

std::shared_ptr<WeakObject> Container::append(BridgeWebView& webView)
{
    // A second append returns the same entry, so a web view does not get two.
    if (auto existing = objectForWebView(webView)) {
        return existing;
    }
    // lock() is empty when no shared_ptr owns the web view, which is also the case while its
    // constructor or destructor runs.
    std::shared_ptr<BridgeWebView> owned = webView.weak_from_this().lock();
    if (!owned) {
        return nullptr;
    }
    auto entry = std::make_shared<WeakObject>(owned);
    objects_.push_back(entry);
    return entry;
}

void Container::remove(const BridgeWebView& webView)
{
    // In a call from the web view's destructor, shared ownership has already ended; testing
    // isGone() as well sweeps out entries that no longer lead to a live web view.
    std::erase_if(objects_, [&](const std::shared_ptr<WeakObject>& entry) {
        return entry->isGone() || entry->isEntryOf(webView);
    });
}

std::shared_ptr<WeakObject> Container::objectForWebView(const BridgeWebView& webView) const
{
    auto found = std::find_if(objects_.begin(), objects_.end(),
                              [&](const std::shared_ptr<WeakObject>& entry) { return entry->isEntryOf(webView); });
    return found == objects_.end() ? nullptr : *found;
}

void Container::didReceiveScriptMessage(BridgeWebView& webView, const ScriptMessage& message)
{
    if (message.name != BridgeVocabulary::VRClientFunction) {
        return;
    }
    if (!message.body) {
        SystemLog::write("VRClientFunction message dropped: it is no text");
        return;
    }
    nlohmann::json dictionary;
    try {
        dictionary = nlohmann::json::parse(*message.body);
    } catch (const nlohmann::json::exception& error) {
        SystemLog::write(error.what());
        return;
    }
    if (!dictionary.is_object()) {
        SystemLog::write("VRClientFunction message dropped: it is no JSON object");
        return;
    }
    const PIRequestBody request(dictionary);
    // Without an action there is no handler to choose, so the message ends here without a log
    // line.
    if (!request.action) {
        return;
    }
    // A handler may withdraw actions, and so change the registry, while the walk goes on.
    const auto entries = objects_;
    // The copied vector shares ownership of the entries, so one that a handler removes stays valid
    // until the walk ends.
    for (const auto& entry : entries) {
        if (!entry->isEntryOf(webView)) {
            continue;
        }
        if (auto block = entry->blockForKey(*request.action)) {
            block(request);
        }
    }
}
