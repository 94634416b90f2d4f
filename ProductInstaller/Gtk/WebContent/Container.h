#pragma once

#include "ProductInstaller/Gtk/WebContent/BridgeWebView.h"
#include "ProductInstaller/Gtk/WebContent/WeakObject.h"

#include <memory>
#include <vector>

// The page bridge's registry: one entry per web view whose page may invoke installer actions,
// in the order they were made. The registry is also the receiver of every web view's
// "VRClientFunction" channel: it reads each message as a request and hands it to the handler
// the posting web view registered for the request's action.
//
// Main thread only; the single instance lives for the whole process.
class Container final : public ScriptMessageReceiver {
public:
    static Container& shared();

    // The web view's entry, made and appended when it has none. The web view must be owned
    // through a shared pointer; otherwise it gets no entry and this returns empty.
    std::shared_ptr<WeakObject> append(BridgeWebView& webView);
    // Drops the web view's entry and every entry whose web view is gone.
    void remove(const BridgeWebView& webView);
    // The first entry of the web view, or empty.
    std::shared_ptr<WeakObject> objectForWebView(const BridgeWebView& webView) const;

    const std::vector<std::shared_ptr<WeakObject>>& objects() const { return objects_; }

    // A message the page posted: a "VRClientFunction" text holding a JSON object is read as a
    // request and handed to the handler of its action. Anything else is dropped (with one log
    // line when it was no JSON object); an action without a handler gets no answer.
    void didReceiveScriptMessage(BridgeWebView& webView, const ScriptMessage& message) override;

private:
    Container() = default;

    std::vector<std::shared_ptr<WeakObject>> objects_;
};
