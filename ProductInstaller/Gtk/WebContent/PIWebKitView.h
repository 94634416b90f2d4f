#pragma once

#include "ProductInstaller/Gtk/WebContent/BridgeWebView.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

// The platform web view: a WebKitGTK web view with the page bridge's message channels and
// script evaluation, named by its page's title for assistive technologies. The window owns the widget once it has a
// parent; this object keeps a reference of its own until it goes.
class PIWebKitView final : public BridgeWebView {
public:
    // A web view with the default configuration.
    static std::shared_ptr<PIWebKitView> create();
    ~PIWebKitView() override;

    GtkWidget* widget() const;
    WebKitWebView* webKitWebView() const { return view_; }

    // Starts loading the address.
    void loadURL(const std::string& url);
    // Called for every navigation that finished with its page shown; a load that failed is
    // not reported.
    void setNavigationFinishedHandler(std::function<void()> handler) { navigationFinished_ = std::move(handler); }

    void addScriptMessageHandler(ScriptMessageReceiver& receiver, const std::string& name) override;
    void removeScriptMessageHandler(const std::string& name) override;
    void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;

    // The user agent text the web views of this process send (navigator.userAgent).
    static std::string defaultUserAgent();

private:
    PIWebKitView();

    static void loadChanged(WebKitWebView* view, int event, PIWebKitView* self);
    static void pageChanged(WebKitWebView* view, void* property, void* unused);
    static int loadFailed(WebKitWebView* view, int event, char* uri, void* error, PIWebKitView* self);

    WebKitWebView* view_;
    // The signal handler of each channel added.
    std::map<std::string, unsigned long> channels_;
    std::function<void()> navigationFinished_;
    bool navigationFailed_ = false;
};
